/*
 * Turns a qenhost command line into a flat list of steps, then drives the module through it on the
 * calling thread and writes a trace. RunSession takes out --json, fills in the default steps and
 * lets Planner read the arguments and nested scenario files into one vector of Step; nothing runs
 * unless the whole plan is accepted. Session::Call notes the log's size, makes the call and prints
 * the new log lines, the returned values and the waiting messages, in that order. A block that
 * cannot be collected is remembered and changes the exit code at the end.
 */
#include "tools/qenhost/HostSession.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "QEN.h"
#include "common/text/TextConvert.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/Thread.h"
#include "tools/qenhost/Scenario.h"
#include "tools/qenhost/Trace.h"

namespace qenhost {

namespace {

// The defaults named here (module id 7, one cycle, 256 characters, samples/policy) are written
// again in Planner::Plan and RunSession, and nothing ties them together: change them in both
// places.
const char kUsage[] =
    "usage: qenhost [--json] [step...]      drive the module through the steps, print the trace\n"
    "       qenhost check [--json] DIR      read the policy folder DIR with the module's policy\n"
    "                                       parsers, print what they read and warn where it will\n"
    "                                       not work as it looks, without loading the module\n"
    "                                       (check --help: the warnings and exit codes)\n"
    "       qenhost inventory [--raw] [--json] [KEYWORD...]\n"
    "                                       run the module's security product query on this\n"
    "                                       machine and print the antivirus products, the three\n"
    "                                       results and the firewall verdict against the legal\n"
    "                                       keywords (none: any named product counts); on Linux\n"
    "                                       --security-center FILE first sets the simulated\n"
    "                                       Security Center (samples/security-center.txt)\n"
    "       qenhost --help                  this text\n"
    "steps run in order; without any: --module-id 7 --policy samples/policy --test 1\n"
    "  --violation-info --exit\n"
    "  --module-id N           notification 1224 with the module id\n"
    "  --policy DIR            ReadRule with every file of DIR\n"
    "  --test [N]              N test cycles (TestRule), default 1\n"
    "  --notify ID[:A[:B]]     NotifyModule with numbers\n"
    "  --violation-info [CAP]  notification 1427 with a buffer of CAP characters (256)\n"
    "  --query-1327            notification 1327 with a cell\n"
    "  --exit                  notification 1326\n"
    "  --scenario FILE         the steps and machine lines of FILE (docs/qenhost.md)\n"
    "  --machine LINE          one machine line: object, missing, restore, clear, firewall,\n"
    "                          service, fail, heal, clock, registry, userkey\n"
    "  --advance DURATION      the clock moves on: 90s, 15m, 1h, 2d\n"
    "  --day                   the clock moves on a day\n"
    "  --json                  the trace as one JSON document (docs/qenhost-json.md)\n"
    "machine lines and the clock are set on Linux (the simulated Windows); qenhost.exe\n"
    "scripts the Security Center and firewall lines in its own process and shows the rest\n"
    "as not applied\n"
    "exit: 0 every step ran; 1 a step failed (the module did not load, a block could not be\n"
    "collected); 2 the command line or a scenario is wrong, a file or folder is missing\n";

// The same command can read differently under two messages: QEN_COMMAND_REPORT is a status record
// in a report and a violation report in an enforcement. A command not listed falls back to the
// message's general name.
const char* MessageName(uint32_t message, uint32_t command) {
  switch (message) {
    case QEN_MESSAGE_REPORT:
      return command == QEN_COMMAND_REPORT ? "status record for the gateway" : "report";
    case QEN_MESSAGE_ENFORCEMENT:
      switch (command) {
        case QEN_COMMAND_ISOLATE:
          return "isolate the workstation";
        case QEN_COMMAND_PROHIBIT:
          return "prohibit network access";
        case QEN_COMMAND_REPORT:
          return "violation report for the gateway";
        case QEN_COMMAND_NO_ENFORCEMENT:
          return "no enforcement requested";
        default:
          return "enforcement";
      }
    case QEN_MESSAGE_CLIENT_DIALOG:
      return "show the notification dialog";
    case QEN_MESSAGE_REMOTE_APP:
      return "run the remediation program";
    default:
      return "unknown message";
  }
}

// The module's log file; empty when the system folder is unknown.
std::u16string ModuleLogPath() {
  char16_t system[platform::kMaxPath] = {};
  if (!platform::GetSystemFolderPath(system)) return {};
  return std::u16string(system) + u"\\config\\cvllog\\QEN.log";
}

// The log's size, so that the lines a step adds can be told from the earlier ones without
// reading the whole log first; 0 when there is none.
uint64_t ModuleLogSize() {
  platform::FileAttributeData data{};
  return platform::GetFileAttributesEx(ModuleLogPath().c_str(), &data) ? data.size : 0;
}

// The module's log file (code page 936), held open from one step to the next so that a long
// session reads each byte of it once, not the whole log after every call.
class ModuleLogReader {
 public:
  // The bytes the log holds from offset on; all of them when it now holds fewer (the module's
  // rollover emptied it meanwhile); empty when there is no log.
  std::string From(uint64_t offset) {
    if (offset > ModuleLogSize()) offset = 0;
    // The open file is only read forward, so when it already stands past offset the log is opened
    // again from its first byte. Normally read is at most offset: the last call stopped at the
    // log's end, and offset is a size taken since.
    if (!file || read > offset) {  // first, or the log was emptied since the last read
      file.reset(platform::CreateFile(ModuleLogPath().c_str(), platform::FileOpenMode::kRead));
      read = 0;
    }
    std::string bytes;
    char buffer[65536];
    uint32_t got = 0;
    while (file && platform::ReadFile(file.get(), buffer, sizeof(buffer), &got) && got > 0) {
      // With offset 100000 and a log of 105536 bytes opened afresh, the first chunk of 65536 is
      // skipped whole; the second, of 40000, skips 100000 - 65536 = 34464 and appends its last
      // 5536. The minimum is taken in 64 bits, so the cast cannot cut a large distance.
      const uint32_t skipped =
          offset > read ? static_cast<uint32_t>(std::min<uint64_t>(offset - read, got)) : 0;
      bytes.append(buffer + skipped, got - skipped);
      read += got;
    }
    return bytes;
  }

 private:
  platform::UniqueFileHandle file;
  uint64_t read = 0;  // through file so far: where it stands in the log
};

// The log line's place in the source and its thread change from build to build and run to
// run; a trace shows "MMDD-hh:mm:ss [D] File.cpp(Function): message".
std::string StableLogLine(const std::string& line) {
  // Each search starts where the one before it matched, so the colons in the time are passed over.
  // A mark that is not found hands npos down the chain, which leaves one test at the end for all
  // five.
  const size_t tag = line.find("\t[");
  const size_t colon = tag == std::string::npos ? tag : line.find(':', tag);
  const size_t open = colon == std::string::npos ? colon : line.find('(', colon);
  const size_t thread = open == std::string::npos ? open : line.find("){", open);
  const size_t message = thread == std::string::npos ? thread : line.find("}:\t", thread);
  if (message == std::string::npos) return line;
  // For example "0102-10:00:00", a tab and "[D] a.cpp:12(Run){34}:", a tab and "ok" become
  // "0102-10:00:00 [D] a.cpp(Run): ok". The 3 steps over the closing brace, the colon and the tab.
  return line.substr(0, tag) + " " + line.substr(tag + 1, colon - tag - 1) +
         line.substr(open, thread + 1 - open) + ": " + line.substr(message + 3);
}

// One step of the session, read and checked before the first one runs.
struct Step {
  enum Kind { kModuleId, kPolicy, kTest, kNotify, kViolationInfo, kQuery1327, kExit, kMachine };
  Kind kind = kExit;
  uint32_t number = 0;  // the module id, the cycles, the notification's id, the capacity
  uintptr_t a = 0, b = 0;
  std::string text;  // the folder, the machine line
  MachineLine machine = FailLine{};
};

// Nine digits give at most 999999999, which fits uint32_t, so stoul cannot throw and the cast
// loses nothing. The digit test also refuses the signs and leading spaces that stoul would accept.
bool ParseCount(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = static_cast<uint32_t>(std::stoul(text));
  return true;
}

// The steps of args with every scenario file read in; false, with the reason, at the first
// that is wrong.
class Planner {
 public:
  Planner(const Machine& machine, std::vector<Step>* steps) : machine(machine), steps(steps) {}

  // Calls itself for a scenario file, whose steps land where --scenario stood: "--test --scenario
  // f --exit" gives the test, f's steps, then the exit. On false, steps may already hold those
  // read before the mistake and must not be run.
  bool Plan(const std::vector<std::string>& args, int depth) {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& step = args[i];
      std::string value;
      // Takes the next argument as the value unless it starts with two dashes, which begin another
      // step; moving i on keeps the loop from reading the value as a step. A null fallback makes
      // the value required, otherwise the fallback stands in: "--test --exit" runs one cycle.
      auto take = [&](const char* fallback) {
        if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
          value = args[++i];
          return true;
        }
        if (fallback) value = fallback;
        return fallback != nullptr;
      };
      auto count = [&](const char* fallback, uint32_t* n) {
        if (!take(fallback)) return Wrong(step + " needs a value");
        if (!ParseCount(value, n)) return Wrong(step + " " + value + ": not a number");
        return true;
      };
      Step s;
      if (step == "--module-id") {
        s.kind = Step::kModuleId;
        if (!count("7", &s.number)) return false;
      } else if (step == "--policy") {
        s.kind = Step::kPolicy;
        if (!take(nullptr)) return Wrong("--policy needs a folder");
        std::error_code error;
        if (!std::filesystem::is_directory(value, error))
          return Wrong("--policy " + value + ": no such folder");
        s.text = value;
      } else if (step == "--test") {
        s.kind = Step::kTest;
        if (!count("1", &s.number)) return false;
      } else if (step == "--notify") {
        s.kind = Step::kNotify;
        if (!take(nullptr)) return Wrong("--notify needs ID[:A[:B]]");
        unsigned long id = 0, a = 0, b = 0;
        char tail = 0;
        // The %c catches what follows a third number: "1224:7" gives n = 2 and leaves b at 0,
        // "1:2:3:4" gives n = 4 and is refused. The character test is needed too, since %lu
        // accepts signs and spaces and "12x" would simply stop the scan at n = 1.
        const int n = std::sscanf(value.c_str(), "%lu:%lu:%lu%c", &id, &a, &b, &tail);
        if (n < 1 || n > 3 || value.find_first_not_of("0123456789:") != std::string::npos)
          return Wrong("--notify " + value + ": not ID[:A[:B]]");
        s.number = static_cast<uint32_t>(id);
        s.a = a;
        s.b = b;
      } else if (step == "--violation-info") {
        s.kind = Step::kViolationInfo;
        if (!count("256", &s.number)) return false;
        // Without this limit the count could reach 999999999, and ViolationInfo would ask for
        // about 2 GB of char16_t.
        if (s.number > kMaxCapacity)
          return Wrong("--violation-info " + value + ": at most " + std::to_string(kMaxCapacity));
      } else if (step == "--query-1327") {
        s.kind = Step::kQuery1327;
      } else if (step == "--exit") {
        s.kind = Step::kExit;
      } else if (step == "--advance" || step == "--day") {
        const bool day = step == "--day";
        if (!day && !take(nullptr)) return Wrong("--advance needs a duration (90s, 15m, 1h, 2d)");
        // --day is an advance with the fixed duration 1d. It takes no value, so value is empty
        // then and the step's text is chosen apart.
        const std::optional<uint32_t> ms = ParseDuration(day ? "1d" : value);
        if (!ms) return Wrong("--advance " + value + ": not a duration (90s, 15m, 1h, 2d)");
        s.kind = Step::kMachine;
        s.text = day ? "advance 1d" : "advance " + value;
        s.machine = AdvanceLine{*ms};
      } else if (step == "--machine") {
        if (!take(nullptr)) return Wrong("--machine needs a line");
        std::string reason;
        const std::optional<MachineLine> line = ParseMachineLine(ScenarioWords(value), &reason);
        if (!line) return Wrong("--machine " + value + ": " + reason);
        // Asked while planning, so that a line the machine refuses ends in a usage error before
        // the module is called. An empty reason means accepted.
        reason = machine.Refuse(*line);
        if (!reason.empty()) return Wrong(value + ": " + reason);
        s.kind = Step::kMachine;
        s.text = value;
        s.machine = *line;
      } else if (step == "--scenario") {
        if (!take(nullptr)) return Wrong("--scenario needs a file");
        // The command line is depth 0 and each file adds one, so a scenario that names itself is
        // read eight times, at depths 0 to 7, and then refused instead of recursing without end.
        if (depth >= kMaxDepth) return Wrong(value + ": scenarios nested too deep");
        std::vector<std::string> inner;
        std::string reason;
        if (!ReadScenarioFile(value, &inner, &reason)) return Wrong(reason);
        // The inner call has set error itself. The continue after it skips the push below, because
        // --scenario is replaced by its file's steps and is no step of its own.
        if (!Plan(inner, depth + 1)) return false;
        continue;
      } else {
        return Wrong("unknown step " + step);
      }
      steps->push_back(std::move(s));
    }
    return true;
  }

  const std::string& Error() const { return error; }

 private:
  static constexpr int kMaxDepth = 8;                // a scenario that names itself
  static constexpr uint32_t kMaxCapacity = 1 << 20;  // characters of the 1427 buffer

  bool Wrong(std::string why) {
    error = std::move(why);
    return false;
  }

  const Machine& machine;
  std::vector<Step>* steps;
  std::string error;
};

// Keeps references only, so the exports, the path function, the machine and the trace have to
// outlive Run.
class Session {
 public:
  Session(const host::ModuleApi& api, const PolicyPath& policyPath, Machine& machine, Trace& trace)
      : api(api), policyPath(policyPath), machine(machine), trace(trace) {}

  int Run(const std::vector<Step>& steps) {
    // The machine lines before the first call set the machine the module starts on: the
    // registry's dates it reads at SetReciveThreadID, the clock.
    size_t next = 0;
    for (; next < steps.size() && steps[next].kind == Step::kMachine; ++next)
      SetMachine(steps[next]);
    ModuleVersion version{};
    api.getModuleVersion(&version);
    trace.Module(version.major, version.minor, version.build, ToUtf8(version.description));
    // The module is given this thread's id and Drain reads this thread's queue, so the whole of
    // Run belongs on one thread.
    const uint32_t threadId = platform::GetCurrentThreadId();
    Call("SetReciveThreadID", "SetReciveThreadID(" + std::to_string(threadId) + ")",
         [&] { api.setReciveThreadId(threadId); });
    for (; next < steps.size(); ++next) {
      const Step& s = steps[next];
      switch (s.kind) {
        case Step::kModuleId:
          Notify(CORVALE_NOTIFY_SET_MODULE_ID, s.number, 0);
          break;
        case Step::kPolicy:
          // A folder that cannot be listed ends the run at once, without the remaining steps; a
          // block that cannot be collected only sets failed, and the steps go on.
          if (!ReadRule(s.text)) return kExitFailed;
          break;
        case Step::kTest:
          // Each cycle is a Call of its own, so its log lines and messages are shown under its
          // number. A count of 0 makes no call, and c cannot wrap because ParseCount stops at
          // 999999999.
          for (uint32_t c = 1; c <= s.number; ++c)
            Call("TestRule", "TestRule (cycle " + std::to_string(c) + ")", [&] { api.testRule(); });
          break;
        case Step::kNotify:
          Notify(s.number, s.a, s.b);
          break;
        case Step::kViolationInfo:
          ViolationInfo(s.number);
          break;
        case Step::kQuery1327: {
          // A cell the module leaves alone is traced as 4294967295, which tells it from a written
          // 0. The lambda runs inside Notify, while cell still exists.
          uint32_t cell = 0xFFFFFFFF;
          Notify(1327, reinterpret_cast<uintptr_t>(&cell), 0, [&] { trace.Value("cell", cell); });
          break;
        }
        case Step::kExit:
          Notify(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
          break;
        case Step::kMachine:
          SetMachine(s);
          break;
      }
    }
    return failed ? kExitFailed : kExitDone;
  }

 private:
  // The call, then the log lines it wrote, what it gave back and the messages it posted.
  void Call(const std::string& name, const std::string& shown, const std::function<void()>& call,
            const std::function<void()>& values = {}) {
    trace.Call(name, shown);
    // Taken before the call, since PrintLogSince reads from this offset. Lines logged while Drain
    // collects blocks lie before the next call's offset and are not printed.
    const uint64_t logged = ModuleLogSize();
    call();
    PrintLogSince(logged);
    if (values) values();
    Drain();
  }

  void Notify(uint32_t id, uintptr_t a, uintptr_t b, const std::function<void()>& values = {}) {
    const std::string shown = "NotifyModule(" + std::to_string(id) + ", " +
                              std::to_string(static_cast<unsigned long>(a)) + ", " +
                              std::to_string(static_cast<unsigned long>(b)) + ")";
    Call(
        "NotifyModule", shown, [&] { api.notifyModule(id, a, b); }, values);
  }

  void SetMachine(const Step& s) {
    // An empty reason means the line took effect. Otherwise the trace shows why it did not, and
    // the session neither stops nor counts as failed.
    const std::string reason = machine.Apply(s.machine);
    trace.Machine(s.text, reason);
    if (reason.empty() && (std::holds_alternative<AdvanceLine>(s.machine) ||
                           std::holds_alternative<ClockLine>(s.machine)))
      trace.Clock(ClockText(platform::GetLocalTime()));
  }

  bool ReadRule(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    if (!ListPolicyFolder(folder, &files, stderr)) return false;
    std::vector<RuleFileEntry> entries(files.size());
    std::string shown = "ReadRule(" + std::to_string(files.size()) + " files)";
    for (size_t i = 0; i < files.size(); ++i) {
      const std::u16string path = policyPath(std::filesystem::absolute(files[i]).string());
      entries[i].reserved = 0;
      // An entry gets at most 259 characters and a closing zero; a longer path is cut, not
      // refused. The trace prints the path from the entry, so it shows what the module receives.
      const size_t n = std::min<size_t>(path.size(), 259);
      std::memcpy(entries[i].path, path.data(), n * sizeof(char16_t));
      entries[i].path[n] = 0;
      shown += "\n    " + ToUtf8(entries[i].path);
    }
    Call("ReadRule", shown,
         [&] { api.readRule(entries.data(), static_cast<uint32_t>(entries.size())); });
    return true;
  }

  // The module's log lines written since the log had `offset` bytes (all of a log that has
  // been rolled over meanwhile).
  void PrintLogSince(uint64_t offset) {
    const std::string bytes = log.From(offset);
    size_t start = 0;
    // Neither CR nor LF can be the second byte of a code page 936 character (those start at 0x40),
    // so this search over bytes cannot split one. Text after the last line end is not printed.
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const corvalelib::Cp936String line(bytes.data() + start, end - start);
      // Converted before it is searched: in code page 936 a second byte can equal "[", "{" or "}",
      // while in UTF-8 an ASCII byte is always a character of its own.
      trace.Log(StableLogLine(ToUtf8(corvalelib::Cp936ToWide(line))));
    }
  }

  void ViolationInfo(uint32_t capacity) {
    // One character more than the module is told of, all zero, so the text ends even when the
    // whole capacity is filled. A capacity of 0 still gives a buffer holding one zero.
    std::vector<char16_t> buffer(capacity + 1, u'\0');
    Call(
        "NotifyModule", "NotifyModule(1427, buffer, " + std::to_string(capacity) + ")",
        [&] {
          api.notifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO,
                           reinterpret_cast<uintptr_t>(buffer.data()), capacity);
        },
        [&] { trace.Value("violation", ToUtf8(buffer.data())); });
  }

  // Every message waiting on the host thread, each block collected by probe then fetch.
  void Drain() {
    host::Message message;
    while (host::TakeMessage(&message)) Print(message);
  }

  void Print(const host::Message& m) {
    const uint32_t command = QEN_MessageCommand(m.lParam);
    const TracedMessage traced{m.message,
                               MessageName(m.message, command),
                               QEN_MessageNumber(m.wParam),
                               QEN_MessageModuleId(m.wParam),
                               command,
                               QEN_MessageMedia(m.lParam)};
    trace.Message(traced);
    if (traced.media == QEN_MEDIA_NONE) return;
    const int32_t size = api.getModuleData(traced.number, nullptr, 0, nullptr);
    if (size < 0) {
      trace.BlockFailed("GetModuleData probe of " + std::to_string(traced.number) +
                        " failed: " + std::to_string(size));
      failed = true;
      return;
    }
    // An empty block still gets one byte: data() of an empty vector may be null, and a null buffer
    // is how the probe asks for the size.
    std::vector<unsigned char> block(size > 0 ? size : 1);
    uint32_t length = 0;
    const int32_t fetched = api.getModuleData(traced.number, block.data(),
                                              static_cast<uint32_t>(block.size()), &length);
    // The fetch must return 0 and report exactly the probed length. After a probe of 120, a fetch
    // reporting 100 counts as failed and no part of the block is traced.
    if (fetched != 0 || length != static_cast<uint32_t>(size)) {
      trace.BlockFailed("GetModuleData fetch of " + std::to_string(traced.number) +
                        " failed: " + std::to_string(fetched) + " (length " +
                        std::to_string(length) + " of " + std::to_string(size) + ")");
      failed = true;
      return;
    }
    trace.Block(traced, block.data(), length);
  }

  const host::ModuleApi& api;
  const PolicyPath& policyPath;
  Machine& machine;
  Trace& trace;
  ModuleLogReader log;
  bool failed = false;
};
}  // namespace

std::string ToUtf8(std::u16string_view text) {
  return corvalelib::WideToCodePage(platform::kCodePageUtf8, text);
}

bool ListPolicyFolder(const std::string& folder, std::vector<std::filesystem::path>* files,
                      std::FILE* out) {
  std::error_code error;
  // When the folder cannot be opened, the constructor sets error and yields the end iterator, so
  // the body does not run. Subfolders are not entered.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files->push_back(entry.path());
  if (error) {
    std::fprintf(out, "qenhost: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  // A directory is listed in no set order, so sorting keeps the order handed to ReadRule the same
  // from run to run. The whole vector is sorted, so pass it empty.
  std::sort(files->begin(), files->end());
  return true;
}

const char* Usage() { return kUsage; }

bool WantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

int RunSession(const host::ModuleApi& api, const PolicyPath& policyPath,
               std::vector<std::string> args, Machine& machine, std::FILE* out, std::FILE* err) {
  if (WantsHelp(args)) {
    std::fputs(kUsage, out);
    return kExitDone;
  }
  // Taken out before planning, because Planner knows no such step; a second --json is refused as
  // unknown. Erasing invalidates the iterator, so asJson is kept from before.
  const auto json = std::find(args.begin(), args.end(), "--json");
  const bool asJson = json != args.end();
  if (asJson) args.erase(json);
  // Tested once --json is gone, so "qenhost --json" alone runs the default steps with a JSON
  // trace.
  if (args.empty())
    args = {"--module-id", "7", "--policy",         "samples/policy",
            "--test",      "1", "--violation-info", "--exit"};
  std::vector<Step> steps;
  Planner planner(machine, &steps);
  // The trace is made only after the plan is accepted, so a wrong command line writes to err and
  // leaves out untouched.
  if (!planner.Plan(args, 0)) {
    std::fprintf(err, "qenhost: %s\n(qenhost --help lists the steps)\n", planner.Error().c_str());
    return kExitUsage;
  }
  const std::unique_ptr<Trace> trace = asJson ? MakeJsonTrace(out) : MakeTextTrace(out);
  const int result = Session(api, policyPath, machine, *trace).Run(steps);
  trace->End(result);
  return result;
}

}  // namespace qenhost
