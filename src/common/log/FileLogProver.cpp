#include "common/log/FileLogProver.h"

#include <algorithm>
#include <cstring>

#include "common/log/LogArchive.h"
#include "common/log/LogConfig.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/LastError.h"

namespace corvalelib {

namespace {

constexpr size_t kLineChars = 8192;
constexpr int kEncodedBytes = 2 * kLineChars;
constexpr size_t kTornLineEndBytes = 2;
constexpr size_t kOutputBytes = kTornLineEndBytes + 2 * kEncodedBytes + 2;

// The bytes of a line of ASCII without LF up to its first NUL, nearly every line: narrowed eight
// units a step, then cut at the NUL. npos, with out overwritten, for any other text in
// text[0, limit), which the caller then narrows unit by unit.
size_t NarrowPlainAscii(const char16_t* text, size_t limit, char* out) {
  using Units = uint16_t __attribute__((vector_size(16)));
  using Bytes = uint8_t __attribute__((vector_size(8)));
  Units seen{};
  size_t i = 0;
  for (; i + 8 <= limit; i += 8) {
    Units units;
    std::memcpy(&units, text + i, sizeof(units));
    seen |= units;
    const Bytes bytes = __builtin_convertvector(units, Bytes);
    std::memcpy(out + i, &bytes, sizeof(bytes));
  }
  uint16_t rest = 0;
  for (; i < limit; ++i) {
    rest |= text[i];
    out[i] = static_cast<char>(text[i]);
  }
  uint64_t lanes[2];
  std::memcpy(lanes, &seen, sizeof(lanes));
  if (((lanes[0] | lanes[1]) & 0xFF80FF80FF80FF80u) != 0 || rest >= 0x80) return std::string::npos;
  const void* nul = std::memchr(out, 0, limit);
  const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - out) : limit;
  if (std::memchr(out, '\n', n)) return std::string::npos;
  return n;
}

}  // namespace

FileLogProver::FileLogProver() : encoded(new char[kEncodedBytes]), output(new char[kOutputBytes]) {}

FileLogProver::~FileLogProver() { Close(); }

int32_t FileLogProver::Initialize(LogConfig* newConfig) {
  if (!newConfig) return -1;
  config = newConfig;
  path = config->GetLogFilePath();
  platform::FileAttributeData attributes;
  const bool exists = platform::GetFileAttributesEx(path.c_str(), &attributes);
  if (!exists && platform::GetLastError() != platform::kErrorFileNotFound) return 1;
  if (exists) bytesWritten = static_cast<uint32_t>(attributes.size);
  // A failed open leaves the sink without a file; its lines are then lost, as documented.
  file.reset(platform::CreateFile(path.c_str(), platform::FileOpenMode::kAppend));
  return 0;
}

int32_t FileLogProver::Write(const char16_t* text, int32_t length) {
  if (!config) return -1;
  // Two bytes a character, as if the file held UTF-16: the count the rollover goes by.
  bytesWritten += 2 * static_cast<uint32_t>(length);
  if (bytesWritten > kArchiveAboveBytes) Rollover();
  const size_t limit = text ? std::min(kLineChars, static_cast<size_t>(length)) : 0;
  char* out = output.get() + kTornLineEndBytes;
  size_t n = NarrowPlainAscii(text, limit, out);
  if (n == std::string::npos) n = Encode(text, limit, out);
  out[n++] = '\r';
  out[n++] = '\n';
  if (lineTorn) {
    out -= kTornLineEndBytes;
    out[0] = '\r';
    out[1] = '\n';
    n += kTornLineEndBytes;
  }
  // One write per line, before the call returns: the line is the system's once it is logged.
  if (file) {
    uint32_t written = 0;
    const uint32_t error = platform::GetLastError();
    platform::WriteFile(file.get(), out, static_cast<uint32_t>(n), &written);
    platform::SetLastError(error);
    // A write that stopped short (a full disk) leaves a line without its end. One that wrote
    // nothing leaves the file as it was.
    if (written == n)
      lineTorn = false;
    else if (written > 0)
      lineTorn = true;
  }
  return 0;
}

// Text mode: every LF of the text and the line end itself become CR LF. ASCII is the same in
// code page 936: a line that holds other text goes through the code page from its first unit
// that is not ASCII on.
size_t FileLogProver::Encode(const char16_t* text, size_t limit, char* out) {
  size_t n = 0;
  size_t chars = 0;
  for (; chars < limit && text[chars] && text[chars] < 0x80; ++chars) {
    if (text[chars] == u'\n') out[n++] = '\r';
    out[n++] = static_cast<char>(text[chars]);
  }
  if (chars < limit && text[chars]) {
    while (chars < limit && text[chars]) ++chars;
    const char* bytes = encoded.get();
    const int encodedBytes =
        platform::WideCharToMultiByte(platform::kCodePageChineseSimplified, text,
                                      static_cast<int>(chars), encoded.get(), kEncodedBytes);
    n = 0;
    for (int i = 0; i < encodedBytes; ++i) {
      if (bytes[i] == '\n') out[n++] = '\r';
      out[n++] = bytes[i];
    }
  }
  return n;
}

// Runs inside Write, under the log's lock: nothing here may log. The caller's last error stays.
void FileLogProver::Rollover() {
  const uint32_t error = platform::GetLastError();
  bool empty = bytesWritten > kEmptyAboveBytes;
  if (!empty) {
    // While the library is loaded or unloaded nothing may be started: the line goes to the open
    // file, and the next one tries again.
    if (ArchiverPaused()) return;
    if (failedArchiveTick && platform::GetTickCount() - *failedArchiveTick < kArchiveRetryMs)
      return;
    // Without a password nothing can be archived, and the file is not closed for nothing. It is
    // read at every try, so one set meanwhile counts from the next.
    if (!ArchivePasswordSet()) {
      config->ReportMissingArchivePassword();
      failedArchiveTick = platform::GetTickCount();
      return;
    }
    // The archiver reads the file, which must not be open for writing meanwhile.
    file.reset();
    empty = ArchiveLog(path.c_str()) == platform::kErrorSuccess;
    if (!empty) failedArchiveTick = platform::GetTickCount();
  }
  file.reset();
  if (empty) {
    bytesWritten = 0;
    failedArchiveTick.reset();
    lineTorn = false;
  }
  file.reset(platform::CreateFile(
      path.c_str(), empty ? platform::FileOpenMode::kTruncate : platform::FileOpenMode::kAppend));
  platform::SetLastError(error);
}

void FileLogProver::Close() { file.reset(); }
int32_t FileLogProver::Open() { return 0; }

}  // namespace corvalelib
