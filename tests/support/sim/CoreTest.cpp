#include "tests/support/CoreTest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/Sim.h"
#include "tests/support/TempRoot.h"
#include "tests/support/sim/SimFixture.h"

namespace coretest {

namespace {
std::optional<TempRoot> root;  // the host folder behind the simulated drives
}  // namespace

const std::string& SimRoot() {
  static std::string path;
  path = root ? root->Path().string() : std::string();
  return path;
}

std::u16string StartMachine() {
  root.emplace("sim");
  // The root first: Reset makes the system folder below the root it finds, and the last
  // test's root is gone.
  sim::SetFileRoot(root->Path().string());
  sim::Reset();
  // Host files are reached through Z:, as under Wine.
  sim::MapDrive(u'Z', "/");
  const std::u16string folder = u"C:\\Temp\\";
  std::filesystem::create_directories(HostPath(folder));
  return folder;
}

void StopMachine() {
  sim::Reset();
  root.reset();
}

std::filesystem::path HostPath(std::u16string_view windowsPath) {
  return sim::HostPath(windowsPath);
}

void RemoveRegistryKey(std::u16string_view path) { sim::DeleteRegistryKey(path); }

void SetLastWriteTime(std::u16string_view windowsPath, uint64_t fileTime) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  const uint64_t since1970 = fileTime - kUnixEpoch;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(since1970 / 10000000);
  times[1].tv_nsec = static_cast<long>(since1970 % 10000000 * 100);
  EXPECT_EQ(0, ::utimensat(AT_FDCWD, sim::HostPath(windowsPath).c_str(), times, 0));
}

struct Viewer {
  platform::WindowHandle window;
};

Viewer* OpenViewer(const std::u16string& title) { return new Viewer{sim::AddWindow(title)}; }

std::vector<std::string> ViewerReceived(Viewer* viewer) {
  std::vector<std::string> received;
  for (const sim::CopyData& data : sim::CopyDataReceived())
    if (data.window == viewer->window) received.emplace_back(data.bytes.begin(), data.bytes.end());
  return received;
}

void CloseViewer(Viewer* viewer) {
  sim::RemoveWindow(viewer->window);
  delete viewer;
}

}  // namespace coretest
