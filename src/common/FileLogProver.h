// The log file sink: lines in code page 936 with CR LF line ends, written through at once. The
// file is archived and emptied past 8 MiB, and emptied without an archive past 20 MiB.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/LogProvider.h"
#include "platform/Handle.h"

namespace corvalelib {

class FileLogProver : public LogProviderBase {
 public:
  FileLogProver();
  ~FileLogProver() override;

  int32_t Initialize(LogConfig* config) override;
  int32_t Write(const char16_t* text, int32_t length) override;
  void Close() override;
  int32_t Open() override;

  uint32_t BytesWritten() const { return bytesWritten; }

  // The count past which a line first archives the file, and past which it empties it anyway.
  static constexpr uint32_t kArchiveAboveBytes = 8388608;
  static constexpr uint32_t kEmptyAboveBytes = 20971520;

 private:
  void Rollover();

  platform::UniqueFileHandle file;
  std::u16string path;
  uint32_t bytesWritten = 0;
  std::optional<bool> passwordSet;  // looked for once a round of the file
  // Room for a whole line: two bytes per character, each LF widened to CR LF, and the line end.
  std::unique_ptr<char[]> encoded;
  std::unique_ptr<char[]> output;
};

}  // namespace corvalelib
