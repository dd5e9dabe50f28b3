/*
 * Keeps the one library image behind an atomic pointer: Load builds and starts it unless one
 * exists, and Unload stops and deletes it.
 */
#include "module/LibraryImage.h"

#include <atomic>

namespace {
std::atomic<LibraryImage*> current{nullptr};
}

LibraryImage::LibraryImage() = default;
LibraryImage::~LibraryImage() = default;

bool LibraryImage::Load() {
  if (current.load()) return true;
  auto image = std::unique_ptr<LibraryImage>(new LibraryImage);
  // Published before InitInstance, so code running inside it can already reach the image through
  // Current.
  current.store(image.get());
  if (!image->app.InitInstance()) {
    current.store(nullptr);
    return false;
  }
  image.release();
  return true;
}

void LibraryImage::Unload() {
  LibraryImage* image = current.load();
  if (!image) return;
  image->app.ExitInstance();
  current.store(nullptr);
  delete image;
}

LibraryImage* LibraryImage::Current() { return current.load(); }
