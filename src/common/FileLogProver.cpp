/*
 * Appends log lines to one file, converted from UTF-16 to code page 936. Initialize must come
 * first: it stores the configuration Write insists on and opens the file. Write then passes its
 * text through two buffers that are allocated once and reused, so concurrent calls would overwrite
 * each other's line.
 */
#include "common/FileLogProver.h"

#include <cstring>

#include "common/LogConfig.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/LastError.h"

namespace corvalelib {

namespace {
constexpr size_t kLineChars = 8192;
constexpr size_t kEncodedBytes = 2 * kLineChars;
// Allows for every encoded byte being an LF: 2 * 16384 + 2 = 32770.
constexpr size_t kOutputBytes = 2 * kEncodedBytes + 2;
}  // namespace

FileLogProver::FileLogProver() : encoded(new char[kEncodedBytes]), output(new char[kOutputBytes]) {}

FileLogProver::~FileLogProver() { Close(); }

int32_t FileLogProver::Initialize(LogConfig* newConfig) {
  if (!newConfig) return -1;
  config = newConfig;
  const std::u16string path = config->GetLogFilePath();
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
  // Counts two bytes per character whatever the encoded size: 10 ASCII characters add 20, though
  // 12 bytes are written.
  bytesWritten += 2 * static_cast<uint32_t>(length);
  size_t chars = 0;
  while (text && chars < kLineChars && chars < static_cast<size_t>(length) && text[chars]) ++chars;
  int encodedBytes = 0;
  if (chars > 0) {
    encodedBytes = platform::WideCharToMultiByte(platform::kCodePageChineseSimplified, text,
                                                 static_cast<int>(chars), encoded.get(),
                                                 static_cast<int>(kEncodedBytes));
  }
  // Text mode: every LF of the text and the line end itself become CR LF.
  size_t n = 0;
  // Going byte by byte works because no trail byte of code page 936 equals LF. A CR LF already in
  // the text comes out as CR CR LF.
  for (int i = 0; i < encodedBytes; ++i) {
    if (encoded[i] == '\n') output[n++] = '\r';
    output[n++] = encoded[i];
  }
  output[n++] = '\r';
  output[n++] = '\n';
  if (file) {
    uint32_t written;
    platform::WriteFile(file.get(), output.get(), static_cast<uint32_t>(n), &written);
  }
  return 0;
}

void FileLogProver::Close() { file.reset(); }
// Opens nothing: after Close, only Initialize gets a file again.
int32_t FileLogProver::Open() { return 0; }

}  // namespace corvalelib
