// Internals of the simulated Windows shared by its facilities.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LastError.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"

namespace sim::detail {

// Whether TerminateThread has ended the calling thread, which must then go no further
// (Thread.cpp; declared here for TakeFault).
bool TerminationPending();
// Whether any fault is armed or calls are recorded (Faults.cpp); set under the fault table's
// lock by every change of either.
extern std::atomic<bool> faultsArmed;
// TakeFault once a fault is armed, calls are recorded or the calling thread was terminated.
std::optional<uint32_t> TakeArmedFault(Op op);

// The fault armed for op, if any; consumes one of a FailNext count. While none is armed and no
// call is recorded, a call learns so from one flag.
inline std::optional<uint32_t> TakeFault(Op op) {
  if (!faultsArmed.load(std::memory_order_acquire) && !TerminationPending()) return std::nullopt;
  return TakeArmedFault(op);
}

// Fails the call as Windows would: sets the last error and yields true when a fault is armed.
inline bool Injected(Op op) {
  if (auto error = TakeFault(op)) {
    platform::SetLastError(*error);
    return true;
  }
  return false;
}

// For calls that return an HRESULT: the armed fault's error as the result, else S_OK.
inline int32_t InjectedHresult(Op op) {
  auto error = TakeFault(op);
  return error ? static_cast<int32_t>(*error) : 0;
}

// Kernel objects live in one handle table, so that a closed or foreign handle is refused with
// ERROR_INVALID_HANDLE as on Windows.
class Object {
 public:
  virtual ~Object() = default;
  // WaitForSingleObject on this object.
  virtual uint32_t Wait(uint32_t milliseconds);
};

// The table holds every kind; a handle goes in as the kind its creator hands out.
void* InsertObject(std::shared_ptr<Object> object);
template <class Kind>
Kind Insert(std::shared_ptr<Object> object) {
  return static_cast<Kind>(InsertObject(std::move(object)));
}
std::shared_ptr<Object> Find(const void* handle);
template <class T>
std::shared_ptr<T> FindAs(const void* handle) {
  // The found reference itself is handed on, not a second one.
  std::shared_ptr<Object> object = Find(handle);
  T* typed = dynamic_cast<T*>(object.get());
  return typed ? std::shared_ptr<T>(std::move(object), typed) : nullptr;
}
// FindAs for a call that fails as Windows fails it: null with ERROR_INVALID_HANDLE as the last
// error when the handle names no T.
template <class T>
std::shared_ptr<T> FindOrFail(const void* handle) {
  std::shared_ptr<T> object = FindAs<T>(handle);
  if (!object) platform::SetLastError(platform::kErrorInvalidHandle);
  return object;
}
bool Remove(const void* handle);

// --- Waiting (Clock.cpp) -------------------------------------------------------------------
// One lock guards the clock and the state of every waitable object, as the NT kernel's
// dispatcher lock does: a wait sees its object and the clock change in one order.
std::unique_lock<std::mutex> LockDispatcher();
// Wakes every waiter to look at its object again; the caller holds the dispatcher lock.
void WakeWaiters();
// Blocks the caller, which holds `lock`, until take() hands it the object (the wait result)
// or the time-out passes, by the rule of the virtual clock. owner() names the thread that
// alone can make the object available (0: none known). For an object that no thread owns (an
// event), a following thread's timed wait sleeps on the clock, and ready() (which takes
// nothing) says whether the object would end the wait now.
uint32_t WaitForObject(std::unique_lock<std::mutex>& lock, uint32_t milliseconds,
                       const std::function<std::optional<uint32_t>()>& take,
                       const std::function<uint32_t()>& owner,
                       const std::function<bool()>& ready = {});
// A real wait on the dispatcher, without time-out or clock, until done() holds.
void WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

// --- Threads (Thread.cpp) ------------------------------------------------------------------
// Blocks the calling thread for good once TerminateThread has ended it: abandons its mutexes,
// signals its handle, never returns. `held` is the dispatcher lock when the caller holds it.
[[noreturn]] void Park(std::unique_lock<std::mutex>* held);
// The mutexes the calling thread owns, kernel and user-mode, abandoned (Sync.cpp).
void AbandonOwnedMutexes();

// --- Files (Files.cpp) ----------------------------------------------------------------------
// The Windows error of a failed host file call on hostPath (errno).
uint32_t WindowsErrorOf(int error, const std::string& hostPath);
// A path completed against the current directory as GetFullPathNameW completes it, without a
// trailing backslash except at a drive's root.
std::u16string FullWindowsPath(std::u16string_view windowsPath);
// The current directory, kept completed, as FullWindowsPath writes it.
std::u16string CurrentDirectory();
void StoreCurrentDirectory(std::u16string_view path);

// --- COM (Com.cpp) --------------------------------------------------------------------------
// The objects the sim hands out as COM interfaces. Every live one is known with its reference
// count, so a Release too many stops the test (as a double free would corrupt Windows' heap)
// and Reset frees what the core dropped without releasing, as the end of a process does.
class ComObject {
 public:
  virtual ~ComObject() = default;
};
// Registers a new object with one reference, the caller's.
template <class T, class... Args>
T* NewComObject(Args&&... args);
void RegisterComObject(ComObject* object);
void AddRefComObject(const ComObject* object);
void ReleaseComObject(const ComObject* object);
// CO_E_NOTINITIALIZED unless the calling thread called CoInitialize since Reset.
int32_t CheckComInitialized();
// The calling thread's apartment, 0 when it has none: each CoInitialize that makes one gives it
// a number of its own, so an object can tell its apartment from a later one of the same thread.
uint64_t CurrentApartment();

template <class T, class... Args>
T* NewComObject(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  RegisterComObject(object);
  return object;
}

// --- Security descriptors (SharedMemory.cpp) ------------------------------------------------
// A descriptor in SDDL of the form the sim knows: a DACL alone, "D:" with the flags P, AI and
// AR, then entries "(type;flags;rights;;;trustee)". Windows refuses a malformed one with
// ERROR_INVALID_PARAMETER.
bool WellFormedDescriptor(std::u16string_view sddl);

// --- Automation (Automation.cpp) -----------------------------------------------------------
// Whether text is a BSTR that SysAllocString gave and nothing freed yet.
bool IsLiveBstr(const char16_t* text);

// --- Text ----------------------------------------------------------------------------------
// UTF-8 for host file names; not subject to the code-page faults a test injects.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// Names and window titles compare as Windows compares them: letters in any case.
char16_t FoldCase(char16_t c);
bool SameText(std::u16string_view a, std::u16string_view b);
// Orders names as they compare, for maps found by name in any case (registry keys, services).
struct NameLess {
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const char16_t x = FoldCase(a[i]);
      const char16_t y = FoldCase(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// --- Read-back -----------------------------------------------------------------------------
// Keeps the latest kKeptRecords and counts the ones it let go, so that long runs stay flat.
template <class T>
class Records {
 public:
  void Add(T record) {
    if (kept_.size() == kKeptRecords) {
      kept_.pop_front();
      ++dropped_;
    }
    kept_.push_back(std::move(record));
  }
  std::vector<T> Copy() const { return std::vector<T>(kept_.begin(), kept_.end()); }
  uint64_t Dropped() const { return dropped_; }
  void Clear() {
    kept_.clear();
    dropped_ = 0;
  }

 private:
  std::deque<T> kept_;
  uint64_t dropped_ = 0;
};

// Resets of the facilities, called by sim::Reset.
void ResetDebug();
void ResetFiles();
void ResetProcesses();
void ResetMessages();
void ResetOsVersion();
void ResetRegistry();
void ResetServices();
void ResetSync();
void ResetThreads();
void ResetClock();
void ResetWindows();
void ResetSharedMemory();
void ResetCom();
void ResetWmi();
void ResetFirewall();

}  // namespace sim::detail
