#include "dll/QENApp.h"

#include <clocale>
#include <exception>
#include <string>

#include "QEN.h"
#include "common/Exception.h"
#include "common/log/CorvaleLog.h"
#include "common/text/TextConvert.h"
#include "dll/LibraryImage.h"
#include "module/ServerEdition.h"
#include "platform/CodePage.h"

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

// The narrow texts of an exception besides its message (library name, source file) are code
// page 936 like the message, so a non-ASCII source path reads as it was written.
std::u16string ExceptionText(const std::string& text) {
  return corvalelib::CodePageToWide(platform::kCodePageChineseSimplified, text);
}

// Taken after the conversion: a trail byte of a code-page-936 character may be 0x5C, a
// backslash in bytes.
std::u16string BaseName(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Logs what stopped at the boundary, under the export's own name. Everything it needs is
// built inside its own try: a failure here (no memory, the log's lock) is swallowed.
void LogAtBoundary(const char16_t* name, std::exception_ptr stopped) noexcept {
  try {
    corvalelib::CommonLog* log = corvalelib::ModuleLog();
    if (!log) return;
    try {
      std::rethrow_exception(stopped);
    } catch (const corvalelib::CorvaleException& e) {
      log->PrintLine(kLogError, u"" __FILE__, name, __LINE__, u"%s [%s, %s:%d]",
                     corvalelib::MessageText(e), ExceptionText(e.GetLibraryName()),
                     BaseName(ExceptionText(e.SourceFile())), e.Line());
    } catch (const std::exception& e) {
      log->PrintLine(kLogError, u"" __FILE__, name, __LINE__, u"%s", ExceptionText(e.what()));
    } catch (...) {
      log->PrintLine(kLogError, u"" __FILE__, name, __LINE__, u"unknown exception");
    }
  } catch (...) {
  }
}

// Runs an export's body against the module object, the server-edition test included. No
// exception may unwind into a host built by another compiler: each is logged and the export
// gives its defined result.
template <class Result, class Body>
Result AtBoundary(const char16_t* name, Result failed, Body&& body) noexcept {
  try {
    LibraryImage* image = LibraryImage::Current();
    if (!image) return failed;
    return body(image->App().Module());
  } catch (...) {
    LogAtBoundary(name, std::current_exception());
  }
  return failed;
}

template <class Body>
void AtBoundary(const char16_t* name, Body&& body) noexcept {
  AtBoundary(name, 0, [&](CQENBase& module) {
    body(module);
    return 0;
  });
}

}  // namespace

extern "C" {

void QEN_CALL ReadRule(const RuleFileEntry* entries, uint32_t count) noexcept {
  AtBoundary(u"ReadRule", [&](CQENBase& module) {
    if (!IsServerEdition()) module.ReadRule(entries, count);
  });
}

void QEN_CALL NotifyModule(uint32_t id, uintptr_t a, uintptr_t b) noexcept {
  AtBoundary(u"NotifyModule", [&](CQENBase& module) {
    if (!IsServerEdition()) module.NotifyModule(id, a, b);
  });
}

void QEN_CALL GetModuleVersion(ModuleVersion* version) noexcept {
  AtBoundary(u"GetModuleVersion", [&](CQENBase& module) { module.GetModuleVersion(version); });
}

void QEN_CALL TestRule() noexcept {
  AtBoundary(u"TestRule", [&](CQENBase& module) {
    if (!IsServerEdition()) module.TestRule();
  });
}

void QEN_CALL SetReciveThreadID(uint32_t threadId) noexcept {
  AtBoundary(u"SetReciveThreadID", [&](CQENBase& module) { module.SetReciveThreadID(threadId); });
}

int32_t QEN_CALL GetModuleData(uint32_t number, void* buffer, uint32_t size,
                               uint32_t* length) noexcept {
  return AtBoundary(u"GetModuleData", -1, [&](CQENBase& module) {
    if (IsServerEdition()) {
      if (length) *length = 0;
      return 0;
    }
    return module.GetModuleData(number, buffer, size, length);
  });
}

int32_t QEN_CALL GetModuleDataFromFile(uint32_t number, void* buffer, uint32_t size,
                                       uint32_t* length) noexcept {
  return AtBoundary(u"GetModuleDataFromFile", -1, [&](CQENBase& module) {
    if (IsServerEdition() && length) *length = 0;
    return module.GetModuleDataFromFile(number, buffer, size, length);
  });
}

}  // extern "C"
