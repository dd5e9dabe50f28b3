// The module-wide log: level filter, a fixed line prefix, fixed buffers, and the current sink.
//
//   CVL_LOG(kLogError, u"msgid = %u was not found!", number);   // common library: Print
//   QEN_LOG(kLogInfo, u"QenMod Stopped!\n");                    // module classes: PrintLine
//   QEN_LOG_AT(site, kLogError, u"Read %s failed!\n", name);    // for a caller, at its site
//
// Each passes the site where it is written (or the one given), and checks the format against
// its arguments at compile time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "common/Lock.h"
#include "common/log/LogConfig.h"
#include "common/log/LogProvider.h"
#include "common/log/LogSite.h"
#include "common/text/Format.h"
#include "platform/Types.h"

namespace corvalelib {

inline constexpr int32_t kLogNone = 0;
inline constexpr int32_t kLogCritical = 1;
inline constexpr int32_t kLogError = 2;
inline constexpr int32_t kLogInfo = 3;
inline constexpr int32_t kLogDetail = 4;
inline constexpr int32_t kLogTrace = 5;

inline constexpr int32_t kProviderFile = 1;
inline constexpr int32_t kProviderDebugger = 2;
inline constexpr int32_t kProviderWindow = 3;

class Log {
 public:
  static constexpr size_t kLineChars = 8192;
  static constexpr size_t kNarrowBytes = 1024;
  static constexpr size_t kSourceNameChars = 64;
  static constexpr size_t kExtensionChars = 8;
  static constexpr uint32_t kLockTimeoutMs = 15000;

  explicit Log(LogConfig* config);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // 0 when the level is filtered out, -1 when no usable sink is left (or the log's lock was
  // not had in time: the line is dropped and counted), else the sink's Write result.
  virtual int32_t Print(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                        const char16_t* format, FormatArgs args);
  // As Print, with trailing CR and LF removed from the line.
  virtual int32_t PrintLine(int32_t level, const char16_t* file, const char16_t* function,
                            int32_t line, const char16_t* format, FormatArgs args);
  // As Print, with a narrow format in the ANSI code page.
  virtual int32_t PrintAnsi(int32_t level, const char16_t* file, const char16_t* function,
                            int32_t line, const char* format, FormatArgs args);
  virtual int32_t Reserved();
  // Takes the sink: 0 when registered, -1 (and the sink destroyed) when refused.
  virtual int32_t AddProvider(std::unique_ptr<LogProvider> provider, const char16_t* name);
  virtual int32_t FormatPrefix(int32_t level, const char16_t* function, int32_t line);
  virtual bool IsLevelEnabled(int32_t level);
  virtual ~Log();

  template <class... Args>
  int32_t Print(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                WideFormat<Args...> format, const Args&... args) {
    const FormatArg packed[] = {MakeFormatArg(args)..., FormatArg{}};
    return Print(level, file, function, line, format.get(), FormatArgs(packed, sizeof...(Args)));
  }
  template <class... Args>
  int32_t PrintLine(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                    WideFormat<Args...> format, const Args&... args) {
    const FormatArg packed[] = {MakeFormatArg(args)..., FormatArg{}};
    return PrintLine(level, file, function, line, format.get(),
                     FormatArgs(packed, sizeof...(Args)));
  }
  template <class... Args>
  int32_t PrintAnsi(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                    NarrowFormat<Args...> format, const Args&... args) {
    const FormatArg packed[] = {MakeFormatArg(args)..., FormatArg{}};
    return PrintAnsi(level, file, function, line, format.get(),
                     FormatArgs(packed, sizeof...(Args)));
  }

  template <class... Args>
  int32_t Print(int32_t level, const LogSite& site, WideFormat<Args...> format,
                const Args&... args) {
    return Print(level, site.file, site.function, site.line, format, args...);
  }
  template <class... Args>
  int32_t PrintLine(int32_t level, const LogSite& site, WideFormat<Args...> format,
                    const Args&... args) {
    return PrintLine(level, site.file, site.function, site.line, format, args...);
  }
  template <class... Args>
  int32_t PrintAnsi(int32_t level, const LogSite& site, NarrowFormat<Args...> format,
                    const Args&... args) {
    return PrintAnsi(level, site.file, site.function, site.line, format, args...);
  }

  LogConfig* Config() const { return config; }
  // Lines dropped because the lock was not had within kLockTimeoutMs.
  uint32_t DroppedLines() const { return droppedLines.load(); }

 private:
  enum class Kind { kPrint, kPrintLine, kPrintAnsi };
  // A call whose level is enabled.
  int32_t Emit(Kind kind, int32_t level, const char16_t* file, const char16_t* function,
               int32_t line, const void* format, FormatArgs args);
  int32_t EmitLocked(Kind kind, int32_t level, const char16_t* file, const char16_t* function,
                     int32_t line, const void* format, FormatArgs args);
  void SplitSourceName(const char16_t* file);
  int32_t MeasureLine(size_t known) const;
  int32_t WriteLine(int32_t length);
  void NoteMissingArchivePassword();

  LogConfig* config;
  std::map<int32_t, std::unique_ptr<LogProvider>> providers;
  WinMutex lock;
  // Shared by all calls; touched only while `lock` is held.
  char narrowBuffer[kNarrowBytes] = {};
  char16_t lineBuffer[kLineChars] = {};
  // The parts of the current line's source file name that its prefix shows: the name's and the
  // extension's, in the caller's text.
  std::u16string_view sourceName;
  std::u16string_view extension;
  std::atomic<uint32_t> droppedLines{0};
  std::atomic<bool> archivePasswordNoted{false};
};

class CommonLog : public Log {
 public:
  using Log::Log;
};

// Sets the level, the file sink and "QEN.log", and registers the three sinks.
void SetupLogging(Log& log);

// The log of the loaded library image; null while none is loaded.
CommonLog* ModuleLog();
void InstallModuleLog(CommonLog* log);

// A failed call of an operation, logged for it at its site as "<call> failed!errno:<hr>" at the
// error level; hr is handed back, so that the caller decides what the failure means.
platform::HResult LogIfFailed(const LogSite& site, platform::HResult hr, const char16_t* call);

}  // namespace corvalelib

#define CVL_LOG_AT_CALL_(method, site, level, ...)                    \
  do {                                                                \
    if (::corvalelib::CommonLog* cvlLog_ = ::corvalelib::ModuleLog()) \
      cvlLog_->method(level, site, __VA_ARGS__);                      \
  } while (0)

#define CVL_LOG(level, ...) CVL_LOG_AT_CALL_(Print, CVL_LOG_SITE(), level, __VA_ARGS__)
#define QEN_LOG(level, ...) CVL_LOG_AT_CALL_(PrintLine, CVL_LOG_SITE(), level, __VA_ARGS__)
// As CVL_LOG and QEN_LOG, at a site the caller captured with CVL_LOG_SITE().
#define CVL_LOG_AT(site, level, ...) CVL_LOG_AT_CALL_(Print, site, level, __VA_ARGS__)
#define QEN_LOG_AT(site, level, ...) CVL_LOG_AT_CALL_(PrintLine, site, level, __VA_ARGS__)
