#include "tools/qenhost/HostSession.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "QEN.h"
#include "common/text/TextConvert.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Handle.h"
#include "platform/Thread.h"
#include "tools/qenhost/PayloadDecoder.h"

namespace qenhost {

namespace {

const char kUsage[] =
    "usage: qenhost [step...]\n"
    "       qenhost check DIR   read the policy folder DIR with the module's policy parsers\n"
    "                           and print what they read, without loading the module\n"
    "       qenhost inventory [KEYWORD...]\n"
    "                           run the module's security product query on this machine and\n"
    "                           print the antivirus products, the three results and the\n"
    "                           firewall verdict against the legal keywords (none: any\n"
    "                           named product counts); on Linux --security-center FILE first\n"
    "                           sets the simulated Security Center (samples/security-center.txt)\n"
    "steps run in order; without any: --module-id 7 --policy samples/policy --test 1\n"
    "  --violation-info --exit\n"
    "  --module-id N           notification 1224 with the module id\n"
    "  --policy DIR            ReadRule with every file of DIR; shows the log lines of the load\n"
    "  --test [N]              N test cycles (TestRule), default 1\n"
    "  --notify ID[:A[:B]]     NotifyModule with numbers\n"
    "  --violation-info [CAP]  notification 1427 with a buffer of CAP characters (256)\n"
    "  --query-1327            notification 1327 with a cell\n"
    "  --exit                  notification 1326\n"
    "  --scenario FILE         the steps of FILE, one or more a line; # starts a comment\n";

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

// The words of a scenario file, comments left out.
bool ReadScenario(const std::string& path, std::vector<std::string>* steps) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    for (std::string word; words >> word;) steps->push_back(word);
  }
  return true;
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

// The module's log file (code page 936) as it is now; empty when there is none.
std::string ModuleLogBytes() {
  platform::UniqueFileHandle file(
      platform::CreateFile(ModuleLogPath().c_str(), platform::FileOpenMode::kRead));
  std::string bytes;
  char buffer[65536];
  uint32_t read = 0;
  while (file && platform::ReadFile(file.get(), buffer, sizeof(buffer), &read) && read > 0)
    bytes.append(buffer, read);
  return bytes;
}

class Session {
 public:
  Session(const host::ModuleApi& api, const PolicyPath& policyPath, std::FILE* out)
      : api(api), policyPath(policyPath), out(out) {}

  int Run(std::vector<std::string> args) {
    if (args.empty())
      args = {"--module-id", "7", "--policy",         "samples/policy",
              "--test",      "1", "--violation-info", "--exit"};
    ModuleVersion version{};
    api.getModuleVersion(&version);
    std::fprintf(out, "qenhost: module %u.%u.%u \"%s\"\n", version.major, version.minor,
                 version.build, ToUtf8(version.description).c_str());
    const uint32_t threadId = platform::GetCurrentThreadId();
    std::fprintf(out, "> SetReciveThreadID(%u)\n", threadId);
    api.setReciveThreadId(threadId);
    Drain();
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& step = args[i];
      auto value = [&](const char* fallback) -> std::string {
        if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) return args[++i];
        if (fallback) return fallback;
        std::fprintf(out, "qenhost: %s needs a value\n%s", step.c_str(), kUsage);
        failed = true;
        return "";
      };
      if (step == "--module-id") {
        Notify(CORVALE_NOTIFY_SET_MODULE_ID, std::stoul(value("7")), 0);
      } else if (step == "--policy") {
        ReadRule(value(nullptr));
      } else if (step == "--test") {
        const unsigned long cycles = std::stoul(value("1"));
        for (unsigned long c = 1; c <= cycles; ++c) {
          std::fprintf(out, "> TestRule (cycle %lu)\n", c);
          api.testRule();
          Drain();
        }
      } else if (step == "--notify") {
        unsigned long id = 0, a = 0, b = 0;
        std::sscanf(value(nullptr).c_str(), "%lu:%lu:%lu", &id, &a, &b);
        Notify(static_cast<uint32_t>(id), a, b);
      } else if (step == "--violation-info") {
        ViolationInfo(std::stoul(value("256")));
      } else if (step == "--query-1327") {
        uint32_t cell = 0xFFFFFFFF;
        Notify(1327, reinterpret_cast<uintptr_t>(&cell), 0);
        std::fprintf(out, "  cell = %u\n", cell);
      } else if (step == "--exit") {
        Notify(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
      } else if (step == "--scenario") {
        const std::string file = value(nullptr);
        std::vector<std::string> steps;
        if (!ReadScenario(file, &steps)) {
          std::fprintf(out, "qenhost: cannot read scenario %s\n", file.c_str());
          return 2;
        }
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, steps.begin(), steps.end());
      } else {
        std::fprintf(out, "qenhost: unknown step %s\n%s", step.c_str(), kUsage);
        return 2;
      }
      if (failed) return 1;
    }
    return failed ? 1 : 0;
  }

 private:
  void Notify(uint32_t id, uintptr_t a, uintptr_t b) {
    std::fprintf(out, "> NotifyModule(%u, %lu, %lu)\n", id, static_cast<unsigned long>(a),
                 static_cast<unsigned long>(b));
    api.notifyModule(id, a, b);
    Drain();
  }

  void ReadRule(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    if (!ListPolicyFolder(folder, &files, out)) {
      failed = true;
      return;
    }
    std::vector<RuleFileEntry> entries(files.size());
    std::fprintf(out, "> ReadRule(%zu files)\n", files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      const std::u16string path = policyPath(std::filesystem::absolute(files[i]).string());
      entries[i].reserved = 0;
      const size_t n = std::min<size_t>(path.size(), 259);
      std::memcpy(entries[i].path, path.data(), n * sizeof(char16_t));
      entries[i].path[n] = 0;
      std::fprintf(out, "    %s\n", ToUtf8(entries[i].path).c_str());
    }
    const uint64_t logged = ModuleLogSize();
    api.readRule(entries.data(), static_cast<uint32_t>(entries.size()));
    PrintLogSince(logged);
    Drain();
  }

  // The module's log lines written since the log had `offset` bytes (all of a log that has
  // been rolled over meanwhile).
  void PrintLogSince(uint64_t offset) {
    const std::string bytes = ModuleLogBytes();
    size_t start = offset <= bytes.size() ? static_cast<size_t>(offset) : 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const corvalelib::Cp936String line(bytes.data() + start, end - start);
      std::fprintf(out, "  log: %s\n", ToUtf8(corvalelib::Cp936ToWide(line)).c_str());
    }
  }

  void ViolationInfo(unsigned long capacity) {
    std::vector<char16_t> buffer(capacity + 1, u'\0');
    std::fprintf(out, "> NotifyModule(1427, buffer, %lu)\n", capacity);
    api.notifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, reinterpret_cast<uintptr_t>(buffer.data()),
                     capacity);
    std::fprintf(out, "  violation: \"%s\"\n", ToUtf8(buffer.data()).c_str());
    Drain();
  }

  // Every message waiting on the host thread, each block collected by probe then fetch.
  void Drain() {
    host::Message message;
    while (host::TakeMessage(&message)) Print(message);
  }

  void Print(const host::Message& m) {
    const uint32_t number = QEN_MessageNumber(m.wParam);
    const uint32_t command = QEN_MessageCommand(m.lParam);
    const uint32_t media = QEN_MessageMedia(m.lParam);
    std::fprintf(out, "< message %u (%s) number %u module %u command %u media %u\n", m.message,
                 MessageName(m.message, command), number, QEN_MessageModuleId(m.wParam), command,
                 media);
    if (media == QEN_MEDIA_NONE) return;
    const int32_t size = api.getModuleData(number, nullptr, 0, nullptr);
    if (size < 0) {
      std::fprintf(out, "  GetModuleData probe of %u failed: %d\n", number, size);
      failed = true;
      return;
    }
    std::vector<unsigned char> block(size > 0 ? size : 1);
    uint32_t length = 0;
    const int32_t fetched =
        api.getModuleData(number, block.data(), static_cast<uint32_t>(block.size()), &length);
    if (fetched != 0 || length != static_cast<uint32_t>(size)) {
      std::fprintf(out, "  GetModuleData fetch of %u failed: %d (length %u of %d)\n", number,
                   fetched, length, size);
      failed = true;
      return;
    }
    PrintPayload(out, m.message, command, media, block.data(), length);
  }

  const host::ModuleApi& api;
  const PolicyPath& policyPath;
  std::FILE* out;
  bool failed = false;
};

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  return corvalelib::WideToCodePage(platform::kCodePageUtf8, text);
}

bool ListPolicyFolder(const std::string& folder, std::vector<std::filesystem::path>* files,
                      std::FILE* out) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files->push_back(entry.path());
  if (error) {
    std::fprintf(out, "qenhost: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  std::sort(files->begin(), files->end());
  return true;
}

int RunSession(const host::ModuleApi& api, const PolicyPath& policyPath,
               const std::vector<std::string>& args, std::FILE* out) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
  }
  try {
    return Session(api, policyPath, out).Run(args);
  } catch (const std::exception& e) {  // a step whose number is no number
    std::fprintf(out, "qenhost: %s\n%s", e.what(), kUsage);
    return 2;
  }
}

}  // namespace qenhost
