// Kernel object handles: closing and owning them.
#pragma once

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

bool CloseHandle(Handle handle);

// Handles that are null when absent (mutexes, events, threads, processes, mappings).
struct KernelHandleTraits {
  using Type = Handle;
  static Type Invalid() { return nullptr; }
  static void Close(Type handle) { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

// Handles that are INVALID_HANDLE_VALUE when absent (files).
struct FileHandleTraits {
  using Type = Handle;
  static Type Invalid() { return kInvalidHandle; }
  static void Close(Type handle) { CloseHandle(handle); }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

}  // namespace platform
