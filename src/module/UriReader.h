// UriReader: a text held in a block of the process-wide text pool and escaped there as one URL
// path segment, for the fields of a request's payload. The pool belongs to the loaded library
// image, which installs it; it is armed when the first reader is built.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "common/Lock.h"
#include "module/Buffer.h"

namespace corvalelib {

class TextPool {
 public:
  static constexpr ModuleBuffer::Counts kCounts = {50, 20, 50, 1, 1};

  // The pool, armed by the first call. Threads that make the first call together arm it once;
  // a pool whose heap could not be created is tried again at the next call.
  ModuleBuffer& Armed();

 private:
  std::atomic<bool> armed{false};
  Mutex armLock;  // ModuleBuffer::Init takes no lock of its own
  ModuleBuffer pool;
};

// The text pool of the loaded library image; null while none is loaded.
TextPool* InstalledTextPool();
void InstallTextPool(TextPool* pool);

class UriReader {
 public:
  // A text of this many characters or more is held as the empty text, which Encode refuses.
  static constexpr uint32_t kMaxChars = 999;

  // Holds a copy of the text (nothing for a null or empty one). Throws the pool's LibException
  // when no block can be had.
  explicit UriReader(const char16_t* text);
  UriReader(const UriReader&) = delete;
  UriReader& operator=(const UriReader&) = delete;

  // Escapes the held text in place (UrlEscapeW with URL_ESCAPE_SEGMENT_ONLY). False with
  // ERROR_INVALID_PARAMETER as the last error when there is no text; false with the text kept
  // when escaping fails.
  bool Encode();
  // The held text; empty when there is none.
  std::u16string_view Text() const;

 private:
  ModuleBuffer* pool;
  PooledBlock block;  // `used` counts characters, the NUL not included
};

}  // namespace corvalelib
