#include "module/QENApp.h"

#include <clocale>

#include "common/CorvaleLog.h"
#include "module/ServerEdition.h"

using corvalelib::kLogInfo;

CWinAppBase::~CWinAppBase() = default;
bool CWinAppBase::InitInstance() { return true; }
int CWinAppBase::ExitInstance() { return 0; }

bool CQENApp::InitInstance() {
  CWinAppBase::InitInstance();
  if (corvalelib::CommonLog* log = corvalelib::ModuleLog()) corvalelib::SetupLogging(*log);
  if (IsServerEdition()) {
    QEN_LOG(kLogInfo, u"QenMod is not supported on windows server edition!\n");
    return true;
  }
  // The module's narrow texts are Simplified Chinese (code page 936).
  std::setlocale(LC_ALL, "chs");
  QEN_LOG(kLogInfo, u"QenMod Started!Build Date: %s %s\n", u"" __DATE__, u"" __TIME__);
  return true;
}

int CQENApp::ExitInstance() {
  if (!IsServerEdition()) QEN_LOG(kLogInfo, u"QenMod Stopped!\n");
  return CWinAppBase::ExitInstance();
}
