// The service control manager: closing and owning its handles (the manager's and a service's).
#pragma once

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

bool CloseServiceHandle(ServiceHandle handle);

struct ServiceHandleTraits {
  using Type = ServiceHandle;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type handle) noexcept { CloseServiceHandle(handle); }
};
using UniqueServiceHandle = UniqueHandle<ServiceHandleTraits>;

}  // namespace platform
