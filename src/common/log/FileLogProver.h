// The log file sink: lines in code page 936 with CR LF line ends, written through at once. The
// file is archived and emptied past 8 MiB, and emptied without an archive past 20 MiB.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/log/LogProvider.h"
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
  // A failed archive is tried again this long after the try, by the tick count, not with the
  // next line: every try closes the file and may keep the archiver running for seconds while all
  // other lines wait for the log's lock.
  static constexpr uint32_t kArchiveRetryMs = 60000;

 private:
  void Rollover();
  // The line's bytes in out, text mode, without the line end: their count.
  size_t Encode(const char16_t* text, size_t limit, char* out);

  platform::UniqueFileHandle file;
  std::u16string path;
  uint32_t bytesWritten = 0;
  std::optional<uint32_t> failedArchiveTick;  // of the last failed try in this round of the file
  // The last write ended inside its line (a full disk): the next one starts a line of its own.
  bool lineTorn = false;
  // Room for a whole line: a line end for a torn one before it, two bytes per character, each LF
  // widened to CR LF, and the line end.
  std::unique_ptr<char[]> encoded;
  std::unique_ptr<char[]> output;
};

}  // namespace corvalelib
