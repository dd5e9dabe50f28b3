// Named shared memory: owning a mapped view. The mapping itself is a kernel object
// (UniqueMapping, Handle.h).
#pragma once

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// UnmapViewOfFile: false with ERROR_INVALID_ADDRESS when no view starts at the address.
bool UnmapViewOfFile(const void* view);

// A view is the address MapViewOfFile gives, null when absent.
struct MappedViewTraits {
  using Type = void*;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type view) noexcept { UnmapViewOfFile(view); }
};
using UniqueMappedView = UniqueHandle<MappedViewTraits>;

}  // namespace platform
