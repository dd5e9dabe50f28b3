/*
 * Turns each log call into one prefixed text line and hands it to the sink that the configuration
 * currently selects. The three print methods differ only in the kind they pass to Emit, which
 * filters by level, takes the lock, builds prefix and message in the shared line buffer and passes
 * the result to WriteLine. The source name, narrow and line buffers are reused by every call, so
 * the steps from SplitSourceName to WriteLine must stay under one lock. SetupLogging registers the
 * sinks, and InstallModuleLog publishes a log for the logging macros.
 */
#include "common/CorvaleLog.h"

#include "common/ExternalWindowLogProvider.h"
#include "common/FileLogProver.h"
#include "common/VSDebugLogProvider.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Thread.h"

namespace corvalelib {

namespace {

// Indexed by level, so the order must follow kLogNone to kLogTrace; a new level needs its own
// entry here.
constexpr const char16_t* kTags[] = {u"N", u"C", u"E", u"I", u"D", u"R"};
constexpr char16_t kFallbackNotice[] = u"无法打开指定的设备，日志写入文件中";

// Not owned: installing another log does not delete the previous one.
std::atomic<CommonLog*> moduleLog{nullptr};

// Copies at most capacity - 1 characters and terminates.
void CopyCut(char16_t* target, size_t capacity, const char16_t* begin, const char16_t* end) {
  // The terminator is written unconditionally, so capacity must be at least 1.
  size_t n = 0;
  for (const char16_t* p = begin; p < end && n + 1 < capacity; ++p) target[n++] = *p;
  target[n] = 0;
}

}  // namespace

Log::Log(LogConfig* config) : config(config) {}
Log::~Log() = default;

// Lower numbers are more severe: a configured level of 4 passes 0 to 4 and drops 5.
bool Log::IsLevelEnabled(int32_t level) { return level <= config->Level(); }

int32_t Log::Reserved() { return 0; }

int32_t Log::AddProvider(std::unique_ptr<LogProvider> provider, const char16_t* name) {
  if (!provider || !name || !*name) return -1;
  const int32_t id = config->RegisterProvider(name);
  if (id == -1 || providers.count(id)) return -1;
  // Kept because provider is empty once it has been moved into the map.
  LogProvider* sink = provider.get();
  providers.emplace(id, std::move(provider));
  sink->Initialize(config);
  return 0;
}

// The source file's name and extension, without drive and directories.
void Log::SplitSourceName(const char16_t* file) {
  const char16_t* end = file;
  while (*end) ++end;
  const char16_t* name = file;
  for (const char16_t* p = file; p < end; ++p)
    if (*p == u'\\' || *p == u'/' || (p == file + 1 && *p == u':')) name = p + 1;
  // With no dot in the name this stays at the end and the extension is empty.
  const char16_t* dot = end;
  for (const char16_t* p = name; p < end; ++p)
    if (*p == u'.') dot = p;
  CopyCut(sourceName, kSourceNameChars, name, dot);
  CopyCut(extension, kExtensionChars, dot, end);
  size_t length = std::char_traits<char16_t>::length(sourceName);
  // The joined name is cut at 63 characters: a 60-character name followed by ".cpp" keeps only
  // ".cp".
  for (const char16_t* p = extension; *p && length + 1 < kSourceNameChars; ++p)
    sourceName[length++] = *p;
  sourceName[length] = 0;
}

// Needs sourceName filled by SplitSourceName first. Returns the prefix length, which is the offset
// where Emit puts the message. Level 2 on 7 March at 14:05:09 starts the line with
// "0307-14:05:09", a tab and "[E]".
int32_t Log::FormatPrefix(int32_t level, const char16_t* function, int32_t line) {
  const platform::SystemTime now = platform::GetLocalTime();
  const char16_t* tag = level >= 0 && level <= kLogTrace ? kTags[level] : u"?";
  Format(lineBuffer, kLineChars, u"%02d%02d-%02d:%02d:%02d\t[%s] %s:%ld(%s){%u}:\t", now.month,
         now.day, now.hour, now.minute, now.second, tag, sourceName, line,
         function ? function : u"", platform::GetCurrentThreadId());
  return MeasureLine();
}

int32_t Log::MeasureLine() const {
  for (size_t i = 0; i < kLineChars; ++i)
    if (!lineBuffer[i]) return static_cast<int32_t>(i);
  return 0;
}

// Hands the line in lineBuffer to the current sink, or to the file with a notice in front
// when the current sink cannot be used.
int32_t Log::WriteLine(int32_t length) {
  // Read for each line, so a changed provider takes effect with the next one.
  const int32_t current = config->ProviderId();
  auto it = providers.find(current);
  LogProvider* target = it == providers.end() ? nullptr : it->second.get();
  if (!target || target->Open() != 0) {
    // The file is itself the fallback, so nothing is left to try.
    if (current == kProviderFile) return -1;
    auto file = providers.find(kProviderFile);
    if (file == providers.end()) return -1;
    target = file->second.get();
    target->Write(kFallbackNotice, static_cast<int32_t>(std::size(kFallbackNotice) - 1));
  }
  return target->Write(lineBuffer, length);
}

int32_t Log::Emit(Kind kind, int32_t level, const char16_t* file, const char16_t* function,
                  int32_t line, const void* format, FormatArgs args) {
  // Tested before locking, so a filtered line never waits for a busy log.
  if (!IsLevelEnabled(level)) return 0;
  Lock guard(lock, kLockTimeoutMs);
  if (!guard.IsLocked()) {
    // The buffers belong to whoever holds the lock: the line cannot be built, so it is dropped.
    droppedLines.fetch_add(1);
    return -1;
  }
  SplitSourceName(file ? file : u"");
  // Reading and clearing in one step keeps a drop that another thread counts meanwhile for a later
  // notice.
  if (const uint32_t dropped = droppedLines.exchange(0)) {
    const int32_t prefix = FormatPrefix(kLogError, function, line);
    Format(lineBuffer + prefix, kLineChars - prefix,
           u"%u log lines were dropped: the log was busy for more than %u ms", dropped,
           kLockTimeoutMs);
    WriteLine(MeasureLine());
  }
  // Built after the drop notice, which overwrites the same buffer.
  const int32_t prefix = FormatPrefix(level, function, line);
  if (kind == Kind::kPrintAnsi) {
    // At most 1023 characters, always terminated.
    FormatV(narrowBuffer, kNarrowBytes, static_cast<const char*>(format), args);
    // Leaves just the prefix when the narrow text is empty.
    lineBuffer[prefix] = 0;
    if (narrowBuffer[0])
      platform::MultiByteToWideChar(platform::kCodePageAnsi, narrowBuffer, -1, lineBuffer + prefix,
                                    static_cast<int>(kLineChars - prefix));
    // A conversion that fills the buffer may leave no terminator, and MeasureLine would then
    // return 0.
    lineBuffer[kLineChars - 1] = 0;
  } else {
    FormatV(lineBuffer + prefix, kLineChars - prefix, static_cast<const char16_t*>(format), args);
  }
  const int32_t length = MeasureLine();
  if (kind == Kind::kPrintLine) {
    // The length stays as measured: the sinks see the stripped text with the full count.
    for (int32_t i = length; i > 0 && (lineBuffer[i - 1] == u'\n' || lineBuffer[i - 1] == u'\r');
         --i)
      lineBuffer[i - 1] = 0;
  }
  return WriteLine(length);
}

int32_t Log::Print(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                   const char16_t* format, FormatArgs args) {
  return Emit(Kind::kPrint, level, file, function, line, format, args);
}

int32_t Log::PrintLine(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                       const char16_t* format, FormatArgs args) {
  return Emit(Kind::kPrintLine, level, file, function, line, format, args);
}

int32_t Log::PrintAnsi(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                       const char* format, FormatArgs args) {
  return Emit(Kind::kPrintAnsi, level, file, function, line, format, args);
}

void SetupLogging(Log& log) {
  // Comes first so that the settings are in place when AddProvider passes the configuration to
  // each sink.
  log.Config()->Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  log.AddProvider(std::make_unique<FileLogProver>(), u"file");
  log.AddProvider(std::make_unique<VSDebugLogProvider>(), u"vsdebug");
  log.AddProvider(std::make_unique<ExternalWindowLogProvider>(), u"wnd");
}

// The acquire load pairs with the release store below, so a thread that sees the pointer also sees
// the log as it was set up before installation.
CommonLog* ModuleLog() { return moduleLog.load(std::memory_order_acquire); }
void InstallModuleLog(CommonLog* log) { moduleLog.store(log, std::memory_order_release); }

}  // namespace corvalelib
