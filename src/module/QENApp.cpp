#include "module/QENApp.h"

#include <clocale>
#include <exception>
#include <string>

#include "common/CorvaleLog.h"
#include "common/Exception.h"
#include "module/Exports.h"
#include "module/LibraryImage.h"
#include "module/ServerEdition.h"

using corvalelib::kLogError;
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

namespace {

// ASCII text of an exception (library name, source file) as UTF-16.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Logs what stopped at the boundary, under the export's own name. Everything it needs is
// built inside its own try: a failure here (no memory, the log's lock) is swallowed.
void LogAtBoundary(const char16_t* name, std::exception_ptr stopped) {
  try {
    corvalelib::CommonLog* log = corvalelib::ModuleLog();
    if (!log) return;
    try {
      std::rethrow_exception(stopped);
    } catch (const corvalelib::CorvaleException& e) {
      log->PrintLine(kLogError, u"" __FILE__, name, __LINE__, u"%s [%s, %s:%d]",
                     corvalelib::MessageText(e), Widen(e.GetLibraryName()),
                     Widen(BaseName(e.SourceFile())), e.Line());
    } catch (const std::exception& e) {
      log->PrintLine(kLogError, u"" __FILE__, name, __LINE__, u"%s", Widen(e.what()));
    } catch (...) {
      log->PrintLine(kLogError, u"" __FILE__, name, __LINE__, u"unknown exception");
    }
  } catch (...) {
  }
}

// Runs an export's body against the module object. No exception may unwind into a host
// built by another compiler: each is logged and the export gives its defined result.
template <class Result, class Body>
Result AtBoundary(const char16_t* name, Result failed, Body&& body) {
  try {
    LibraryImage* image = LibraryImage::Current();
    if (!image) return failed;
    return body(image->App().Module());
  } catch (...) {
    LogAtBoundary(name, std::current_exception());
  }
  return failed;
}

}  // namespace

extern "C" {

void QEN_CDECL ReadRule(const RuleFileEntry* entries, uint32_t count) {
  if (IsServerEdition()) return;
  AtBoundary(u"ReadRule", 0, [&](CQENBase& module) {
    module.ReadRule(entries, count);
    return 0;
  });
}

void QEN_CDECL NotifyModule(uint32_t id, uintptr_t a, uintptr_t b) {
  if (IsServerEdition()) return;
  AtBoundary(u"NotifyModule", 0, [&](CQENBase& module) {
    module.NotifyModule(id, a, b);
    return 0;
  });
}

void QEN_CDECL GetModuleVersion(ModuleVersion* version) {
  AtBoundary(u"GetModuleVersion", 0, [&](CQENBase& module) {
    module.GetModuleVersion(version);
    return 0;
  });
}

void QEN_CDECL TestRule() {
  if (IsServerEdition()) return;
  AtBoundary(u"TestRule", 0, [&](CQENBase& module) {
    module.TestRule();
    return 0;
  });
}

void QEN_CDECL SetReciveThreadID(uint32_t threadId) {
  AtBoundary(u"SetReciveThreadID", 0, [&](CQENBase& module) {
    module.SetReciveThreadID(threadId);
    return 0;
  });
}

int32_t QEN_CDECL GetModuleData(uint32_t number, void* buffer, uint32_t size, uint32_t* length) {
  if (IsServerEdition()) {
    if (length) *length = 0;
    return 0;
  }
  return AtBoundary(u"GetModuleData", -1, [&](CQENBase& module) {
    return module.GetModuleData(number, buffer, size, length);
  });
}

int32_t QEN_CDECL GetModuleDataFromFile(uint32_t number, void* buffer, uint32_t size,
                                        uint32_t* length) {
  if (IsServerEdition() && length) *length = 0;
  return AtBoundary(u"GetModuleDataFromFile", -1, [&](CQENBase& module) {
    return module.GetModuleDataFromFile(number, buffer, size, length);
  });
}

}  // extern "C"
