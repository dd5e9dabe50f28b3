#include "engine/QENBase.h"

#include "common/CorvaleLog.h"
#include "common/Format.h"
#include "module/ServerEdition.h"

using namespace corvalelib;

CQENBase::CQENBase() = default;
CQENBase::~CQENBase() = default;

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
  initialized = 1;
  reportDelay = kReportDelayCycles;
}

void CQENBase::OnModuleExit() {
  QEN_LOG(kLogInfo, u"Begin To Exit!\n");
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

void CQENBase::OnReadRule(const RuleFileEntry*, uint32_t) {
  if (!initialized) {
    QEN_LOG(kLogError, u"UnInitialzed Or Module has already exited!\n");
    return;
  }
}
