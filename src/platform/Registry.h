// The registry: closing and owning keys.
#pragma once

#include <cstdint>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// RegCloseKey: the Windows error code (ERROR_SUCCESS when closed); the last error is untouched.
uint32_t RegCloseKey(RegKeyHandle key);

struct RegKeyTraits {
  using Type = RegKeyHandle;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type key) noexcept { RegCloseKey(key); }
};
using UniqueRegKey = UniqueHandle<RegKeyTraits>;

}  // namespace platform
