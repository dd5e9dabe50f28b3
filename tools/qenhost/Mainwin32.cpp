// qenhost.exe: loads QEN.dll, gives it this thread's message queue and runs the session.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/Host.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/Inventory.h"
#include "tools/qenhost/Machine.h"
#include "tools/qenhost/PolicyCheck.h"

namespace {

// A command-line argument is in the ANSI code page: a path given on it, a keyword.
std::u16string FromCommandLine(const std::string& path) {
  std::wstring wide(MAX_PATH, L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), MAX_PATH);
  wide.resize(n > 0 ? n - 1 : 0);
  return std::u16string(wide.begin(), wide.end());
}

// The session against QEN.dll on this machine, which the scenario's machine lines leave as
// it is.
int RunDllSession(const std::u16string& dllPath, const std::vector<std::string>& args) {
  const host::Module module(dllPath);
  if (!module.Loaded()) {
    std::fprintf(stderr, "qenhost: %s\n", module.LoadError().c_str());
    return qenhost::kExitFailed;
  }
  const std::unique_ptr<qenhost::Machine> machine = qenhost::MakeMachine();
  const int result = qenhost::RunSession(module, FromCommandLine, args, *machine, stdout, stderr);
  std::fflush(stdout);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && qenhost::WantsHelp({args[0]})) {
    std::fputs(qenhost::Usage(), stdout);
    return qenhost::kExitDone;
  }
  std::u16string dllPath = u"QEN.dll";
  if (args.size() >= 2 && args[0] == "--dll") {
    dllPath = FromCommandLine(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  SetConsoleOutputCP(CP_UTF8);
  // The policy parsers alone, without QEN.dll.
  if (!args.empty() && args[0] == "check") {
    const int result = qenhost::RunPolicyCheck(args, FromCommandLine, stdout);
    std::fflush(stdout);
    return result;
  }
  // The security product query alone, on this machine's Security Center and firewall.
  if (!args.empty() && args[0] == "inventory") {
    const int result = qenhost::RunInventory(args, FromCommandLine, stdout);
    std::fflush(stdout);
    return result;
  }
  host::StartQueue();
  return RunDllSession(dllPath, args);
}
