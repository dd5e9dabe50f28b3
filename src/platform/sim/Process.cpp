// Processes of the simulated Windows are real host processes: the Windows command line is split
// as the Windows C runtime splits it, full Windows paths among the arguments become host paths,
// and the program runs in the host folder of the current directory. A thread of the sim waits
// for each child and signals its handles when it ends.
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/SimState.h"

extern char** environ;

namespace platform {

namespace {

// Under the dispatcher's lock.
struct ProcessState {
  pid_t pid = 0;
  bool exited = false;
  uint32_t exitCode = kStillActive;
  std::optional<uint32_t> terminatedWith;  // the code TerminateProcess gave it
};

// The time-outs of the waits on processes since Reset; under the dispatcher's lock.
sim::detail::Records<uint32_t>& ProcessWaits() {
  static auto* waits = new sim::detail::Records<uint32_t>;
  return *waits;
}

// The process and its first thread are signalled together, when the program ends.
class ProcessWaitable : public sim::detail::Object {
 public:
  explicit ProcessWaitable(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}
  uint32_t Wait(uint32_t milliseconds) override {
    auto lock = sim::detail::LockDispatcher();
    ProcessWaits().Add(milliseconds);
    // Nothing of the sim releases a process: a wait with a time-out waits in real time for it.
    return sim::detail::WaitForObject(
        lock, milliseconds,
        [&]() -> std::optional<uint32_t> {
          if (state_->exited) return kWaitObject0;
          return std::nullopt;
        },
        [] { return 0u; });
  }
  uint32_t ExitCode() const {
    auto lock = sim::detail::LockDispatcher();
    return state_->exitCode;
  }
  bool Terminate(uint32_t exitCode) {
    auto lock = sim::detail::LockDispatcher();
    // The program is not reaped before the dispatcher is held (see CreateProcess), so its pid
    // names it until then, ended or not.
    siginfo_t info{};
    const bool ended =
        state_->exited || state_->terminatedWith ||
        (::waitid(P_PID, state_->pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0);
    if (ended) {
      SetLastError(kErrorAccessDenied);
      return false;
    }
    state_->terminatedWith = exitCode;
    ::kill(state_->pid, SIGKILL);
    return true;
  }

 private:
  std::shared_ptr<ProcessState> state_;
};

class SimProcess : public ProcessWaitable {
  using ProcessWaitable::ProcessWaitable;
};
class SimPrimaryThread : public ProcessWaitable {
  using ProcessWaitable::ProcessWaitable;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program's name: up to the closing quote when quoted, else up to a blank; no escapes.
std::u16string ProgramName(std::u16string_view line, size_t* pos) {
  std::u16string name;
  size_t i = 0;
  if (i < line.size() && line[i] == u'"') {
    for (++i; i < line.size() && line[i] != u'"'; ++i) name += line[i];
    if (i < line.size()) ++i;
  } else {
    for (; i < line.size() && !IsBlank(line[i]); ++i) name += line[i];
  }
  *pos = i;
  return name;
}

// The arguments after the program's name, by the rules of the Windows C runtime: blanks
// separate them outside quotes; 2n backslashes before a quote are n backslashes and the quote
// opens or closes, 2n+1 are n and a literal quote; other backslashes are themselves; "" inside
// quotes is a literal quote.
std::vector<std::u16string> Arguments(std::u16string_view line, size_t i) {
  std::vector<std::u16string> out;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return out;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg += u'"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(backslashes, u'\\');
        if (backslashes == 0 && i < line.size()) arg += line[i++];
      }
    }
    out.push_back(std::move(arg));
  }
}

bool IsFullWindowsPath(std::u16string_view arg) {
  const bool drive = arg.size() >= 3 && arg[1] == u':' && (arg[2] == u'\\' || arg[2] == u'/') &&
                     ((arg[0] >= u'A' && arg[0] <= u'Z') || (arg[0] >= u'a' && arg[0] <= u'z'));
  return drive || arg.substr(0, 2) == u"\\\\";
}

uint32_t SpawnError(int error, const std::string& program) {
  switch (error) {
    case ENOEXEC:
      return kErrorBadExeFormat;
    case EACCES:
      return kErrorAccessDenied;
    default:
      return sim::detail::WindowsErrorOf(error, program);
  }
}

// A killed program ends as a shell reports it; Windows would give the code of TerminateProcess.
uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

bool CreateProcess(char16_t* commandLine, const char16_t* currentDirectory, ProcessHandle* process,
                   ThreadHandle* thread) {
  if (sim::detail::Injected(sim::Op::kCreateProcess)) return false;
  const std::u16string_view line = commandLine ? commandLine : u"";
  size_t rest = 0;
  const std::u16string name = ProgramName(line, &rest);
  if (name.empty()) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  const std::string program = sim::HostPath(name);
  struct stat st;
  if (::stat(program.c_str(), &st) != 0) {
    // Windows looks the program up before it opens it: a missing folder is a missing file too.
    SetLastError(kErrorFileNotFound);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  std::vector<std::string> args{program};
  for (const std::u16string& arg : Arguments(line, rest))
    args.push_back(IsFullWindowsPath(arg) ? sim::HostPath(arg) : sim::detail::ToUtf8(arg));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string folder =
      sim::HostPath(currentDirectory ? sim::detail::FullWindowsPath(currentDirectory)
                                     : sim::detail::CurrentDirectory());
  if (currentDirectory && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    SetLastError(kErrorDirectory);
    return false;
  }

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
  pid_t pid = 0;
  if (const int error =
          ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ)) {
    SetLastError(SpawnError(error, program));
    return false;
  }

  auto state = std::make_shared<ProcessState>();
  state->pid = pid;
  try {
    std::thread([state, pid] {
      // Reaped only under the dispatcher, so that TerminateProcess never signals a pid that
      // another program has been given meanwhile.
      siginfo_t info{};
      while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      auto lock = sim::detail::LockDispatcher();
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      state->exitCode = state->terminatedWith ? *state->terminatedWith : ExitCodeOf(status);
      state->exited = true;
      sim::detail::WakeWaiters();
    }).detach();
  } catch (...) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  *process = sim::detail::Insert<ProcessHandle>(std::make_shared<SimProcess>(state));
  *thread = sim::detail::Insert<ThreadHandle>(std::make_shared<SimPrimaryThread>(state));
  return true;
}

bool GetExitCodeProcess(ProcessHandle process, uint32_t* exitCode) {
  if (sim::detail::Injected(sim::Op::kGetExitCodeProcess)) return false;
  auto target = sim::detail::FindOrFail<SimProcess>(process);
  if (!target) return false;
  *exitCode = target->ExitCode();
  return true;
}

bool TerminateProcess(ProcessHandle process, uint32_t exitCode) {
  if (sim::detail::Injected(sim::Op::kTerminateProcess)) return false;
  auto target = sim::detail::FindOrFail<SimProcess>(process);
  if (!target) return false;
  return target->Terminate(exitCode);
}

uint32_t GetCurrentDirectory(uint32_t capacity, char16_t* buffer) {
  if (sim::detail::Injected(sim::Op::kGetCurrentDirectory)) return 0;
  const std::u16string folder = sim::detail::CurrentDirectory();
  if (folder.size() + 1 > capacity) return static_cast<uint32_t>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(folder.size());
}

bool SetCurrentDirectory(const char16_t* path) {
  if (sim::detail::Injected(sim::Op::kSetCurrentDirectory)) return false;
  if (!path || !*path) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  const std::u16string full = sim::detail::FullWindowsPath(path);
  const std::string host = sim::HostPath(full);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(sim::detail::WindowsErrorOf(errno, host));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(kErrorDirectory);
    return false;
  }
  sim::detail::StoreCurrentDirectory(full);
  return true;
}

}  // namespace platform

namespace sim {

std::vector<uint32_t> ProcessWaitTimeouts() {
  auto lock = detail::LockDispatcher();
  return platform::ProcessWaits().Copy();
}

namespace detail {
void ResetProcesses() {
  auto lock = LockDispatcher();
  platform::ProcessWaits().Clear();
}
}  // namespace detail

}  // namespace sim
