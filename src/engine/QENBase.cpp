#include "engine/QENBase.h"

#include <array>
#include <iterator>
#include <optional>
#include <string_view>

#include "common/RegKey.h"
#include "common/log/CorvaleLog.h"
#include "common/text/Format.h"
#include "engine/RuleFilePath.h"
#include "engine/Version.h"
#include "module/ServerEdition.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/Debug.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "policy/PolicyFiles.h"
#include "repair/SecurityCenterService.h"

using namespace corvalelib;

namespace {

// Formats into a buffer of 4096 characters, cutting what does not fit, for the debugger.
template <class... Args>
void DebugPrint(WideFormat<Args...> format, const Args&... args) {
  char16_t text[4096];
  Format(text, std::size(text), format, args...);
  platform::OutputDebugString(text);
}

// The name of the check: every violation report's name, a prohibition's source, an isolation's
// reason.
constexpr char16_t kCheckName[] = u"防病毒软件检测";
constexpr char16_t kDefaultTitle[] = u"安全检测提示";

// Report actions of a violation report.
constexpr uint32_t kActionNotify = 11;
constexpr uint32_t kActionRemoteApp = 12;
constexpr uint32_t kActionProhibit = 1;
constexpr uint32_t kActionIsolate = 13;
constexpr uint32_t kActionReportOnly = 8;

// cvl_qen_opr
constexpr uint32_t kOprProhibit = 1;
constexpr uint32_t kOprIsolate = 2;

// The text shown to the user for a violation code; for codes 1 and 2 with legal products named,
// followed by their names.
using Violation = CQENBase::Violation;
using Answer = CQenQuery::Answer;

std::u16string ViolationText(Violation code, const CQENPolicy& policy) {
  const bool legalNamed = !policy.legalAvCrcs.empty();
  switch (code) {
    case Violation::kNotInstalled:
      return legalNamed ? u"在您的计算机上未检测到任何支持的防病毒软件!"
                          u"请安装指定的防病毒软件并启用自动防护,支持的防病毒软件列表:" +
                              policy.legalAvNames
                        : u"在您的计算机上未检测到任何防病毒软件!";
    case Violation::kNotEnabled:
      return legalNamed ? u"您未开启支持的防病毒软件自动防护!请安装指定的防病毒软件并启用自动防护,"
                          u"支持的防病毒软件列表:" +
                              policy.legalAvNames
                        : u"您未开启防病毒软件自动防护功能!";
    case Violation::kOutOfDate:
      return u"您的防病毒软件病毒库已经过期,请及时更新";
    case Violation::kFirewallOff:
      return u"您未开启防火墙";
    case Violation::kDetectFailed:
      return u"防病毒软件或防火墙检测失败!";
    case Violation::kNone:
      break;
  }
  return {};
}

// The reason sent with a violation report.
const char16_t* ViolationReason(Violation code) {
  switch (code) {
    case Violation::kNotInstalled:
      return u"未安装指定防病毒软件";
    case Violation::kNotEnabled:
      return u"未启用指定防病毒软件自动防护功能";
    case Violation::kOutOfDate:
      return u"防病毒软件病毒库过期";
    case Violation::kFirewallOff:
      return u"未启用防火墙";
    case Violation::kDetectFailed:
      return u"防病毒软件或防火墙检测失败!";
    case Violation::kNone:
      break;
  }
  return u"";
}

// The deployment's genuineness key of the user-key record, when it has set one.
std::optional<uint32_t> UserKeyGenuineness() {
  RegKey reg;
  if (reg.Open(platform::kHkeyLocalMachine, kCorvaleKeyPath, platform::kKeyRead) !=
      platform::WinError(platform::kErrorSuccess))
    return std::nullopt;
  uint32_t key = 0;
  if (reg.QueryDWORDValue(CQENBase::kUserKeyValue, &key) !=
      platform::WinError(platform::kErrorSuccess))
    return std::nullopt;
  return key;
}

}  // namespace

CQENBase::CQENBase() = default;

CQENBase::~CQENBase() {
  if (initialized) DebugPrint(u"看到了不用激动,这个不是问题!QEN");
  DropQueryConnections();
  // userKey unmaps its view and closes its mapping as it goes, before the policy and the bases.
}

// The connections belong to the apartment of the thread that opened them, which need not be
// the caller's, and at unload the loader lock is held: they are forgotten, not released.
void CQENBase::DropQueryConnections() { query.DropConnections(); }

void CQENBase::GetModuleVersion(ModuleVersion* version) {
  if (!version) {
    QEN_LOG(kLogError, u"GetModuleVersion offer null buffer!\n");
    return;
  }
  version->major = QEN_VERSION_MAJOR;
  version->minor = QEN_VERSION_MINOR;
  version->build = QEN_VERSION_BUILD;
  Format(version->description, std::size(version->description), u"%s%s%s",
         u"杀毒软件检测模块 (Built on ", u"" __DATE__, u")");
}

void CQENBase::OnInitilize() {
  if (IsServerEdition()) return;
  QEN_LOG(kLogInfo, u"Initialize QEN Module!\n");
  Lock cycle(cycleLock);  // the report date and the countdown are the running cycle's
  LoadLastReportDate();
  EnterApartment(CVL_LOG_SITE());
  initialized = 1;
  reportDelay = kReportDelayCycles;
}

void CQENBase::OnModuleExit() {
  QEN_LOG(kLogInfo, u"Begin To Exit!\n");
  // A running cycle is using the connections: the exit waits for its end. The cycle never
  // waits for the host's threads (its posts do not block), so the wait ends.
  Lock cycle(cycleLock);
  DropQueryConnections();
  initialized = 0;
  QEN_LOG(kLogInfo, u"Exit Completed!\n");
}

void CQENBase::OnOffLine() {
  if (offline != 0) return;
  QEN_LOG(kLogInfo, u"Offline\n");
  offline = 1;
}

void CQENBase::OnOnLine() {
  if (offline != 1) return;
  QEN_LOG(kLogInfo, u"Online\n");
  offline = 0;
  violationState =
      Violation::kNone;  // the first violation found afterwards is handled in full again
}

void CQENBase::OnReleaseControl(bool released) {
  if ((released ? 1u : 0u) == freeControl) return;
  if (released) {
    QEN_LOG(kLogInfo, u"Release Control!\n");
    freeControl = 1;
  } else {
    QEN_LOG(kLogInfo, u"Cancel Release Control!\n");
    freeControl = 0;
    violationState = Violation::kNone;
    NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  }
}

// 1427 asks on a host thread while the cycle on another may be replacing the text.
bool CQENBase::QueryViolateInfo(std::u16string* text) {
  Lock guard(violationLock);
  if (violationInfo.empty()) return false;
  *text = violationInfo;
  return true;
}

void CQENBase::EnterApartment(const LogSite& site) {
  const int32_t hr = platform::CoInitialize();
  if (hr != platform::kSOk && hr != platform::kSFalse)
    QEN_LOG_AT(site, kLogError, u"CoInitialize failed!hRet=%p\n", hr);
  // A new apartment: what the query kept under this thread's id is another's, and gone.
  if (hr == platform::kSOk) query.ForgetThreadConnections();
}

void CQENBase::SetViolationInfo(std::u16string text) {
  Lock guard(violationLock);
  violationInfo.swap(text);  // the old text is freed after the lock, in text's destructor
}

namespace {

// Lets go of the cycle's claim when the outermost TestRule of the cycle's thread returns.
struct CycleClaim {
  ~CycleClaim() {
    if (outermost) owner.store(0);
  }
  std::atomic<uint32_t>& owner;
  bool outermost;
};

}  // namespace

void CQENBase::TestRule() {
  // The cycle's own thread comes back here for the repeated cycle after a repair; any other
  // thread would run a second cycle over the same query and policy, which the host must not do.
  const uint32_t self = platform::GetCurrentThreadId();
  uint32_t running = 0;
  if (!cycleThread.compare_exchange_strong(running, self) && running != self) {
    QEN_LOG(kLogError, u"Another test cycle is running on thread %u, Ignore TestRule!\n", running);
    return;
  }
  const CycleClaim claim{cycleThread, running == 0};
  Lock cycle(cycleLock);  // re-entrant for the repeated cycle

  SetViolationInfo({});
  if (!initialized) {
    QEN_LOG(kLogError, u"UnInitialzed Or Module has already exited!\n");
    return;
  }
  if (!policy.policyLoaded || (!policy.legalAvCrcs.empty() && !policy.avListLoaded)) {
    QEN_LOG(kLogDetail, u"No rule or Corvale Disabled!\n");
    return;
  }
  if (!policy.ScanEnable && !policy.StatEnable) {
    QEN_LOG(kLogInfo, u"AV Detect is not enabled!\n");
    return;
  }
  if (offline) {
    QEN_LOG(kLogInfo, u"Offline ,Ignore TestRule!\n");
    return;
  }
  EnterApartment(CVL_LOG_SITE());
  if (!query.IsOpened() && query.Open() != 0) QEN_LOG(kLogError, u"Open QenQuery Failed!\n");
  OnTestRule();
}

void CQENBase::OnTestRule() {
  if (freeControl) QEN_LOG(kLogInfo, u"Now In Free Control State!\n");
  const LogSite site = CVL_LOG_SITE();
  const bool detectFailed = DetectStep();
  if (RepairStep(site, detectFailed)) return;
  ReportStep(site);
  VerdictStep(site);
}

bool CQENBase::DetectStep() {
  bool detectFailed = false;
  if (policy.cvl_qen_scan_if_installed_and_started || policy.cvl_qen_scan_if_out_of_date ||
      policy.StatEnable) {
    query.SetDetectUpToDateOnly(policy.cvl_qen_scan_if_installed_and_started == 0);
    query.RefreshAntiVirusProduct(legalKeywords);
    if (query.IsAntiVirusWareInstalled() == Answer::kFailed) detectFailed = true;
  }
  if (policy.ScanEnable && policy.cvl_qen_scan_if_fw_installed_and_started &&
      query.CheckFirewall() == Answer::kFailed)
    detectFailed = true;
  return detectFailed;
}

bool CQENBase::RepairStep(const LogSite& site, bool detectFailed) {
  if (!detectFailed || policy.enable_service_repair != 1) return false;
  const uint32_t now = platform::GetTickCount();
  const uint32_t since = now - lastRepairTick;
  if (lastRepairTick != 0 && since <= kRepairIntervalMs) {
    QEN_LOG_AT(site, kLogDetail, u"Detect Failed!Next Repair will be executed in %u minutes\n",
               60 - since / 60000);
    return false;
  }
  lastRepairTick = now;
  if (!repairList.RepairServices()) {
    QEN_LOG_AT(site, kLogInfo, u"Try to Repair Services failed!errno=%u\n",
               platform::GetLastError());
    return false;
  }
  QEN_LOG_AT(site, kLogInfo, u"Try to Repair Services and detect again!\n");
  platform::Sleep(kRepairPauseMs);
  query.Disconnect();
  TestRule();
  return true;
}

void CQENBase::ReportStep(const LogSite& site) {
  if (!policy.StatEnable) return;
  const DateValue today = DateValue::Now();
  if (today.IsSameDay(lastReportDate) || !today.IsValid() || today.GetHour() == 0) return;
  if (reportDelay != 0) {
    QEN_LOG_AT(site, kLogDetail, u"Report Delay=%u!\n", reportDelay.load());
    --reportDelay;
    return;
  }
  QEN_LOG_AT(site, kLogDetail, u"Report Delay=0,Report Now!\n");
  reportDelay = kReportDelayCycles;
  std::optional<AvStatus> status;
  switch (query.IsAntiVirusWareInstalled()) {
    case Answer::kFailed:
      QEN_LOG_AT(site, kLogInfo, u"IsAntiVirusWareInstalled Failed,Will Not Report To Server!\n");
      break;
    case Answer::kNo:
      status = AvStatus::kNotInstalled;
      break;
    case Answer::kYes:
      switch (query.IsAntiVirusUpToDate()) {
        case Answer::kFailed:
          QEN_LOG_AT(site, kLogInfo, u"IsAntiVirusUpToDate Failed,Will Not Report To Server!\n");
          break;
        case Answer::kNo:
          status = AvStatus::kOutOfDate;
          break;
        case Answer::kYes:
          status = AvStatus::kUpToDate;
          break;
      }
      break;
  }
  // Only once the record was handed over: a cycle cut short or a refused post reports again.
  if (status && ReportAVToServer(*status)) {
    lastReportDate = today;
    SaveLastReportDate();
  }
}

void CQENBase::VerdictStep(const LogSite& site) {
  const bool failedIsViolation = policy.cvl_qen_handle_failed_as_uninstalled != 0;
  if (policy.cvl_qen_scan_if_installed_and_started) {
    const Answer installed = query.IsAntiVirusWareInstalled();
    if (installed == Answer::kNo) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:AntiVirus Software Not Installed!\n");
      return OnViolation(Violation::kNotInstalled);
    }
    if (installed == Answer::kFailed && failedIsViolation) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:AntiVirus Detect Failed!\n");
      return OnViolation(Violation::kDetectFailed);
    }
    const Answer active = query.IsAntiVirusWareActive();
    if (active == Answer::kNo) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:AntiVirus Software is not enabled!\n");
      return OnViolation(Violation::kNotEnabled);
    }
    if (active == Answer::kFailed && failedIsViolation) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:AntiVirus Detect Failed!\n");
      return OnViolation(Violation::kDetectFailed);
    }
  }
  if (policy.cvl_qen_scan_if_out_of_date) {
    const Answer upToDate = query.IsAntiVirusUpToDate();
    if (upToDate == Answer::kNo) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:AntiVirus Software Is Out of date!\n");
      return OnViolation(query.IsAntiVirusWareInstalled() == Answer::kNo ? Violation::kNotInstalled
                                                                         : Violation::kOutOfDate);
    }
    if (upToDate == Answer::kFailed && failedIsViolation) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:AntiVirus Detect Failed!\n");
      return OnViolation(Violation::kDetectFailed);
    }
  }
  if (policy.cvl_qen_scan_if_fw_installed_and_started) {
    const Answer firewall = query.CheckFirewall();
    if (firewall == Answer::kNo) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:Firewall is not enabled!\n");
      return OnViolation(Violation::kFirewallOff);
    }
    if (firewall == Answer::kFailed) {
      QEN_LOG_AT(site, kLogInfo, u"Detect Result:Firewall Detect Failed!\n");
      return OnViolation(Violation::kDetectFailed);
    }
  }

  NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  // After the post: a cycle cut short before it leaves the violation in force.
  violationState = Violation::kNone;
  QEN_LOG_AT(site, kLogInfo, u"End Test Rule, No Violation!\n");
}

void CQENBase::OnViolation(Violation code) {
  const std::u16string text = ViolationText(code, policy);
  QEN_LOG(kLogDetail, u"SetViolationInfo:%s\n", text);
  SetViolationInfo(text);
  const bool changed = code != violationState;
  const uint32_t refusedBefore = RefusedPosts();

  if (policy.cvl_qen_client_prompt_enable && changed) {
    ReportViolate(kActionNotify, code);
    if (!freeControl) {
      const std::u16string& title = policy.titleText.empty() ? kDefaultTitle : policy.titleText;
      const std::u16string& content = policy.contentText.empty() ? text : policy.contentText;
      ShowClientDlg(title.c_str(), content.c_str(), policy.webLinkUrl.c_str());
      QEN_LOG(kLogDetail, u"Show Client Notification %s:%s:%s\n", title, content,
              policy.webLinkUrl);
    }
  }
  if (!policy.remoteAppPath.empty() && changed) {
    ReportViolate(kActionRemoteApp, code);
    if (!freeControl) {
      RunRemoteApp(policy.remoteAppPath.c_str());
      QEN_LOG(kLogDetail, u"Run Remote App:%s\n", policy.remoteAppPath);
    }
  }

  switch (policy.cvl_qen_opr) {
    case kOprProhibit:
      if (!freeControl) {
        Prohibition(kCheckName, text.c_str());
        QEN_LOG(kLogDetail, u"Prohibition!\n");
      } else {
        QEN_LOG(kLogDetail, u"Prohibition but in free control state!Ignored!\n");
        NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
      }
      if (!changed) return;
      ReportViolate(kActionProhibit, code);
      break;
    case kOprIsolate:
      if (!freeControl) {
        Separate(kCheckName, policy.cvl_qen_opr_quarantine_crc);
        QEN_LOG(kLogDetail, u"Isolate :%u!\n", policy.cvl_qen_opr_quarantine_crc);
      } else {
        QEN_LOG(kLogDetail, u"Separate but in free control state!Ignored!\n");
        NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
      }
      if (!changed) return;
      ReportViolate(kActionIsolate, code);
      break;
    default:
      if (!policy.cvl_qen_client_prompt_enable && policy.remoteAppPath.empty() && changed)
        ReportViolate(kActionReportOnly, code);
      NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
      QEN_LOG(kLogDetail, u"Violation And Report Only!\n");
      break;
  }
  // Last, after every request it stands for: a cycle cut short, or one whose posts the host's
  // thread did not take, repeats them.
  if (changed && RefusedPosts() == refusedBefore) {
    violationState = code;
    QEN_LOG(kLogDetail, u"Violation State Changed!\n");
  }
}

void CQENBase::ReportViolate(uint32_t action, Violation code) {
  const char16_t* reason = ViolationReason(code);
  CorvaleModule::ReportViolate(kCheckName, reason, static_cast<int32_t>(action));
  QEN_LOG(kLogDetail, u"Report Violation:%s:%s:R_QEN:%u\n", kCheckName, reason, action);
}

bool CQENBase::ReportAVToServer(AvStatus status) {
  if (const auto words = userKey.Words()) {
    const std::optional<uint32_t> key = UserKeyGenuineness();
    if (key && CLumoBase::IsGenuineAndFresh(*words, platform::GetTickCount(), *key)) {
      QEN_LOG(kLogInfo, u"I'm LUMO VIP");
      return true;
    }
  }
  const StatusRecord record = PackStatusRecord(status, query.GetAntiVirusProductNames());
  const int32_t posted = Report2Rook(record.data());
  QEN_LOG(kLogDetail, u"Report %u Bytes AVStatus To Sever,Status=%u!\n",
          static_cast<uint32_t>(record.size()), static_cast<uint32_t>(status));
  return posted == 0;
}

void CQENBase::OnReadRule(const RuleFileEntry* entries, uint32_t count) {
  if (!initialized) {
    QEN_LOG(kLogError, u"UnInitialzed Or Module has already exited!\n");
    return;
  }
  Lock cycle(cycleLock);  // the running cycle reads the policy and the repair list
  policy.ClearMainPolicy();
  policy.ClearSupportedAvList();
  NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  // A null array holds no entries, whatever count says.
  if (count != 0 && !entries)
    QEN_LOG(kLogError, u"ReadRule offer null entries, count = %u!\n", count);
  if (count == 0 || !entries) {
    QEN_LOG(kLogInfo, u"Corvale Disabled!\n");
    return;
  }

  // The last of each name; a recognised name is never empty, so an empty path is none.
  std::u16string mainPath;
  std::u16string latentPath;
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<std::u16string_view> entryPath = EntryPath(entries[i]);
    // An entry without its terminator reads as the empty path.
    if (!entryPath) QEN_LOG(kLogError, u"Rule file entry %u has no terminator!\n", i);
    const std::u16string path(entryPath.value_or(std::u16string_view()));
    RuleFilePath parts;
    std::u16string fileName;
    PolicyFileRole role = PolicyFileRole::kUnknown;
    // A path whose parts do not fit their room has no file name and is no policy file.
    if (SplitRuleFilePath(path, &parts)) {
      fileName =
          TrimPolicyFileName(std::u16string(parts.baseName) + std::u16string(parts.extension));
      role = PolicyFileRoleOf(fileName);
    } else {
      QEN_LOG(kLogError, u"Rule file path has a part too long:%s!\n", path);
    }
    switch (role) {
      case PolicyFileRole::kMainPolicy:
        QEN_LOG(kLogInfo, u"Parse Main Policy Config:%s\n", fileName);
        mainPath = path;
        break;
      case PolicyFileRole::kAvList:
        QEN_LOG(kLogInfo, u"Parse Supported AvList Config:%s\n", fileName);
        if (!policy.ParseSupportedAVListFile(path.c_str(), false))
          QEN_LOG(kLogError, u"Parse Supported AvList Config failed!errno=%u\n",
                  platform::GetLastError());
        break;
      case PolicyFileRole::kCustomAvList:
        QEN_LOG(kLogInfo, u"Parse Supported Custom AvList Config:%s\n", fileName);
        if (!policy.ParseSupportedAVListFile(path.c_str(), true))
          QEN_LOG(kLogError, u"Parse Supported Custom AvList Config failed!errno=%u\n",
                  platform::GetLastError());
        break;
      case PolicyFileRole::kLatentRules:
        QEN_LOG(kLogInfo, u"Parse Latent Rules:%s\n", path);
        latentPath = path;
        break;
      case PolicyFileRole::kUnknown:
        QEN_LOG(kLogDetail, u"Unknown Config file:%s(%s)!Ignored!\n", fileName, path);
        break;
    }
  }

  if (mainPath.empty()) {
    QEN_LOG(kLogError, u"Can't Find Main Policy File!\n");
    return;
  }
  // ParseFile takes an empty latent path as none.
  if (!policy.ParseFile(mainPath.c_str(), latentPath.c_str())) {
    QEN_LOG(kLogError, u"Parse Qen Policy failed!errno=%u\n", platform::GetLastError());
    return;
  }
  if (!policy.GenerateSupportedAvKeywordSet()) {
    QEN_LOG(kLogError,
            u"GenerateSupportedAvKeywordSet failed!Check rookgroup.ini and avlist.ini!\n");
    policy.policyLoaded = 0;
    policy.avListLoaded = 0;
    return;
  }

  legalKeywords = CKeywordMatcher(policy.supportedAvKeywordSet);
  // The matcher holds the keywords: a cycle reads only the names joined, so the products, the
  // largest part of a load, are not kept until the next one.
  policy.ReleaseSupportedAvList();
  repairList.Clear();
  if (policy.enable_service_repair == 1) repairList.AddServices(policy.repairServices);
  violationState = Violation::kNone;  // a violation found by the next cycle is handled in full
  if (!policy.ScanEnable && !policy.StatEnable) return;

  CSecurityCenterService securityCenter;
  if (!securityCenter.Open()) {
    QEN_LOG(kLogError, u"Can't Open Security Center Service for repair!errno=%u\n",
            platform::GetLastError());
  } else if (securityCenter.CheckIfNeedRepair()) {
    QEN_LOG(kLogInfo, u"Try Repair Security Center Service!\n");
    securityCenter.TryRepair();
  }
}

void CQENBase::LoadLastReportDate() {
  lastReportDate = DateValue();
  RegKey reg;
  // Reading needs no more: a host that may not write the key still gets its date.
  platform::WinError error =
      reg.Open(platform::kHkeyLocalMachine, kCorvaleKeyPath, platform::kKeyRead);
  if (error != platform::WinError(platform::kErrorSuccess)) {
    QEN_LOG(kLogError, u"reg.Open failed!errno=%u\n", error.Value());
    return;
  }
  std::array<uint8_t, 8> bytes;
  error = reg.QueryQWORDValue(kReportDateValue, &bytes);
  if (error != platform::WinError(platform::kErrorSuccess)) {
    QEN_LOG(kLogError, u"reg.QueryQWORDValue failed!errno=%u\n", error.Value());
    return;
  }
  lastReportDate = DateValue::FromBytes(bytes);
  QEN_LOG(kLogDetail, u"Load last report date:%04u-%02u-%02u\n", lastReportDate.GetYear(),
          lastReportDate.GetMonth(), lastReportDate.GetDay());
}

void CQENBase::SaveLastReportDate() {
  RegKey reg;
  platform::WinError error =
      reg.Open(platform::kHkeyLocalMachine, kCorvaleKeyPath, kCorvaleKeyAccess);
  if (error == platform::WinError(platform::kErrorFileNotFound))
    error = reg.Create(platform::kHkeyLocalMachine, kCorvaleKeyPath, kCorvaleKeyAccess,
                       kCorvaleKeyDescriptor);
  if (error != platform::WinError(platform::kErrorSuccess)) {
    QEN_LOG(kLogError, u"reg.Open failed!errno=%u\n", error.Value());
    return;
  }
  error = reg.SetQWORDValue(kReportDateValue, lastReportDate.GetBytes());
  if (error != platform::WinError(platform::kErrorSuccess)) {
    QEN_LOG(kLogError, u"reg.SetQWORDValue failed!errno=%u\n", error.Value());
    return;
  }
  QEN_LOG(kLogDetail, u"Save last report date:%04u-%02u-%02u\n", lastReportDate.GetYear(),
          lastReportDate.GetMonth(), lastReportDate.GetDay());
}
