// The thread primitives of libgcc's unwinder, its emulated TLS and libstdc++'s guards, in place
// of winpthreads' (the link wraps pthread_once and the pthread key calls, see CMakeLists.txt).
// winpthreads builds a record for every thread that calls pthread_once or touches a key, with a
// duplicated thread handle, an event and a TLS slot of its own, and frees the record only when
// that thread ends, the slot never. The unwinder's registration at load runs pthread_once, so
// each load left the loading thread's record behind, and after some thousand reloads the
// process had no TLS slot left. These keep no per-thread record and own their slots.
#include "dll/StaticRuntime.h"

#include <atomic>
#include <cerrno>

#include "platform/win32/Win32.h"

namespace __gnu_cxx {
void __freeres();  // libstdc++'s own: frees the emergency exception pool
}

namespace {

// pthread_once_t states.
constexpr long kOnceNotRun = 0;  // PTHREAD_ONCE_INIT
constexpr long kOnceRunning = 1;
constexpr long kOnceDone = 2;

// emutls takes one key; the rest is headroom.
constexpr unsigned kMaxKeys = 8;
constexpr int kDestructorRounds = 4;

struct Key {
  std::atomic<bool> inUse{false};
  DWORD slot = TLS_OUT_OF_INDEXES;
  void (*destructor)(void*) = nullptr;
};

SRWLOCK keysLock = SRWLOCK_INIT;
Key keys[kMaxKeys];

Key* Find(unsigned key) {
  return key < kMaxKeys && keys[key].inUse.load(std::memory_order_acquire) ? &keys[key] : nullptr;
}

// The destructors of this thread's values, repeated while a destructor sets another value.
void RunDestructors() {
  for (int round = 0; round < kDestructorRounds; ++round) {
    bool ran = false;
    for (Key& key : keys) {
      if (!key.inUse.load(std::memory_order_acquire) || !key.destructor) continue;
      void* value = TlsGetValue(key.slot);
      if (!value) continue;
      TlsSetValue(key.slot, nullptr);
      key.destructor(value);
      ran = true;
    }
    if (!ran) return;
  }
}

// A thread that ends while the image is loaded gives its values back here, as winpthreads'
// own callback did. (Windows calls an image's TLS callbacks despite DisableThreadLibraryCalls.)
void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_DETACH) RunDestructors();
}

}  // namespace

// Between mingw's .CRT$XLA and .CRT$XLZ markers: one more TLS callback of this image.
extern "C" __attribute__((section(".CRT$XLQ"), used)) const PIMAGE_TLS_CALLBACK qenKeyCallback =
    OnThreadEvent;

extern "C" {

int __wrap_pthread_once(long* once, void (*init)()) {
  auto* state = reinterpret_cast<volatile LONG*>(once);
  for (int spins = 0;; ++spins) {
    const LONG seen = InterlockedCompareExchange(state, kOnceRunning, kOnceNotRun);
    if (seen == kOnceDone) return 0;
    if (seen == kOnceNotRun) break;
    // Another thread runs the routine: a few yields, then sleeps so that a thread of lower
    // priority gets to finish it.
    if (spins < 64) {
      SwitchToThread();
    } else {
      Sleep(1);
    }
  }
  try {
    init();
  } catch (...) {
    InterlockedExchange(state, kOnceNotRun);  // as after pthread_once's cancellation: run again
    throw;
  }
  InterlockedExchange(state, kOnceDone);
  return 0;
}

int __wrap_pthread_key_create(unsigned* key, void (*destructor)(void*)) {
  AcquireSRWLockExclusive(&keysLock);
  int result = EAGAIN;
  for (unsigned i = 0; i < kMaxKeys; ++i) {
    if (keys[i].inUse.load(std::memory_order_relaxed)) continue;
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    keys[i].slot = slot;
    keys[i].destructor = destructor;
    keys[i].inUse.store(true, std::memory_order_release);
    *key = i;
    result = 0;
    break;
  }
  ReleaseSRWLockExclusive(&keysLock);
  return result;
}

int __wrap_pthread_key_delete(unsigned key) {
  AcquireSRWLockExclusive(&keysLock);
  Key* found = Find(key);
  if (found) {
    found->inUse.store(false, std::memory_order_release);
    TlsFree(found->slot);
  }
  ReleaseSRWLockExclusive(&keysLock);
  return found ? 0 : EINVAL;
}

// A key that is gone reads as empty and takes no value: its slot may already be another
// module's.
void* __wrap_pthread_getspecific(unsigned key) {
  const Key* found = Find(key);
  if (!found) return nullptr;
  const DWORD error = GetLastError();  // pthread_getspecific leaves the last error alone
  void* value = TlsGetValue(found->slot);
  SetLastError(error);
  return value;
}

int __wrap_pthread_setspecific(unsigned key, const void* value) {
  const Key* found = Find(key);
  if (!found) return EINVAL;
  return TlsSetValue(found->slot, const_cast<void*>(value)) ? 0 : ENOMEM;
}

}  // extern "C"

void ReleaseStaticRuntime() {
  RunDestructors();
  for (unsigned key = 0; key < kMaxKeys; ++key) __wrap_pthread_key_delete(key);
  __gnu_cxx::__freeres();
}
