/*
 * Serves the contract tests from the Win32 API itself: a folder under the temp path, the thread's
 * message queue and real windows. A titled window owns a heap record through its user data; the
 * window procedure appends to it, CopyDataReceived copies from it and DestroyTitledWindow frees
 * it. Nothing locks that record.
 */
#include <string>

#include "platform/win32/Win32.h"
#include "tests/contract/Environment.h"

namespace contract {

void ResetPlatform() {}

namespace {
// Works depth first, because RemoveDirectoryW takes only an empty folder. The folder must end with
// a backslash, since the wildcard and the names are appended to it directly.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Without this the recursion would enter the folder itself and its parent.
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(folder + name + L"\\");
      } else {
        DeleteFileW((folder + name).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}
}  // namespace

std::u16string ScratchFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its path with a backslash, so the name can follow directly.
  std::wstring folder = std::wstring(temp) + L"qen-contract\\";
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return std::u16string(folder.begin(), folder.end());
}

void CreateMessageQueue() {
  MSG msg;
  // Looking for a message is enough to make Windows create the queue; PM_NOREMOVE leaves waiting
  // messages in place.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

bool TakeMessage(Message* message, uint32_t timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A window's message is taken out and dropped without being dispatched.
      if (msg.hwnd != nullptr) continue;  // only thread messages count
      *message = Message{msg.message, msg.wParam, msg.lParam};
      return true;
    }
    // Unsigned subtraction holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives 32
    // ms.
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    // Waits only for what is left, 70 ms of 100 after 30 spent. Waking does not prove that a
    // thread message came, so the loop looks again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent, QS_POSTMESSAGE);
  }
}

namespace {

struct WindowState {
  intptr_t reply;
  std::vector<CopyData> received;
};

LRESULT CALLBACK ContractWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The state is still null for messages sent while CreateWindowExW runs; those take the default
  // handling.
  if (message == WM_COPYDATA && state) {
    const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The bytes are copied because the sender's data is valid only while this message is handled.
    state->received.push_back(CopyData{
        record->dwData, std::string(static_cast<const char*>(record->lpData), record->cbData)});
    return state->reply;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

platform::WindowHandle CreateTitledWindow(const std::u16string& title, intptr_t reply) {
  // The static registers the class once per process, since Windows refuses a second registration
  // of the same name.
  static const ATOM kClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ContractWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QenContractWindow";
    return RegisterClassW(&wc);
  }();
  (void)kClass;
  HWND window = CreateWindowExW(0, L"QenContractWindow", platform::win32::W(title.c_str()), 0, 0, 0,
                                10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new WindowState{reply, {}}));
  return platform::win32::FromWin(window);
}

void DestroyTitledWindow(platform::WindowHandle window) {
  HWND hwnd = platform::win32::ToWin(window);
  delete reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  DestroyWindow(hwnd);
}

std::vector<CopyData> CopyDataReceived(platform::WindowHandle window) {
  return reinterpret_cast<WindowState*>(
             GetWindowLongPtrW(platform::win32::ToWin(window), GWLP_USERDATA))
      ->received;
}

}  // namespace contract
