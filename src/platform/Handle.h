// Kernel object handles: the calls that take several kinds, and the owner of each kind.
#pragma once

#include <concepts>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

template <class H>
concept WaitableKind = std::same_as<H, EventHandle> || std::same_as<H, MutexHandle> ||
    std::same_as<H, ThreadHandle> || std::same_as<H, ProcessHandle>;

template <class H>
concept KernelKind =
    WaitableKind<H> || std::same_as<H, FileHandle> || std::same_as<H, MappingHandle>;

// Any kernel object, as CloseHandle takes it. Keys, services, heaps and windows are not kernel
// objects and do not convert.
class KernelHandle {
 public:
  template <KernelKind H>
  KernelHandle(H handle) noexcept : value_(handle) {}
  void* get() const noexcept { return value_; }

 private:
  void* value_;
};

// An object that can be waited for (WaitForSingleObject): events, mutexes, threads, processes.
class WaitableHandle {
 public:
  template <WaitableKind H>
  WaitableHandle(H handle) noexcept : value_(handle) {}
  void* get() const noexcept { return value_; }

 private:
  void* value_;
};

bool CloseHandle(KernelHandle handle);

// Kernel objects that are null when absent.
template <KernelKind H>
struct KernelHandleTraits {
  using Type = H;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type handle) noexcept { CloseHandle(handle); }
};
using UniqueEvent = UniqueHandle<KernelHandleTraits<EventHandle>>;
using UniqueMutex = UniqueHandle<KernelHandleTraits<MutexHandle>>;
using UniqueThread = UniqueHandle<KernelHandleTraits<ThreadHandle>>;
using UniqueProcess = UniqueHandle<KernelHandleTraits<ProcessHandle>>;
using UniqueMapping = UniqueHandle<KernelHandleTraits<MappingHandle>>;

// Files are INVALID_HANDLE_VALUE when absent.
struct FileHandleTraits {
  using Type = FileHandle;
  static Type Invalid() noexcept { return kInvalidHandle; }
  static void Close(Type handle) noexcept { CloseHandle(handle); }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

}  // namespace platform
