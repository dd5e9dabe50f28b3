// The viewer window sink: each line goes to the window named by the "wnd" setting as a
// WM_COPYDATA message with its UTF-16 text.
#pragma once

#include "common/log/LogProvider.h"
#include "platform/Types.h"

namespace corvalelib {

class ExternalWindowLogProvider : public LogProviderBase {
 public:
  static constexpr int32_t kNoWindow = 700;
  static constexpr int32_t kEmptyText = 2;

  int32_t Initialize(LogConfig* config) override;
  int32_t Write(const char16_t* text, int32_t length) override;
  void Close() override;
  int32_t Open() override;

 private:
  platform::WindowHandle window = nullptr;
};

}  // namespace corvalelib
