// Arbitrary bytes as a policy folder handed to ReadRule on the simulated Windows, and the same
// folder read by qenhost's check command, which runs the same parsers: the two must never
// disagree. The first byte says which of the four files exist (bits 0 to 3: avlist.ini,
// customavlist.ini, latentrule.ini, nacpolicy.ini); the rest holds their bytes in that order,
// separated by 0x1E. The module and the check must log the same parser lines in the same order,
// and the check's verdict must be what the module's log shows it holding.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QEN.h"
#include "dll/LibraryImage.h"
#include "platform/Thread.h"
#include "platform/sim/Sim.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/TempRoot.h"
#include "tools/host/Host.h"
#include "tools/qenhost/PolicyCheck.h"

namespace {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "policy folder fuzzer: %s\n", what);
  std::abort();
}

constexpr std::array<const char*, 4> kNames = {"avlist.ini", "customavlist.ini", "latentrule.ini",
                                               "nacpolicy.ini"};
constexpr char16_t kFolder[] = u"C:\\fuzz";

std::u16string ModulePath(const std::string& name) {
  return std::u16string(kFolder) + u"\\" + std::u16string(name.begin(), name.end());
}

// One machine and one module for the whole run: each input is a new rule load.
void Boot() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  sim::SetFileRoot(ProgramTempRoot().Path().string());
  sim::Reset();
  Check(LibraryImage::Load(), "the library image did not load");
  host::StartQueue();
  SetReciveThreadID(platform::GetCurrentThreadId());
  NotifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 7, 0);
}

// The lines of the policy parsers, as "[D] message": the rule load's own lines (QENBase), the
// channel's and the Security Center check's are the module's alone.
bool FromParser(const std::string& line) {
  for (const char* file : {"ConfigParser.cpp", "PolicyIniFile.cpp", "PolicyFiles.cpp",
                           "IniDocument.cpp", "IniTable.cpp", "IniArena.cpp"})
    if (line.compare(4, std::char_traits<char>::length(file), file) == 0) return true;
  return false;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Load {
  std::vector<std::string> parserLines;
  std::vector<std::string> moduleLines;  // the rule load's own
};

Load ReadRuleOnModule(const std::vector<std::string>& present) {
  std::vector<RuleFileEntry> entries;
  for (const std::string& name : present) {
    RuleFileEntry entry{};
    const std::u16string path = ModulePath(name);
    std::copy(path.begin(), path.end(), entry.path);
    entries.push_back(entry);
  }
  Load load;
  {
    const ModuleLogRecorder log;
    ReadRule(entries.data(), static_cast<uint32_t>(entries.size()));
    for (const std::string& line : log.Lines()) {
      const std::string kept = line.substr(0, 4) + Trimmed(line.substr(line.find(":\t") + 2));
      (FromParser(line) ? load.parserLines : load.moduleLines).push_back(kept);
    }
  }
  host::Message message;
  while (host::TakeMessage(&message)) {
  }
  return load;
}

struct Verdict {
  int result = -1;
  std::vector<std::string> parserLines;
  std::string output;
};

Verdict RunCheck(const std::string& folder) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  Check(out != nullptr, "open_memstream failed");
  Verdict verdict;
  verdict.result = qenhost::RunPolicyCheck(
      {"check", folder},
      [](const std::string& path) {
        return ModulePath(std::filesystem::path(path).filename().string());
      },
      out);
  std::fclose(out);
  verdict.output.assign(text, size);
  std::free(text);
  size_t start = 0;
  for (size_t end; (end = verdict.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = verdict.output.substr(start, end - start);
    // "  [D] message": a line of the module's log as the check prints it.
    if (line.size() >= 6 && line.compare(0, 3, "  [") == 0 && line[4] == ']' && line[5] == ' ')
      verdict.parserLines.push_back(line.substr(2, 4) + Trimmed(line.substr(6)));
  }
  return verdict;
}

bool Holds(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(start, 4) == 4; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Boot();
  const std::string folder = sim::HostPath(kFolder);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> present;
  size_t start = 0;
  for (size_t i = 0; i < kNames.size(); ++i) {
    size_t end = bytes.find('\x1E', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string content = start <= bytes.size() ? bytes.substr(start, end - start) : "";
    start = end + 1;
    if (!(data[0] & (1u << i))) continue;
    std::ofstream(std::filesystem::path(folder) / kNames[i], std::ios::binary) << content;
    present.push_back(kNames[i]);
  }

  const Load load = ReadRuleOnModule(present);
  const CQENPolicy& policy = LibraryImage::Current()->App().Module().Policy();
  const Verdict verdict = RunCheck(folder);
  if (load.parserLines != verdict.parserLines) {
    std::fprintf(stderr, "module:\n");
    for (const std::string& line : load.parserLines) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "check:\n%s", verdict.output.c_str());
  }
  Check(load.parserLines == verdict.parserLines, "the module and the check logged other lines");

  // What the module's log says it holds, what it holds, and what the check says it would.
  const bool logSaysHeld = !Holds(load.moduleLines, "Corvale Disabled!") &&
                           !Holds(load.moduleLines, "Can't Find Main Policy File!") &&
                           !Holds(load.moduleLines, "Parse Qen Policy failed!") &&
                           !Holds(load.moduleLines, "GenerateSupportedAvKeywordSet failed!");
  Check(logSaysHeld == (policy.policyLoaded == 1), "the module's log and its policy disagree");
  const bool checkSaysHeld =
      verdict.result == qenhost::kCheckFine || verdict.result == qenhost::kCheckWarnings;
  Check(checkSaysHeld || verdict.result == qenhost::kCheckNoRules, "the check did not run");
  Check(logSaysHeld == checkSaysHeld, "the check's verdict is not the module's");
  if (checkSaysHeld) {
    const std::string line = std::string("verdict: the module would hold this policy (detection ") +
                             (policy.ScanEnable ? "on" : "off") + ", daily report " +
                             (policy.StatEnable ? "on" : "off") + ")\n";
    Check(verdict.output.find(line) != std::string::npos, "the check read other switches");
  }
  return 0;
}
