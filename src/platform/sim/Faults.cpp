// Fault injection, the handle table and Reset.
#include <execinfo.h>

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Handle.h"
#include "platform/sim/SimState.h"

namespace sim {

namespace {

// A plan for one operation. When always is set the counts are not looked at; with everything zero
// the operation succeeds.
struct Fault {
  uint32_t error = 0;
  uint32_t passing = 0;    // calls left to succeed before the failing ones
  uint32_t remaining = 0;  // calls left to fail
  bool always = false;
};

std::mutex& FaultMutex() {
  static std::mutex mutex;
  return mutex;
}
std::array<Fault, static_cast<size_t>(Op::kCount)>& Faults() {
  static std::array<Fault, static_cast<size_t>(Op::kCount)> faults;
  return faults;
}

struct CallRecord {
  bool on = false;
  std::vector<SeamCall> calls;
};
CallRecord& Calls() {  // under FaultMutex
  static CallRecord record;
  return record;
}

// Recomputes the flag from scratch, so it must follow each change that can arm or disarm
// something. Recording arms it too, because calls are noted in TakeArmedFault.
void NoteArmed() {  // under FaultMutex
  bool armed = Calls().on;
  for (const Fault& fault : Faults()) armed |= fault.always || fault.remaining > 0;
  detail::faultsArmed.store(armed, std::memory_order_release);
}

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<const void*, std::shared_ptr<detail::Object>> objects;
  // Only ever goes up (0x100, 0x104, 0x108), so a closed handle's value is not given to a later
  // object.
  uintptr_t next = 0x100;
};
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

}  // namespace

// Replaces whatever plan the operation had; counts of successive calls do not add up.
void FailNext(Op op, uint32_t error, uint32_t times) {
  std::lock_guard lock(FaultMutex());
  Faults()[static_cast<size_t>(op)] = Fault{error, 0, times, false};
  NoteArmed();
}

// With passing 2 and times 3, calls one and two succeed, three to five fail with error, and the
// sixth succeeds again.
void FailAfter(Op op, uint32_t passing, uint32_t error, uint32_t times) {
  std::lock_guard lock(FaultMutex());
  Faults()[static_cast<size_t>(op)] = Fault{error, passing, times, false};
  NoteArmed();
}

void FailAlways(Op op, uint32_t error) {
  std::lock_guard lock(FaultMutex());
  Faults()[static_cast<size_t>(op)] = Fault{error, 0, 0, true};
  NoteArmed();
}

void ClearFaults() {
  std::lock_guard lock(FaultMutex());
  Faults().fill(Fault{});
  NoteArmed();
}

// Switching off keeps the calls recorded so far for RecordedSeamCalls; Reset drops them.
void RecordSeamCalls(bool on) {
  std::lock_guard lock(FaultMutex());
  Calls().on = on;
  NoteArmed();
}

std::vector<SeamCall> RecordedSeamCalls() {
  std::lock_guard lock(FaultMutex());
  return Calls().calls;
}

void Reset() {
  ClearFaults();
  {
    // ClearFaults has taken and released this mutex itself and leaves the recording alone, so the
    // lock is taken again here. The scope ends before the other resets run.
    std::lock_guard lock(FaultMutex());
    Calls() = CallRecord{};
    NoteArmed();
  }
  detail::ResetDebug();
  detail::ResetFiles();
  detail::ResetProcesses();
  detail::ResetMessages();
  detail::ResetOsVersion();
  detail::ResetRegistry();
  detail::ResetServices();
  detail::ResetSync();
  detail::ResetThreads();
  detail::ResetClock();
  detail::ResetWindows();
  detail::ResetSharedMemory();
  detail::ResetWmi();
  detail::ResetFirewall();
  // Last: the connections and enumerators the core still holds go with the machine.
  detail::ResetCom();
}

namespace detail {

std::atomic<bool> faultsArmed{false};

std::optional<uint32_t> TakeArmedFault(Op op) {
  // Every operation that can fail is a point where a terminated thread stops.
  if (TerminationPending()) Park(nullptr);
  // Taken after the termination check, so a thread parked there does not hold the mutex and block
  // the others.
  std::lock_guard lock(FaultMutex());
  if (Calls().on) {
    SeamCall call{op, {}};
    backtrace(call.frames.data(), static_cast<int>(call.frames.size()));
    Calls().calls.push_back(call);
  }
  Fault& fault = Faults()[static_cast<size_t>(op)];
  if (fault.always) return fault.error;
  // Tested before passing, so a plan with no failures left stops counting calls.
  if (fault.remaining == 0) return std::nullopt;
  if (fault.passing > 0) {
    --fault.passing;
    return std::nullopt;
  }
  // Only the last planned failure can change the armed flag, so the table is scanned just then.
  if (--fault.remaining == 0) NoteArmed();
  return fault.error;
}

// The answer for kinds of object that do not override it: they cannot be waited on.
uint32_t Object::Wait(uint32_t) {
  platform::SetLastError(platform::kErrorInvalidHandle);
  return platform::kWaitFailed;
}

void* InsertObject(std::shared_ptr<Object> object) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  // Multiples of 4, as Windows hands them out.
  auto* handle = reinterpret_cast<void*>(table.next);
  table.next += 4;
  table.objects.emplace(handle, std::move(object));
  return handle;
}

// The returned pointer shares ownership, so the object outlives a Remove on another thread until
// the caller lets go.
std::shared_ptr<Object> Find(const void* handle) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(handle);
  return it == table.objects.end() ? nullptr : it->second;
}

bool Remove(const void* handle) {
  // Being declared before the lock, it goes after the unlock, so an object's destructor may use
  // the handle table itself.
  std::shared_ptr<Object> doomed;  // destroyed outside the table's lock
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(handle);
  if (it == table.objects.end()) return false;
  doomed = std::move(it->second);
  table.objects.erase(it);
  return true;
}

}  // namespace detail
}  // namespace sim

namespace platform {

bool CloseHandle(KernelHandle handle) {
  if (!sim::detail::Remove(handle.get())) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace platform
