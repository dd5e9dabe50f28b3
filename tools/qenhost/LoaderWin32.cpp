// qenhost.exe: loads QEN.dll, gives it this thread's message queue and runs the session.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/ThreadQueue.h"
#include "platform/win32/Win32.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/Inventory.h"
#include "tools/qenhost/PolicyCheck.h"
#include "tools/qenhost/QenLibrary.h"

namespace {

// A command-line argument is in the ANSI code page; so is a path given on it.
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
  // The security product query alone, on this machine's Security Center and firewall.
  if (!args.empty() && args[0] == "inventory") {
    const int result = qenhost::RunInventory(args, PolicyPath, stdout);
    std::fflush(stdout);
    return result;
  }
  int result = 1;
  {
    const qenhost::QenLibrary dll(dllPath.c_str());
    if (dll.LoadError() != 0) {
      std::fprintf(stderr, "qenhost: cannot load QEN.dll: error %u\n", dll.LoadError());
      return 1;
    }
    if (!dll.Loaded()) {
      std::fprintf(stderr, "qenhost: QEN.dll has no export %s\n", dll.MissingExport());
    } else {
      platform::win32::CreateThreadQueue();
      qenhost::HostPlatform platform;
      platform.threadId = GetCurrentThreadId();
      platform.takeMessage = [](qenhost::HostMessage* m) {
        MSG msg;
        if (!platform::win32::TakeThreadMessage(&msg)) return false;
        *m = qenhost::HostMessage{msg.message, msg.wParam, msg.lParam};
        return true;
      };
      platform.policyPath = PolicyPath;
      result = qenhost::RunSession(dll, platform, args, stdout);
    }
    std::fflush(stdout);
  }
  return result;
}
