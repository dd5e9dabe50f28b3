// The debugger output sink; usable only while a debugger is attached.
#pragma once

#include "common/log/LogProvider.h"

namespace corvalelib {

class VSDebugLogProvider : public LogProviderBase {
 public:
  int32_t Initialize(LogConfig* config) override;
  int32_t Write(const char16_t* text, int32_t length) override;
  void Close() override;
  int32_t Open() override;
};

}  // namespace corvalelib
