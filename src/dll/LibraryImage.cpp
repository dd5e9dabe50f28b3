#include "dll/LibraryImage.h"

#include <atomic>

#include "common/log/LogArchive.h"

namespace {

std::atomic<LibraryImage*> current{nullptr};

// Leaves no image reachable when its scope ends (unless kept), whatever throws on the way.
struct ForgetCurrent {
  ~ForgetCurrent() {
    if (!keep) current.store(nullptr);
  }
  bool keep = false;
};

}  // namespace

LibraryImage::LibraryImage() = default;
// The watcher logs through the image's log and reads the configuration: it ends while both
// are there, before the members go.
LibraryImage::~LibraryImage() { config.StopAndJoin(); }

// Loading and unloading log the start and stop lines under the loader lock (DllMain), where the
// rollover must not start the archiver: a line that needs it waits for the next one.
bool LibraryImage::Load() {
  corvalelib::ArchiverPause pause;
  if (current.load()) return true;
  auto image = std::unique_ptr<LibraryImage>(new LibraryImage);
  current.store(image.get());
  // Declared after the image, so an image that could not initialise is unreachable before it
  // is freed.
  ForgetCurrent unlessInitialised;
  if (!image->app.InitInstance()) return false;
  unlessInitialised.keep = true;
  image.release();
  return true;
}

void LibraryImage::Unload() {
  corvalelib::ArchiverPause pause;
  std::unique_ptr<LibraryImage> image(current.load());
  if (!image) return;
  // Torn down whatever ExitInstance does: a failing log line must not keep the heap, the log
  // file and the mutexes of an unloaded library.
  ForgetCurrent forget;
  image->app.ExitInstance();
}

void LibraryImage::UnloadAtProcessExit() {
  LibraryImage* image = current.load();
  if (!image) return;
  corvalelib::ArchiverPause pause;
  ForgetCurrent forget;
  // It takes no critical section: its one wait is on the log's lock, which a killed owner
  // leaves abandoned, so the wait ends at once and needs no other thread.
  image->app.ExitInstance();
}

LibraryImage* LibraryImage::Current() { return current.load(); }
