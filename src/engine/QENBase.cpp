#include "engine/QENBase.h"

#include <array>
#include <iterator>
#include <string_view>

#include "common/CorvaleLog.h"
#include "common/Format.h"
#include "common/RegKey.h"
#include "engine/RuleFilePath.h"
#include "module/ServerEdition.h"
#include "platform/Com.h"
#include "platform/Debug.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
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
  if (!version) return;
  version->major = 4;
  version->minor = 1;
  version->build = 0;
  Format(version->description, std::size(version->description), u"%s%s%s",
         u"杀毒软件检测模块 (Built on ", u"" __DATE__, u")");
}

void CQENBase::OnInitilize() {
  if (IsServerEdition()) return;
  QEN_LOG(kLogInfo, u"Initialize QEN Module!\n");
  LoadLastReportDate();
  const int32_t hr = platform::CoInitialize();
  if (hr != platform::kSOk && hr != platform::kSFalse)
    QEN_LOG(kLogError, u"CoInitialize failed!hRet=%p\n", hr);
  initialized = 1;
  reportDelay = kReportDelayCycles;
}

void CQENBase::OnModuleExit() {
  QEN_LOG(kLogInfo, u"Begin To Exit!\n");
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
  violationState = 0;  // the first violation found afterwards is handled in full again
}

void CQENBase::OnReleaseControl(bool released) {
  if ((released ? 1u : 0u) == freeControl) return;
  if (released) {
    QEN_LOG(kLogInfo, u"Release Control!\n");
    freeControl = 1;
  } else {
    QEN_LOG(kLogInfo, u"Cancel Release Control!\n");
    freeControl = 0;
    violationState = 0;
    NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  }
}

bool CQENBase::QueryViolateInfo(std::u16string* text) {
  if (violationInfo.empty()) return false;
  *text = violationInfo;
  return true;
}

void CQENBase::TestRule() {
  violationInfo.clear();
  if (!initialized) {
    QEN_LOG(kLogError, u"UnInitialzed Or Module has already exited!\n");
    return;
  }
}

void CQENBase::OnReadRule(const RuleFileEntry* entries, uint32_t count) {
  if (!initialized) {
    QEN_LOG(kLogError, u"UnInitialzed Or Module has already exited!\n");
    return;
  }
  policy.ClearMainPolicy();
  policy.ClearSupportedAvList();
  NotifyCorvale(kMessageEnforcement, kCommandNoEnforcement, nullptr, 0);
  // A null array holds no entries, whatever count says.
  if (count == 0 || !entries) {
    QEN_LOG(kLogInfo, u"Corvale Disabled!\n");
    return;
  }

  std::u16string mainPath;
  std::u16string latentPath;
  bool haveMain = false;
  bool haveLatent = false;
  for (uint32_t i = 0; i < count; ++i) {
    const std::u16string path(EntryPath(entries[i]));
    RuleFilePath parts;
    std::u16string fileName;
    PolicyFileRole role = PolicyFileRole::kUnknown;
    // A path whose parts do not fit their room has no file name and is no policy file.
    if (SplitRuleFilePath(path, &parts)) {
      fileName =
          TrimPolicyFileName(std::u16string(parts.baseName) + std::u16string(parts.extension));
      role = PolicyFileRoleOf(fileName);
    }
    switch (role) {
      case PolicyFileRole::kMainPolicy:
        QEN_LOG(kLogInfo, u"Parse Main Policy Config:%s\n", fileName);
        mainPath = path;
        haveMain = true;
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
        haveLatent = true;
        break;
      case PolicyFileRole::kUnknown:
        QEN_LOG(kLogDetail, u"Unknown Config file:%s(%s)!Ignored!\n", fileName, path);
        break;
    }
  }

  if (!haveMain) {
    QEN_LOG(kLogError, u"Can't Find Main Policy File!\n");
    return;
  }
  if (!policy.ParseFile(mainPath.c_str(), haveLatent ? latentPath.c_str() : nullptr)) {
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

  repairList.Clear();
  if (policy.enable_service_repair == 1) repairList.AddServices(policy.repairServices);
  violationState = 0;  // a violation found by the next cycle is handled in full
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
  uint32_t error = reg.Open(platform::kHkeyLocalMachine, kCorvaleKeyPath, platform::kKeyRead);
  if (error != platform::kErrorSuccess) {
    QEN_LOG(kLogError, u"reg.Open failed!errno=%u\n", error);
    return;
  }
  std::array<uint8_t, 8> bytes;
  error = reg.QueryQWORDValue(kReportDateValue, &bytes);
  if (error != platform::kErrorSuccess) {
    QEN_LOG(kLogError, u"reg.QueryQWORDValue failed!errno=%u\n", error);
    return;
  }
  lastReportDate = DateValue::FromBytes(bytes);
  QEN_LOG(kLogDetail, u"Load last report date:%04u-%02u-%02u\n", lastReportDate.GetYear(),
          lastReportDate.GetMonth(), lastReportDate.GetDay());
}

void CQENBase::SaveLastReportDate() {
  RegKey reg;
  uint32_t error = reg.Open(platform::kHkeyLocalMachine, kCorvaleKeyPath, kCorvaleKeyAccess);
  if (error == platform::kErrorFileNotFound)
    error = reg.Create(platform::kHkeyLocalMachine, kCorvaleKeyPath, kCorvaleKeyAccess);
  if (error != platform::kErrorSuccess) {
    QEN_LOG(kLogError, u"reg.Open failed!errno=%u\n", error);
    return;
  }
  error = reg.SetQWORDValue(kReportDateValue, lastReportDate.GetBytes());
  if (error != platform::kErrorSuccess) {
    QEN_LOG(kLogError, u"reg.SetQWORDValue failed!errno=%u\n", error);
    return;
  }
  QEN_LOG(kLogDetail, u"Save last report date:%04u-%02u-%02u\n", lastReportDate.GetYear(),
          lastReportDate.GetMonth(), lastReportDate.GetDay());
}
