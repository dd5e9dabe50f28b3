// The fixtures of the portable tests, which run on both seams: natively on a freshly reset sim, and
// under Wine on Windows. Each test gets an empty folder of its own and a log file that no earlier
// test wrote; CoreImageTest also gets a freshly loaded library image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "QEN.h"
#include "dll/LibraryImage.h"

namespace coretest {

// The seam's part, one file per platform (sim/CoreTest.cpp, win32/CoreTest.cpp).
// A just-booted machine with an empty folder for the next test: its Windows path, ending in a
// backslash. On the sim the whole simulated machine is new; on Windows only the folder is.
std::u16string StartMachine();
// Removes the test's folder and whatever else StartMachine made.
void StopMachine();
// Where a Windows path lies in the file system of this process.
std::filesystem::path HostPath(std::u16string_view windowsPath);
// Removes a key below HKEY_LOCAL_MACHINE with everything below it, past the seam; nothing if
// there is none. On the sim every machine starts without the keys a test makes; Windows keeps
// them.
void RemoveRegistryKey(std::u16string_view path);

// The lines of a log's bytes, split at CR LF (a last line without CR LF is left out).
std::vector<std::string> LinesOf(std::string_view bytes);

// A ReadRule entry naming the path; a path longer than an entry holds fails the test.
RuleFileEntry RuleEntry(std::u16string_view path);

// A wide text as UTF-8, the form tests compare the module's texts in.
std::string Utf8(const std::u16string& text);

// Sets a file's last-write time (a FILETIME: 100 ns since 1601-01-01 UTC).
void SetLastWriteTime(std::u16string_view windowsPath, uint64_t fileTime);

// A top-level window that keeps the bytes of every WM_COPYDATA it receives. On Windows it has a
// thread of its own that pumps its messages, as a viewer in another process would.
struct Viewer;
Viewer* OpenViewer(const std::u16string& title);
std::vector<std::string> ViewerReceived(Viewer* viewer);
void CloseViewer(Viewer* viewer);

}  // namespace coretest

class ViewerWindow {
 public:
  explicit ViewerWindow(const std::u16string& title) : viewer(coretest::OpenViewer(title)) {}
  ~ViewerWindow() { coretest::CloseViewer(viewer); }
  ViewerWindow(const ViewerWindow&) = delete;
  ViewerWindow& operator=(const ViewerWindow&) = delete;

  // What each WM_COPYDATA brought, in order.
  std::vector<std::string> Received() const { return coretest::ViewerReceived(viewer); }

 private:
  coretest::Viewer* viewer;
};

class CoreTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test's own empty folder, a Windows path ending in a backslash, and a path in it.
  const std::u16string& Folder() const { return folder; }
  std::u16string PathOf(std::u16string_view name) const { return folder + std::u16string(name); }

  // Files named by Windows paths, written and read past the seam, with the host's own file I/O.
  // Writing creates the missing folders.
  static void WriteBytes(std::u16string_view path, std::string_view bytes);
  static std::string ReadBytes(std::u16string_view path);

  // The module's log file ("QEN.log" in the system directory's config\cvllog), as bytes and as
  // lines (coretest::LinesOf).
  // One file for the whole program, so static: helpers of a fixture read it without an object.
  static const std::u16string& LogPath() { return logPath; }
  static std::string LogBytes() { return ReadBytes(logPath); }
  static bool LogHas(std::string_view text);
  static std::vector<std::string> LogLines() { return coretest::LinesOf(LogBytes()); }

 private:
  std::u16string folder;
  static inline std::u16string logPath;
};

// A freshly loaded library image (the log set up, the application object initialised) on the
// fixture's machine, unloaded after the test.
template <class Machine>
class WithLibraryImage : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    if (this->HasFatalFailure()) return;
    ASSERT_TRUE(LibraryImage::Load());
  }
  void TearDown() override {
    LibraryImage::Unload();
    Machine::TearDown();
  }
  static LibraryImage& Image() { return *LibraryImage::Current(); }
};

using CoreImageTest = WithLibraryImage<CoreTest>;
