#include <cstdlib>
#include <string>

#include "platform/sim/Sim.h"
#include "tests/core/CoreTest.h"

namespace coretest {

namespace {
std::string root;  // the host folder behind the simulated drives
}  // namespace

std::u16string StartMachine() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qen-core-XXXXXX";
  EXPECT_NE(nullptr, mkdtemp(pattern.data()));
  root = pattern;
  // The root first: Reset makes the system folder below the root it finds, and the last
  // test's root is gone.
  sim::SetFileRoot(root);
  sim::Reset();
  // Host files are reached through Z:, as under Wine.
  sim::MapDrive(u'Z', "/");
  const std::u16string folder = u"C:\\Temp\\";
  std::filesystem::create_directories(HostPath(folder));
  return folder;
}

void StopMachine() {
  sim::Reset();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

std::filesystem::path HostPath(std::u16string_view windowsPath) {
  return sim::HostPath(windowsPath);
}

void RemoveRegistryKey(std::u16string_view path) { sim::DeleteRegistryKey(path); }

}  // namespace coretest
