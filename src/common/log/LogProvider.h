// A log sink, and the base that every concrete sink shares.
#pragma once

#include <cstdint>

#include "common/Lock.h"

namespace corvalelib {

class LogConfig;

class LogProvider {
 public:
  virtual int32_t Initialize(LogConfig* config) = 0;
  // One line: NUL-terminated, without a line end; length as the log measured it.
  virtual int32_t Write(const char16_t* text, int32_t length) = 0;
  virtual int32_t SafeWrite(const char16_t* text, int32_t length) = 0;
  virtual void Close() = 0;
  // 0 when the device can be used now.
  virtual int32_t Open() = 0;
  virtual ~LogProvider();
};

// The configuration a sink is attached to, and its own lock for SafeWrite.
class LogProviderBase : public LogProvider {
 public:
  int32_t SafeWrite(const char16_t* text, int32_t length) override;

 protected:
  LogConfig* config = nullptr;
  Mutex mutex;
};

}  // namespace corvalelib
