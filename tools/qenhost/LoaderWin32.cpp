// qenhost.exe: loads QEN.dll, gives it this thread's message queue and runs the session.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/PolicyCheck.h"

namespace {

template <class Fn>
bool Resolve(HMODULE dll, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  if (!*fn) std::fprintf(stderr, "qenhost: QEN.dll has no export %s\n", name);
  return *fn != nullptr;
}

std::u16string PolicyPath(const std::string& path) {
  std::wstring wide(MAX_PATH, L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), MAX_PATH);
  wide.resize(n > 0 ? n - 1 : 0);
  return std::u16string(wide.begin(), wide.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::wstring dllPath = L"QEN.dll";
  if (args.size() >= 2 && args[0] == "--dll") {
    dllPath.assign(MAX_PATH, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, args[1].c_str(), -1, dllPath.data(), MAX_PATH);
    dllPath.resize(n > 0 ? n - 1 : 0);
    args.erase(args.begin(), args.begin() + 2);
  }
  SetConsoleOutputCP(CP_UTF8);
  // The policy parsers alone, without QEN.dll.
  if (!args.empty() && args[0] == "check") {
    const int result = qenhost::RunPolicyCheck(args, PolicyPath, stdout);
    std::fflush(stdout);
    return result;
  }
  HMODULE dll = LoadLibraryW(dllPath.c_str());
  if (!dll) {
    std::fprintf(stderr, "qenhost: cannot load QEN.dll: error %lu\n", GetLastError());
    return 1;
  }
  qenhost::ModuleApi api{};
  const bool ok = Resolve(dll, "ReadRule", &api.readRule) &&
                  Resolve(dll, "NotifyModule", &api.notifyModule) &&
                  Resolve(dll, "GetModuleVersion", &api.getModuleVersion) &&
                  Resolve(dll, "TestRule", &api.testRule) &&
                  Resolve(dll, "SetReciveThreadID", &api.setReciveThreadId) &&
                  Resolve(dll, "GetModuleData", &api.getModuleData) &&
                  Resolve(dll, "GetModuleDataFromFile", &api.getModuleDataFromFile);
  int result = 1;
  if (ok) {
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue
    qenhost::HostPlatform platform;
    platform.threadId = GetCurrentThreadId();
    platform.takeMessage = [](qenhost::HostMessage* m) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd) continue;
        *m = qenhost::HostMessage{msg.message, msg.wParam, msg.lParam};
        return true;
      }
      return false;
    };
    platform.policyPath = PolicyPath;
    result = qenhost::RunSession(api, platform, args, stdout);
  }
  std::fflush(stdout);
  FreeLibrary(dll);
  return result;
}
