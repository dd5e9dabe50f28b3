// Internals of the simulated Windows shared by its facilities.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/LastError.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"

namespace sim::detail {

// The fault armed for op, if any; consumes one of a FailNext count.
std::optional<uint32_t> TakeFault(Op op);

// Fails the call as Windows would: sets the last error and yields true when a fault is armed.
inline bool Injected(Op op) {
  if (auto error = TakeFault(op)) {
    platform::SetLastError(*error);
    return true;
  }
  return false;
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
  return std::dynamic_pointer_cast<T>(Find(handle));
}
bool Remove(const void* handle);

// Resets of the facilities, called by sim::Reset.
void ResetDebug();
void ResetFiles();
void ResetMessages();
void ResetOsVersion();
void ResetSync();
void ResetClock();
void ResetWindows();

}  // namespace sim::detail
