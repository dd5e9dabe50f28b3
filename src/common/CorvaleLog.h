// The module-wide log: level filter, a fixed line prefix, fixed buffers, and the current sink.
//
//   CVL_LOG(kLogError, u"msgid = %u was not found!", number);   // common library: Print
//   QEN_LOG(kLogInfo, u"QenMod Stopped!\n");                    // module classes: PrintLine
//
// Both pass the source file and the qualified name of the calling function, and check the
// format against its arguments at compile time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "common/Format.h"
#include "common/Lock.h"
#include "common/LogConfig.h"
#include "common/LogProvider.h"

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
  char16_t sourceName[kSourceNameChars] = {};
  char16_t extension[kExtensionChars] = {};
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

namespace log_detail {

// The qualified function name out of __PRETTY_FUNCTION__ ("virtual int32_t
// corvalelib::ModuleBase::NotifyCorvale(uint32_t, ...)" gives "corvalelib::ModuleBase::
// NotifyCorvale"), made wide at compile time.
template <size_t N>
consteval std::array<char16_t, N> QualifiedName(const char (&pretty)[N]) {
  std::array<char16_t, N> out{};
  size_t open = N - 1;
  int depth = 0;
  for (size_t i = 0; i + 1 < N; ++i) {
    const char c = pretty[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  size_t start = 0;
  depth = 0;
  for (size_t i = open; i > 0; --i) {
    const char c = pretty[i - 1];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if (c == ' ' && depth == 0) {
      start = i;
      break;
    }
  }
  size_t k = 0;
  for (size_t i = start; i < open; ++i) out[k++] = static_cast<char16_t>(pretty[i]);
  return out;
}

}  // namespace log_detail
}  // namespace corvalelib

#define CVL_LOG_CALL_(method, level, ...)                                               \
  do {                                                                                  \
    if (::corvalelib::CommonLog* cvlLog_ = ::corvalelib::ModuleLog()) {                 \
      static constexpr auto cvlFunction_ =                                              \
          ::corvalelib::log_detail::QualifiedName(__PRETTY_FUNCTION__);                 \
      cvlLog_->method(level, u"" __FILE__, cvlFunction_.data(), __LINE__, __VA_ARGS__); \
    }                                                                                   \
  } while (0)

#define CVL_LOG(level, ...) CVL_LOG_CALL_(Print, level, __VA_ARGS__)
#define QEN_LOG(level, ...) CVL_LOG_CALL_(PrintLine, level, __VA_ARGS__)
