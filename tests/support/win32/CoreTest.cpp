/*
 * Gives the core tests their machine on real Windows: a temporary folder for files, the real
 * registry, and viewer windows that record the WM_COPYDATA bytes sent to them. Each viewer has a
 * thread that creates its window and pumps its messages, and it shares the Viewer with the test's
 * thread under a mutex. OpenViewer returns once the window exists or has failed; CloseViewer ends
 * the pump and joins it before it frees the Viewer.
 */
#include "tests/support/CoreTest.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Handle.h"
#include "tests/support/TempRoot.h"
#include "tests/support/win32/Windows.h"

namespace coretest {

namespace {
std::optional<TempRoot> folder;
}  // namespace

std::u16string StartMachine() {
  folder.emplace("core");
  return folder->Path().u16string() + u"\\";
}

void StopMachine() { folder.reset(); }

std::filesystem::path HostPath(std::u16string_view windowsPath) {
  return std::wstring(windowsPath.begin(), windowsPath.end());
}

void RemoveRegistryKey(std::u16string_view path) {
  const std::wstring key(path.begin(), path.end());
  // Neither result is checked, so a key that does not exist is no failure.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

void SetLastWriteTime(std::u16string_view windowsPath, uint64_t fileTime) {
  const std::wstring path(windowsPath.begin(), windowsPath.end());
  const platform::UniqueFileHandle file(testwin::FromWin<platform::FileHandle>(CreateFileW(
      path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  ASSERT_TRUE(file) << GetLastError();
  FILETIME written;
  // FILETIME holds the 64-bit count in two halves: 0x019DB1DED53E8000 gives low 0xD53E8000 and
  // high 0x019DB1DE.
  written.dwLowDateTime = static_cast<DWORD>(fileTime);
  written.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  EXPECT_TRUE(SetFileTime(testwin::ToWin(file.get()), nullptr, nullptr, &written))
      << GetLastError();
}

struct Viewer {
  std::mutex mutex;
  std::condition_variable ready;
  HWND window = nullptr;
  // Kept apart from window, which stays null on failure: the waiting thread must wake then too.
  bool opened = false;
  std::vector<std::string> received;
  std::thread pump;
};

namespace {

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for the messages sent during creation, as the pointer is stored only after
  // CreateWindowExW returns.
  auto* viewer = reinterpret_cast<Viewer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && viewer) {
    const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::lock_guard lock(viewer->mutex);
    // The sender's data is valid only while this message is handled, so the bytes are copied now.
    viewer->received.emplace_back(static_cast<const char*>(record->lpData), record->cbData);
    return TRUE;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

Viewer* OpenViewer(const std::u16string& title) {
  // A class name can be registered only once in a process, hence the static.
  static const ATOM kClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ViewerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QenCoreViewer";
    return RegisterClassW(&wc);
  }();
  (void)kClass;
  auto* viewer = new Viewer;
  viewer->pump = std::thread([viewer, title] {
    HWND window = CreateWindowExW(0, L"QenCoreViewer", testwin::W(title.c_str()), 0, 0, 0, 10, 10,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));
    {
      std::lock_guard lock(viewer->mutex);
      viewer->window = window;
      viewer->opened = true;
    }
    viewer->ready.notify_all();
    MSG msg;
    while (window && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  std::unique_lock lock(viewer->mutex);
  // The predicate also covers a pump that was ready before this wait began.
  viewer->ready.wait(lock, [viewer] { return viewer->opened; });
  EXPECT_NE(nullptr, viewer->window) << GetLastError();
  return viewer;
}

std::vector<std::string> ViewerReceived(Viewer* viewer) {
  std::lock_guard lock(viewer->mutex);
  return viewer->received;
}

void CloseViewer(Viewer* viewer) {
  // Only the owning thread may destroy a window, so the close is posted: WM_CLOSE leads to
  // WM_DESTROY, whose quit message ends the pump.
  if (viewer->window) PostMessageW(viewer->window, WM_CLOSE, 0, 0);
  viewer->pump.join();
  delete viewer;
}

}  // namespace coretest
