#include "common/log/CorvaleLog.h"

#include <algorithm>
#include <string>

#include "common/log/ExternalWindowLogProvider.h"
#include "common/log/FileLogProver.h"
#include "common/log/LogSite.h"
#include "common/log/VSDebugLogProvider.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Thread.h"

namespace corvalelib {

namespace {

constexpr const char16_t* kTags[] = {u"N", u"C", u"E", u"I", u"D", u"R"};
constexpr char16_t kFallbackNotice[] = u"无法打开指定的设备，日志写入文件中";

std::atomic<CommonLog*> moduleLog{nullptr};

// Writes the line's prefix as Format writes "%02d%02d-%02d:%02d:%02d\t[%s] %s:%ld(%s){%u}:\t",
// cut at the capacity and terminated. Every line has one: it is written directly instead of
// being parsed from its format on each call.
class PrefixWriter {
 public:
  PrefixWriter(char16_t* out, size_t capacity) : out(out), capacity(capacity) {}

  void Put(char16_t c) {
    if (length + 1 < capacity) out[length++] = c;
  }
  // Up to the terminator: measured first, so that the copy is one block.
  void Put(const char16_t* text) { Put(text, std::char_traits<char16_t>::length(text)); }
  void Put(const char16_t* text, size_t n) {
    n = std::min(n, capacity - 1 - length);
    std::char_traits<char16_t>::move(out + length, text, n);
    length += n;
  }

  // At least minDigits digits, zeros in front; a minus sign before them.
  void PutDecimal(int64_t value, size_t minDigits = 1) {
    if (value < 0) Put(u'-');
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
    char16_t digits[20];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (n < minDigits) digits[n++] = u'0';
    while (n > 0) Put(digits[--n]);
  }
  // The two digits of a clock field, the common case of PutDecimal(value, 2).
  void PutTwoDigits(uint16_t value) {
    if (value >= 100 || length + 2 >= capacity) return PutDecimal(value, 2);
    out[length++] = static_cast<char16_t>(u'0' + value / 10);
    out[length++] = static_cast<char16_t>(u'0' + value % 10);
  }
  int32_t Finish() {
    out[length] = 0;
    return static_cast<int32_t>(length);
  }

 private:
  char16_t* out;
  size_t capacity;
  size_t length = 0;
};

// Whether the formatted text can hold a NUL before its end: only a string passed with its length
// can put one there.
bool MayHoldNul(FormatArgs args) {
  return std::any_of(args.begin(), args.end(), [](const FormatArg& arg) {
    if (arg.length == std::string_view::npos) return false;
    if (arg.kind == ArgKind::kWideString)
      return std::u16string_view(arg.ws, arg.length).find(u'\0') != std::u16string_view::npos;
    return arg.kind == ArgKind::kNarrowString;
  });
}

}  // namespace

Log::Log(LogConfig* config) : config(config) {}
Log::~Log() = default;

bool Log::IsLevelEnabled(int32_t level) { return level <= config->Level(); }

int32_t Log::Reserved() { return 0; }

int32_t Log::AddProvider(std::unique_ptr<LogProvider> provider, const char16_t* name) {
  if (!provider || !name || !*name) return -1;
  const int32_t id = config->RegisterProvider(name);
  if (id == -1 || providers.count(id)) return -1;
  LogProvider* sink = provider.get();
  providers.emplace(id, std::move(provider));
  sink->Initialize(config);
  return 0;
}

// The source file's name and extension, without drive and directories: the name cut to 63
// characters, the extension (with its dot) to 7, then the extension behind the name as far as
// it fits in 63.
void Log::SplitSourceName(const char16_t* file) {
  const char16_t* name = file;
  const char16_t* dot = nullptr;
  const char16_t* end = file;
  for (; *end; ++end) {
    if (log_detail::EndsFolder(file, static_cast<size_t>(end - file))) {
      name = end + 1;
      dot = nullptr;
    } else if (*end == u'.') {
      dot = end;
    }
  }
  if (!dot) dot = end;
  const size_t kept = std::min<size_t>(dot - name, kSourceNameChars - 1);
  sourceName = {name, kept};
  extension = {dot, std::min<size_t>({static_cast<size_t>(end - dot), kExtensionChars - 1,
                                      kSourceNameChars - 1 - kept})};
}

int32_t Log::FormatPrefix(int32_t level, const char16_t* function, int32_t line) {
  const platform::SystemTime now = platform::GetLocalTime();
  const char16_t* tag = level >= 0 && level <= kLogTrace ? kTags[level] : u"?";
  PrefixWriter prefix(lineBuffer, kLineChars);
  prefix.PutTwoDigits(now.month);
  prefix.PutTwoDigits(now.day);
  prefix.Put(u'-');
  prefix.PutTwoDigits(now.hour);
  prefix.Put(u':');
  prefix.PutTwoDigits(now.minute);
  prefix.Put(u':');
  prefix.PutTwoDigits(now.second);
  prefix.Put(u"\t[");
  prefix.Put(tag);
  prefix.Put(u"] ");
  prefix.Put(sourceName.data(), sourceName.size());
  prefix.Put(extension.data(), extension.size());
  prefix.Put(u':');
  prefix.PutDecimal(line);
  prefix.Put(u'(');
  prefix.Put(function ? function : u"");
  prefix.Put(u"){");
  prefix.PutDecimal(platform::GetCurrentThreadId());
  prefix.Put(u"}:\t");
  // The prefix holds no NUL, so its length is the length of the buffer's text.
  return prefix.Finish();
}

// Characters up to the first NUL within the buffer, 0 when there is none; the first `known`
// characters are known to hold none.
int32_t Log::MeasureLine(size_t known) const {
  const char16_t* nul = std::char_traits<char16_t>::find(lineBuffer + known, kLineChars - known, 0);
  return nul ? static_cast<int32_t>(nul - lineBuffer) : 0;
}

// Hands the line in lineBuffer to the current sink, or to the file with a notice in front
// when the current sink cannot be used.
int32_t Log::WriteLine(int32_t length) {
  const int32_t current = config->ProviderId();
  auto it = providers.find(current);
  LogProvider* target = it == providers.end() ? nullptr : it->second.get();
  if (!target || target->Open() != 0) {
    if (current == kProviderFile) return -1;
    auto file = providers.find(kProviderFile);
    if (file == providers.end()) return -1;
    target = file->second.get();
    target->Write(kFallbackNotice, static_cast<int32_t>(std::size(kFallbackNotice) - 1));
  }
  return target->Write(lineBuffer, length);
}

// Said once a load: without it the log would stop producing archives without a word.
void Log::NoteMissingArchivePassword() {
  Print(kLogError, CVL_LOG_SITE(),
        u"No usable QenLogArchivePassword is set, the log will be emptied, not archived!");
}

int32_t Log::Emit(Kind kind, int32_t level, const char16_t* file, const char16_t* function,
                  int32_t line, const void* format, FormatArgs args) {
  const int32_t result = EmitLocked(kind, level, file, function, line, format, args);
  // The file sink finds the password missing inside its Write, where nothing may log: the
  // notice follows the line, as a line of its own.
  if (config->TakeMissingArchivePassword() && !archivePasswordNoted.exchange(true))
    NoteMissingArchivePassword();
  return result;
}

int32_t Log::EmitLocked(Kind kind, int32_t level, const char16_t* file, const char16_t* function,
                        int32_t line, const void* format, FormatArgs args) {
  Lock guard(lock, kLockTimeoutMs);
  if (!guard.IsLocked()) {
    // The buffers belong to whoever holds the lock: the line cannot be built, so it is dropped.
    droppedLines.fetch_add(1);
    return -1;
  }
  SplitSourceName(file ? file : u"");
  // Read before it is taken: nearly always none were dropped, and a read costs no locked write.
  if (const uint32_t dropped =
          droppedLines.load(std::memory_order_relaxed) != 0 ? droppedLines.exchange(0) : 0) {
    const int32_t prefix = FormatPrefix(kLogError, function, line);
    Format(lineBuffer + prefix, kLineChars - prefix,
           u"%u log lines were dropped: the log was busy for more than %u ms", dropped,
           kLockTimeoutMs);
    WriteLine(MeasureLine(prefix));
  }
  const int32_t prefix = FormatPrefix(level, function, line);
  int32_t length;
  if (kind == Kind::kPrintAnsi) {
    // At most 1023 characters, always terminated.
    FormatV(narrowBuffer, kNarrowBytes, static_cast<const char*>(format), args);
    lineBuffer[prefix] = 0;
    if (narrowBuffer[0])
      platform::MultiByteToWideChar(platform::kCodePageAnsi, narrowBuffer, -1, lineBuffer + prefix,
                                    static_cast<int>(kLineChars - prefix));
    lineBuffer[kLineChars - 1] = 0;
    length = MeasureLine(prefix);
  } else {
    const FormatResult text = FormatV(lineBuffer + prefix, kLineChars - prefix,
                                      static_cast<const char16_t*>(format), args);
    length = MayHoldNul(args) ? MeasureLine(prefix) : prefix + static_cast<int32_t>(text.length);
  }
  if (kind == Kind::kPrintLine) {
    // The length stays as measured: the sinks see the stripped text with the full count.
    for (int32_t i = length; i > 0 && (lineBuffer[i - 1] == u'\n' || lineBuffer[i - 1] == u'\r');
         --i)
      lineBuffer[i - 1] = 0;
  }
  const int32_t result = WriteLine(length);
  // They point into the caller's text, which is not the log's to keep.
  sourceName = extension = {};
  return result;
}

int32_t Log::Print(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                   const char16_t* format, FormatArgs args) {
  // A filtered call costs the comparison and nothing else.
  return IsLevelEnabled(level) ? Emit(Kind::kPrint, level, file, function, line, format, args) : 0;
}

int32_t Log::PrintLine(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                       const char16_t* format, FormatArgs args) {
  return IsLevelEnabled(level) ? Emit(Kind::kPrintLine, level, file, function, line, format, args)
                               : 0;
}

int32_t Log::PrintAnsi(int32_t level, const char16_t* file, const char16_t* function, int32_t line,
                       const char* format, FormatArgs args) {
  return IsLevelEnabled(level) ? Emit(Kind::kPrintAnsi, level, file, function, line, format, args)
                               : 0;
}

void SetupLogging(Log& log) {
  log.Config()->Setup(kLogDetail, kProviderFile, u"QEN.log", u"QEN");
  log.AddProvider(std::make_unique<FileLogProver>(), u"file");
  log.AddProvider(std::make_unique<VSDebugLogProvider>(), u"vsdebug");
  log.AddProvider(std::make_unique<ExternalWindowLogProvider>(), u"wnd");
}

// The configuration watcher. Its pause ends as soon as a stop is requested, so that Join finds
// it ended instead of terminating a thread that may hold the configuration's lock, the log's
// or the heap's.
int32_t LogConfig::ThreadStart() {
  for (;;) {
    if (StopRequested()) {
      CVL_LOG(kLogDetail, u"LogConfig thread is exit now!");
      return 0;
    }
    CheckConfig();
    WaitStop(kPollIntervalMs);
  }
}

CommonLog* ModuleLog() { return moduleLog.load(std::memory_order_acquire); }
void InstallModuleLog(CommonLog* log) { moduleLog.store(log, std::memory_order_release); }

platform::HResult LogIfFailed(const LogSite& site, platform::HResult hr, const char16_t* call) {
  if (hr.Failed()) QEN_LOG_AT(site, kLogError, u"%s failed!errno:%p\n", call, hr.Value());
  return hr;
}

}  // namespace corvalelib
