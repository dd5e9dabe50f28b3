// The fault sweep: one whole scenario (load, rules, cycles with a violation and a compliant
// machine, notifications, a log rollover, unload) run once clean to learn every call of the seam
// it makes, then once per operation and call site with that one call failing with an error
// Windows gives for it. Each run must end, unload without leaving heaps, views or BSTRs behind,
// log the failure (unless the log itself is what failed), and go on: the last cycle of the
// scenario asks the host for what it asks for in the clean run, or a load that failed leaves a
// module that refuses nothing and posts nothing. The table of every run is printed.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QEN.h"
#include "platform/Automation.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/HostedModule.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/SecurityCenterScript.h"
#include "tests/support/sim/HostPrograms.h"
#include "tests/support/sim/SimFixture.h"

namespace {

using sim::Op;

struct OpInfo {
  const char* name;
  uint32_t error;  // what Windows answers when the call fails
};

constexpr uint32_t kWbemFailed = 0x80041001;
constexpr uint32_t kOutOfMemoryHr = 0x8007000E;
constexpr uint32_t kProcessLimit = 1455;  // ERROR_COMMITMENT_LIMIT

// In the order of sim::Op.
const OpInfo kOps[] = {
    {"CreateMutex", platform::kErrorNotEnoughMemory},
    {"WaitForSingleObject", platform::kErrorInvalidHandle},
    {"CreateFile", platform::kErrorAccessDenied},
    {"WriteFile", platform::kErrorDiskFull},
    {"ReadFile", platform::kErrorAccessDenied},
    {"GetFileAttributesEx", platform::kErrorAccessDenied},
    {"CreateDirectory", platform::kErrorAccessDenied},
    {"GetSystemFolderPath", platform::kErrorInsufficientBuffer},
    {"GetModuleFileName", platform::kErrorInsufficientBuffer},
    {"FindWindow", platform::kErrorAccessDenied},
    {"SendCopyData", platform::kErrorAccessDenied},
    {"WideCharToMultiByte", platform::kErrorInsufficientBuffer},
    {"MultiByteToWideChar", platform::kErrorNoUnicodeTranslation},
    {"PostThreadMessage", platform::kErrorNotEnoughQuota},
    {"HeapCreate", platform::kErrorNotEnoughMemory},
    {"HeapAlloc", platform::kErrorNotEnoughMemory},
    {"GetVersionEx", platform::kErrorInvalidParameter},
    {"UrlEscape", platform::kErrorInsufficientBuffer},
    {"SysAllocString", platform::kErrorNotEnoughMemory},
    {"CreateFileMapping", platform::kErrorAccessDenied},
    {"OpenFileMapping", platform::kErrorFileNotFound},
    {"MapViewOfFile", platform::kErrorNotEnoughMemory},
    {"CoInitialize", kOutOfMemoryHr},
    {"RegOpenKeyEx", platform::kErrorAccessDenied},
    {"RegCreateKeyEx", platform::kErrorAccessDenied},
    {"RegQueryValueEx", platform::kErrorAccessDenied},
    {"RegSetValueEx", platform::kErrorAccessDenied},
    {"OpenSCManager", platform::kErrorAccessDenied},
    {"OpenService", platform::kErrorAccessDenied},
    {"QueryServiceStatus", platform::kErrorAccessDenied},
    {"QueryServiceConfig", platform::kErrorAccessDenied},
    {"ChangeServiceConfig", platform::kErrorAccessDenied},
    {"StartService", platform::kErrorAccessDenied},
    {"CreateThread", platform::kErrorNotEnoughMemory},
    {"GetExitCodeThread", platform::kErrorInvalidHandle},
    {"TerminateThread", platform::kErrorAccessDenied},
    {"CreateEvent", platform::kErrorNotEnoughMemory},
    {"CreateProcess", kProcessLimit},
    {"GetExitCodeProcess", platform::kErrorInvalidHandle},
    {"TerminateProcess", platform::kErrorAccessDenied},
    {"GetCurrentDirectory", platform::kErrorAccessDenied},
    {"SetCurrentDirectory", platform::kErrorAccessDenied},
    {"RegGetValue", platform::kErrorAccessDenied},
    {"CreateWbemLocator", kOutOfMemoryHr},
    {"ConnectServer", kWbemFailed},
    {"ExecQuery", kWbemFailed},
    {"WbemNext", kWbemFailed},
    {"WbemGet", kWbemFailed},
    {"CreateNetFwMgr", kOutOfMemoryHr},
    {"GetLocalPolicy", kWbemFailed},
    {"GetCurrentProfile", kWbemFailed},
    {"GetFirewallEnabled", kWbemFailed},
};
static_assert(std::size(kOps) == static_cast<size_t>(Op::kCount));

constexpr char kMain[] =
    "[group0]\ncvl_security_detect_enable=1\ncvl_qen_enable=1\ncvl_qen_scan_av_info=1\n"
    "cvl_tstat_enable=1\ncvl_tstat_av_info_stats_enable=1\ncvl_qen_client_prompt_enable=1\n"
    "cvl_qen_run_remote_app=1\ncvl_qen_remote_app_path=\\\\gateway\\fix\\remedy.exe\n"
    "cvl_qen_opr=2\ncvl_qen_legal_av_count=1\ncvl_qen_legal_av0=1001\n";
constexpr char kAvList[] =
    "[config]\ncount=1\n[av0]\ncrc=1001\nname=Sentinel Antivirus\nkeywordcount=1\n"
    "keyword0=Sentinel\n";
constexpr char kLatent[] = "[QEN]\nenable_service_repair=1\nservice_count=1\nservice0=wscsvc\n";
constexpr uint64_t kRolloverBytes = 8u * 1048576;

// What one run of the scenario left.
struct Outcome {
  bool loaded = false;
  std::vector<std::string> lastCycle;  // the last cycle's requests: message, command, text
  std::vector<std::string> requests;   // every request of the run
  std::set<std::string> lines;         // the log's lines, without time, line and thread
  size_t heaps = 0, views = 0, bstrs = 0;
};

class FaultSweepTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    Prepare();
  }

  // The machine the scenario starts on: a policy, a host folder with a stand-in archiver, a
  // log just short of its rollover.
  void Prepare() {
    const std::string hostFolder = root + "/host";
    sim::MapDrive(u'H', hostFolder);
    sim::SetModuleFileName(u"H:\\QEN Host\\qenhost.exe");
    // The stand-in archiver keeps what it is given to pack, so that no line is lost to the
    // rollover.
    hostprograms::WriteScript(hostFolder + "/QEN Host/7z.exe",
                              "for a in \"$@\"; do case \"$a\" in *.log) cat \"$a\" >> '" +
                                  ArchivedPath() + "';; esac; done\nexit 0");
    sim::SetRegistryString(u"Software\\Quillon\\Corvale", u"QenLogArchivePassword", u"k7m2p9q4x");
    WriteBytes(u"C:\\policy\\nacpolicy.ini", kMain);
    WriteBytes(u"C:\\policy\\avlist.ini", kAvList);
    WriteBytes(u"C:\\policy\\latentrule.ini", kLatent);
    const std::string log = sim::HostPath(kLogPath);
    std::filesystem::create_directories(std::filesystem::path(log).parent_path());
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    out << "old line\r\n";
    out.seekp(static_cast<std::streamoff>(kRolloverBytes - 3000));
    out << "old line\r\n";
  }
  std::string ArchivedPath() const { return root + "/archived.log"; }

  static std::vector<std::string> Requests(HostedModule& module, Outcome* run) {
    std::vector<std::string> out;
    for (const HostedRequest& r : module.TakeRequests())
      out.push_back(std::to_string(r.message) + "/" + std::to_string(r.command) + " " + r.Text());
    run->requests.insert(run->requests.end(), out.begin(), out.end());
    return out;
  }

  // The whole scenario, with the fault armed once the script has cleared the machine's.
  Outcome Scenario(std::optional<std::pair<Op, uint32_t>> fault = std::nullopt) {
    Outcome run;
    sctest::SecurityCenterScript script;
    if (fault)
      sim::FailAfter(fault->first, fault->second, kOps[static_cast<size_t>(fault->first)].error);
    {
      HostedModule module;
      run.loaded = module.Loaded();
      if (run.loaded) {
        const host::ModuleApi& api = module.Api();
        api.notifyModule(CORVALE_NOTIFY_SET_MODULE_ID, 7, 0);
        const RuleFileEntry entries[] = {coretest::RuleEntry(u"C:\\policy\\avlist.ini"),
                                         coretest::RuleEntry(u"C:\\policy\\latentrule.ini"),
                                         coretest::RuleEntry(u"C:\\policy\\nacpolicy.ini")};
        api.readRule(entries, 3);
        Requests(module, &run);
        api.testRule();  // nothing installed: a violation
        Requests(module, &run);
        api.notifyModule(CORVALE_NOTIFY_OFFLINE, 0, 0);
        api.notifyModule(CORVALE_NOTIFY_ONLINE, 0, 0);
        api.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 1, 0);
        api.notifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 2, 0);
        module.ViolationInfo();
        uint32_t cell = 0;
        api.notifyModule(1327, reinterpret_cast<uintptr_t>(&cell), 0);
        script.Add(sctest::kSecurityCenter2, u"AntiVirusProduct",
                   {{u"displayName", std::u16string(u"Sentinel Antivirus")},
                    {u"productState", int32_t{0x41000}}});
        api.testRule();  // compliant
        Requests(module, &run);
        // The next rules on a machine with nothing installed again: the violation is asked
        // for in full, whatever failed before.
        script.Clear();
        sim::ClearFaults();
        api.readRule(entries, 3);
        Requests(module, &run);
        api.testRule();
        run.lastCycle = Requests(module, &run);
      }
    }
    run.heaps = sim::LiveHeaps();
    run.views = sim::LiveViews();
    run.bstrs = sim::LiveBstrs();
    // The old log's padding is no line of the module's.
    for (const std::string& path : {ArchivedPath(), sim::HostPath(kLogPath)}) {
      std::ifstream in(path, std::ios::binary);
      for (std::string line; std::getline(in, line);)
        if (line.size() < 4096) run.lines.insert(ModuleLogRecorder::Stable(line));
    }
    std::filesystem::remove(ArchivedPath());
    return run;
  }
};

// The function a return address is in, demangled, without its arguments.
std::string FunctionOf(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_sname) return "?";
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : info.dli_sname;
  std::free(demangled);
  const size_t paren = name.find('(');
  return paren == std::string::npos ? name : name.substr(0, paren);
}

// A call site: the first frames outside the sim, the seam's stand-ins and the sanitizers; and
// whether the log is on its way, which cannot log its own failures.
struct Site {
  std::vector<void*> frames;
  std::string caller;  // the first three, by name
  bool inLog = false;
  bool operator<(const Site& other) const { return frames < other.frames; }
};

Site SiteOf(const sim::SeamCall& call, std::map<void*, std::string>* names) {
  constexpr size_t kSiteFrames = 4;
  Site site;
  size_t core = 0;
  for (void* frame : call.frames) {
    if (!frame) break;
    auto [it, added] = names->try_emplace(frame);
    if (added) it->second = FunctionOf(frame);
    const std::string& name = it->second;
    if (core == 0 && (name.rfind("sim::", 0) == 0 || name.rfind("platform::", 0) == 0 ||
                      name == "?" || name.rfind("__", 0) == 0))
      continue;
    ++core;
    site.inLog |= name.rfind("corvalelib::", 0) == 0 && name.find("Log") != std::string::npos;
    if (core <= 3) site.caller += (core == 1 ? "" : " < ") + name;
    if (core <= kSiteFrames) site.frames.push_back(frame);
  }
  return site;
}

TEST_F(FaultSweepTest, EveryCallOfTheSeamFailsOnceAndTheModuleGoesOn) {
  sim::RecordSeamCalls(true);
  const Outcome clean = Scenario();
  const std::vector<sim::SeamCall> calls = sim::RecordedSeamCalls();
  ASSERT_TRUE(clean.loaded);
  ASSERT_FALSE(clean.lastCycle.empty());

  // Each site once, at its first call.
  std::map<void*, std::string> names;
  struct Row {
    Op op;
    uint32_t index;  // among the op's calls
    Site site;
  };
  std::vector<Row> rows;
  {
    std::map<Op, uint32_t> seen;
    std::set<std::pair<Op, Site>> sites;
    for (const sim::SeamCall& call : calls) {
      const uint32_t index = seen[call.op]++;
      Site site = SiteOf(call, &names);
      if (sites.insert({call.op, site}).second) rows.push_back({call.op, index, std::move(site)});
    }
  }

  std::printf("%-22s %-5s %-90s %s\n", "operation", "call", "call site", "outcome");
  size_t failed = 0;
  for (const Row& row : rows) {
    sim::Reset();
    Prepare();
    const OpInfo& op = kOps[static_cast<size_t>(row.op)];
    Outcome run;
    std::string thrown;
    try {
      run = Scenario(std::pair{row.op, row.index});
    } catch (const std::exception& e) {
      thrown = e.what();
    } catch (...) {
      thrown = "not a std::exception";
    }

    std::string outcome;
    std::vector<std::string> faults;
    if (!thrown.empty()) faults.push_back("an exception reached the host: " + thrown);
    if (run.heaps != clean.heaps || run.views != clean.views || run.bstrs != clean.bstrs)
      faults.push_back("left heaps, views or BSTRs behind");
    bool logged = false;
    for (const std::string& line : run.lines) logged |= !clean.lines.count(line);
    const bool inLog = row.site.inLog;
    // A failure that changed nothing the host or the log shows had nothing to say.
    const bool absorbed = run.loaded && run.requests == clean.requests && run.lines == clean.lines;
    if (!logged && !inLog && !absorbed) faults.push_back("logged nothing");
    if (!run.loaded) {
      outcome = "load refused";
    } else if (run.lastCycle != clean.lastCycle) {
      faults.push_back("the last cycle asked for other requests");
    } else {
      outcome = logged     ? "logged, went on"
                : inLog    ? "went on (the log's own failure)"
                : absorbed ? "absorbed: nothing changed"
                           : "went on";
    }
    for (const std::string& fault : faults) outcome += (outcome.empty() ? "" : "; ") + fault;
    std::printf("%-22s %-5u %-90.90s %s%s\n", op.name, row.index, row.site.caller.c_str(),
                faults.empty() ? "" : "FAILS: ", outcome.c_str());
    failed += faults.empty() ? 0 : 1;
  }
  std::printf("%zu runs, %zu failing\n", rows.size(), failed);
  EXPECT_EQ(0u, failed);
}

}  // namespace
