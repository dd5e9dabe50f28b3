#include "common/log/ExternalWindowLogProvider.h"

#include <string>

#include "common/log/LogConfig.h"
#include "platform/Types.h"
#include "platform/Window.h"

namespace corvalelib {

int32_t ExternalWindowLogProvider::Initialize(LogConfig* newConfig) {
  config = newConfig;
  return 0;
}

// Searched again for every line, so a viewer started later is found.
int32_t ExternalWindowLogProvider::Open() {
  std::u16string title;
  if (!config || config->GetValue(u"wnd", &title) != 0) return kNoWindow;
  window = platform::FindWindowByTitle(title.c_str());
  return window ? 0 : kNoWindow;
}

int32_t ExternalWindowLogProvider::Write(const char16_t* text, int32_t length) {
  if (length == 0) return 0;
  if (!text || !*text) return kEmptyText;
  if (!window) return kNoWindow;
  // The record's identifier carries no meaning; the viewer must not rely on it.
  platform::SendCopyData(window, 0, text, 2 * static_cast<uint32_t>(length));
  return 0;
}

void ExternalWindowLogProvider::Close() { window = nullptr; }

}  // namespace corvalelib
