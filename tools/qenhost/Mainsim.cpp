// qenhost on Linux: the core linked in, on the simulated Windows, driven like QEN.dll.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text/TextConvert.h"
#include "platform/CodePage.h"
#include "platform/sim/Sim.h"
#include "tools/host/Host.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/Inventory.h"
#include "tools/qenhost/Machine.h"
#include "tools/qenhost/PolicyCheck.h"
#include "tools/qenhost/SimSecurityCenter.h"

namespace {

// A host folder as the sim reaches it: Z: is "/", as Wine maps it.
std::u16string PolicyPath(const std::string& path) {
  std::u16string windows = u"Z:" + std::filesystem::absolute(path).u16string();
  for (char16_t& c : windows)
    if (c == u'/') c = u'\\';
  return windows;
}

// The session on the simulated Windows, which the scenario's machine lines set.
int RunSimSession(const std::vector<std::string>& args) {
  const host::Module module;
  if (!module.Loaded()) {
    std::fprintf(stderr, "qenhost: %s\n", module.LoadError().c_str());
    return qenhost::kExitFailed;
  }
  const std::unique_ptr<qenhost::Machine> machine = qenhost::MakeMachine();
  return qenhost::RunSession(module, PolicyPath, args, *machine, stdout, stderr);
}

// inventory's --security-center FILE, wherever it stands: sets the sim from the file.
bool TakeSecurityCenter(std::vector<std::string>* args) {
  const auto option = std::find(args->begin(), args->end(), "--security-center");
  if (option == args->end()) return true;
  if (option + 1 == args->end()) {
    std::fprintf(stderr, "qenhost: inventory: --security-center needs a FILE\n");
    return false;
  }
  if (!qenhost::LoadSimSecurityCenter(option[1], stderr)) return false;
  args->erase(option, option + 2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && qenhost::WantsHelp({args[0]})) {
    std::fputs(qenhost::Usage(), stdout);
    return qenhost::kExitDone;
  }
  // The simulated C: drive lives in a folder of its own, kept after the run for its log.
  std::string root = "build/qenhost-sim";
  if (args.size() >= 2 && args[0] == "--root") {
    root = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  std::filesystem::create_directories(root);
  sim::SetFileRoot(std::filesystem::absolute(root).string());
  sim::Reset();
  sim::MapDrive(u'Z', "/");
  // The policy parsers alone, without the library image.
  if (!args.empty() && args[0] == "check") return qenhost::RunPolicyCheck(args, PolicyPath, stdout);
  // The security product query alone, on the simulated Security Center the file describes.
  if (!args.empty() && args[0] == "inventory") {
    if (!TakeSecurityCenter(&args)) return 2;
    return qenhost::RunInventory(
        args,
        [](const std::string& text) {
          return corvalelib::CodePageToWide(platform::kCodePageUtf8, text);
        },
        stdout);
  }
  host::StartQueue();
  const int result = RunSimSession(args);
  // The log's place ends a text trace; a wrong command line drove nothing.
  if (result != qenhost::kExitUsage && std::find(args.begin(), args.end(), "--json") == args.end())
    std::printf("log: %s\n",
                sim::HostPath(u"C:\\Windows\\System32\\config\\cvllog\\QEN.log").c_str());
  // The machine goes down with the host: the COM objects that the module forgets by design at
  // unload (its Security Center connections) go with it.
  sim::Reset();
  return result;
}
