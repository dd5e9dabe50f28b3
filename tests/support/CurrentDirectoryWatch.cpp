#include "tests/support/CurrentDirectoryWatch.h"

#include <chrono>

#include "common/Directories.h"

CurrentDirectoryWatch::CurrentDirectoryWatch(std::function<bool()> running,
                                             std::function<void()> release)
    : running(std::move(running)), release(std::move(release)) {
  watcher = std::thread([this] {
    while (!done) {
      seen.insert(corvalelib::GetCurrentDir());
      if (!seenWhileRunning && this->running()) {
        seen.insert(corvalelib::GetCurrentDir());
        seenWhileRunning = true;
        this->release();
      }
      // A short nap leaves the cores to the program and the module on a loaded machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void CurrentDirectoryWatch::Stop() {
  done = true;
  if (watcher.joinable()) watcher.join();
}
