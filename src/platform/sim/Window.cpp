// Top-level windows of the simulated Windows: titles to find, copy-data to keep.
#include "platform/Window.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/sim/SimState.h"

namespace {

struct SimWindow {
  std::u16string title;
  intptr_t reply;
};

struct Desktop {
  std::mutex mutex;
  std::map<platform::WindowHandle, SimWindow> windows;
  sim::detail::Records<sim::CopyData> received;
  uintptr_t next = 0x10040;
};
Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

}  // namespace

namespace sim {

platform::WindowHandle AddWindow(std::u16string_view title, intptr_t reply) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  auto handle = reinterpret_cast<platform::WindowHandle>(desktop.next);
  desktop.next += 2;
  desktop.windows.emplace(handle, SimWindow{std::u16string(title), reply});
  return handle;
}

void RemoveWindow(platform::WindowHandle window) {
  std::lock_guard lock(TheDesktop().mutex);
  TheDesktop().windows.erase(window);
}

std::vector<CopyData> CopyDataReceived() {
  std::lock_guard lock(TheDesktop().mutex);
  return TheDesktop().received.Copy();
}

namespace detail {
void ResetWindows() {
  std::lock_guard lock(TheDesktop().mutex);
  TheDesktop().windows.clear();
  TheDesktop().received.Clear();
}
}  // namespace detail

}  // namespace sim

namespace platform {

WindowHandle FindWindowByTitle(const char16_t* title) {
  if (sim::detail::Injected(sim::Op::kFindWindow)) return nullptr;
  std::lock_guard lock(TheDesktop().mutex);
  // The whole title, in any case, as FindWindowW compares it.
  for (const auto& [handle, window] : TheDesktop().windows)
    if (title && sim::detail::SameText(window.title, title)) return handle;
  return nullptr;
}

intptr_t SendCopyData(WindowHandle window, uintptr_t identifier, const void* data, uint32_t bytes) {
  if (sim::detail::Injected(sim::Op::kSendCopyData)) return 0;
  std::lock_guard lock(TheDesktop().mutex);
  auto it = TheDesktop().windows.find(window);
  if (it == TheDesktop().windows.end()) {
    SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  const auto* begin = static_cast<const uint8_t*>(data);
  TheDesktop().received.Add(
      sim::CopyData{window, identifier, std::vector<uint8_t>(begin, begin + (data ? bytes : 0))});
  return it->second.reply;
}

}  // namespace platform
