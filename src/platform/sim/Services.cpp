// The service control manager of the simulated Windows: services by name in any case, with a
// state, a start type and what a start does; manager and service handles in the handle table.
#include "platform/Services.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sim/SimState.h"

namespace {

constexpr uint32_t kServiceAcceptStop = 0x1;
// As a start type it means "leave as it is"; see ChangeServiceConfig.
constexpr uint32_t kServiceNoChange = 0xFFFFFFFFu;
constexpr char16_t kLocalSystem[] = u"LocalSystem";

struct Entry {
  // Keeps the spelling of the first SetService, and is what the call records and the start hook
  // are given.
  std::u16string name;  // as installed
  sim::Service service;
  const std::u16string& DisplayName() const {
    return service.displayName.empty() ? name : service.displayName;
  }
};

// The mutex guards all the other members and the contents of each Entry, also when the Entry is
// reached through a handle.
struct Manager {
  std::mutex mutex;
  std::map<std::u16string, std::shared_ptr<Entry>, sim::detail::NameLess> services;
  sim::detail::Records<sim::ServiceCall> calls;
  std::function<void(std::u16string_view)> onStart;
};
Manager& TheManager() {
  static Manager manager;
  return manager;
}

class ManagerHandleObject : public sim::detail::Object {
 public:
  explicit ManagerHandleObject(uint32_t access) : access(access) {}
  const uint32_t access;
};

// Holds the entry itself, so the handle goes on working after RemoveService has taken the service
// out of the map.
class ServiceHandleObject : public sim::detail::Object {
 public:
  ServiceHandleObject(std::shared_ptr<Entry> entry, uint32_t access)
      : entry(std::move(entry)), access(access) {}
  const std::shared_ptr<Entry> entry;
  const uint32_t access;
};

// Caller holds the manager's mutex.
void Record(Manager& manager, sim::Op op, std::u16string service, bool succeeded) {
  manager.calls.Add(sim::ServiceCall{op, std::move(service), succeeded});
}

// Returns false so that a check can set the error and leave in one statement.
bool Fail(uint32_t error) {
  platform::SetLastError(error);
  return false;
}

// One call on a service handle: the fault armed for op, the handle and the right it needs, then
// act(entry) under the manager's lock; each call is recorded with its outcome.
template <class Act>
bool OnService(sim::Op op, platform::ServiceHandle handle, uint32_t right, Act act) {
  Manager& manager = TheManager();
  const auto object = sim::detail::FindAs<ServiceHandleObject>(handle);
  std::lock_guard lock(manager.mutex);
  const std::u16string name = object ? object->entry->name : std::u16string();
  bool ok = false;
  // An armed fault is tested first and so wins over a bad handle or a missing right; ok stays
  // false and act does not run.
  if (sim::detail::Injected(op)) {
  } else if (!object) {
    platform::SetLastError(platform::kErrorInvalidHandle);
  } else if ((object->access & right) != right) {
    platform::SetLastError(platform::kErrorAccessDenied);
  } else {
    // The mutex is held and is not recursive, so act must not call anything that takes it, such as
    // GetService.
    ok = act(*object->entry);
  }
  // A handle that names no service leaves nothing to file the call under, so such a call is not
  // recorded.
  if (object) Record(manager, op, name, ok);
  return ok;
}

// The record and its texts, laid out in one buffer as Windows lays them out.
uint32_t ConfigBytes(const Entry& entry) {
  // Must count the same texts as the Put calls in QueryServiceConfig, or they would write past the
  // size tested there. For the path "C:\a.exe" and a service "svc" without a display name: 9 + 1 +
  // 2 + 12 + 4 = 28 units, so 56 bytes after the record.
  const size_t units =
      (entry.service.binaryPath.size() + 1) + 1 /* group */ + 2 /* dependencies */ +
      (std::char_traits<char16_t>::length(kLocalSystem) + 1) + (entry.DisplayName().size() + 1);
  return static_cast<uint32_t>(sizeof(platform::ServiceConfig) + units * sizeof(char16_t));
}

// Writes the text at cursor, moves cursor past its terminators and returns where the text starts.
// It checks no bounds: the caller must have made sure of the room.
char16_t* Put(char16_t*& cursor, std::u16string_view text, size_t terminators = 1) {
  char16_t* start = cursor;
  std::memcpy(cursor, text.data(), text.size() * sizeof(char16_t));
  cursor += text.size();
  for (size_t i = 0; i < terminators; ++i) *cursor++ = u'\0';
  return start;
}

}  // namespace

namespace sim {

void SetService(std::u16string_view name, const Service& service) {
  Manager& manager = TheManager();
  std::lock_guard lock(manager.mutex);
  auto& entry = manager.services[std::u16string(name)];
  // The map gives a null pointer for a new name. An existing entry is kept and only its settings
  // are replaced, so open handles see the change and the first spelling of the name stays.
  if (!entry) entry = std::make_shared<Entry>(Entry{std::u16string(name), {}});
  entry->service = service;
}

std::optional<Service> GetService(std::u16string_view name) {
  Manager& manager = TheManager();
  std::lock_guard lock(manager.mutex);
  auto it = manager.services.find(std::u16string(name));
  if (it == manager.services.end()) return std::nullopt;
  return it->second->service;
}

void RemoveService(std::u16string_view name) {
  Manager& manager = TheManager();
  std::lock_guard lock(manager.mutex);
  // Handles that are open keep the old entry. A later SetService with this name makes a new one,
  // which they do not see.
  manager.services.erase(std::u16string(name));
}

std::vector<ServiceCall> ServiceCalls() {
  Manager& manager = TheManager();
  std::lock_guard lock(manager.mutex);
  return manager.calls.Copy();
}

// Replaces the hook set before; an empty function takes it away.
void OnServiceStart(std::function<void(std::u16string_view service)> hook) {
  Manager& manager = TheManager();
  std::lock_guard lock(manager.mutex);
  manager.onStart = std::move(hook);
}

namespace detail {

// Leaves a single service, wscsvc, running and started automatically, with no recorded calls and
// no hook.
void ResetServices() {
  Manager& manager = TheManager();
  std::lock_guard lock(manager.mutex);
  manager.services.clear();
  Service securityCenter;
  securityCenter.currentState = platform::kServiceRunning;
  securityCenter.startType = platform::kServiceAutoStart;
  securityCenter.displayName = u"Security Center";
  manager.services[u"wscsvc"] = std::make_shared<Entry>(Entry{u"wscsvc", securityCenter});
  manager.calls.Clear();
  manager.onStart = nullptr;
}

}  // namespace detail
}  // namespace sim

namespace platform {

ServiceHandle OpenSCManager(const char16_t* database, uint32_t access) {
  if (sim::detail::Injected(sim::Op::kOpenSCManager)) return nullptr;
  // A null database stands for the active one, the only one there is.
  if (database && !sim::detail::SameText(database, kServicesActiveDatabase)) {
    SetLastError(kErrorInvalidName);  // Wine's answer for a database it does not have
    return nullptr;
  }
  return sim::detail::Insert<ServiceHandle>(std::make_shared<ManagerHandleObject>(access));
}

ServiceHandle OpenService(ServiceHandle manager, const char16_t* name, uint32_t access) {
  Manager& scm = TheManager();
  // Tells a manager's handle from a service's by the kind of object behind it, so a service handle
  // is refused here.
  const bool isManager = sim::detail::FindAs<ManagerHandleObject>(manager) != nullptr;
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(scm.mutex);
    const std::u16string asked = name ? name : u"";
    if (sim::detail::Injected(sim::Op::kOpenService)) {
    } else if (!isManager) {
      SetLastError(kErrorInvalidHandle);
    } else if (auto it = scm.services.find(asked); it == scm.services.end()) {
      SetLastError(kErrorServiceDoesNotExist);
    } else {
      entry = it->second;
    }
    // Failed opens are recorded as well. A service that was found goes in under its installed
    // spelling, otherwise the name is the one asked for.
    Record(scm, sim::Op::kOpenService, entry ? entry->name : asked, entry != nullptr);
  }
  if (!entry) return nullptr;
  // The rights are stored as asked, without a check; OnService tests them on each later call.
  return sim::detail::Insert<ServiceHandle>(std::make_shared<ServiceHandleObject>(entry, access));
}

bool QueryServiceStatus(ServiceHandle service, ServiceStatus* status) {
  return OnService(sim::Op::kQueryServiceStatus, service, kServiceQueryStatus, [&](Entry& entry) {
    const sim::Service& s = entry.service;
    *status = ServiceStatus{};
    status->serviceType = kServiceWin32OwnProcess;
    status->currentState = s.currentState;
    // Only a running service takes a stop; in a pending or stopped state no controls are reported.
    status->controlsAccepted = s.currentState == kServiceRunning ? kServiceAcceptStop : 0;
    return true;
  });
}

bool QueryServiceConfig(ServiceHandle service, ServiceConfig* config, uint32_t bufferBytes,
                        uint32_t* bytesNeeded) {
  return OnService(sim::Op::kQueryServiceConfig, service, kServiceQueryConfig, [&](Entry& entry) {
    const uint32_t needed = ConfigBytes(entry);
    if (!bytesNeeded) return Fail(kErrorInvalidAddress);
    // Lets a caller ask with no buffer, allocate *bytesNeeded bytes and ask again. On success
    // *bytesNeeded is not written.
    if (bufferBytes < needed || !config) {
      *bytesNeeded = needed;
      return Fail(kErrorInsufficientBuffer);
    }
    // The texts follow directly after the record in the caller's buffer and the record's pointers
    // point at them, so they hold only as long as that buffer stays in place.
    auto* cursor = reinterpret_cast<char16_t*>(config + 1);
    *config = ServiceConfig{};
    config->serviceType = kServiceWin32OwnProcess;
    config->startType = entry.service.startType;
    config->errorControl = 1;  // SERVICE_ERROR_NORMAL
    config->binaryPathName = Put(cursor, entry.service.binaryPath);
    config->loadOrderGroup = Put(cursor, u"");
    // The dependencies are a list closed by an additional NUL, so the empty list takes two.
    config->dependencies = Put(cursor, u"", 2);
    config->serviceStartName = Put(cursor, kLocalSystem);
    config->displayName = Put(cursor, entry.DisplayName());
    return true;
  });
}

bool ChangeServiceConfig(ServiceHandle service, uint32_t startType) {
  return OnService(sim::Op::kChangeServiceConfig, service, kServiceChangeConfig, [&](Entry& entry) {
    // Must come before the range test, which would refuse this value as too large.
    if (startType == kServiceNoChange) return true;
    // Boot and system start are for drivers.
    if (startType < kServiceAutoStart || startType > kServiceDisabled)
      return Fail(kErrorInvalidParameter);
    // The current state is not touched: a running service that is disabled goes on running, and
    // only its next start fails.
    entry.service.startType = startType;
    return true;
  });
}

bool StartService(ServiceHandle service) {
  if (const auto object = sim::detail::FindAs<ServiceHandleObject>(service)) {
    std::function<void(std::u16string_view)> hook;
    {
      Manager& manager = TheManager();
      std::lock_guard lock(manager.mutex);
      // Copied so that it can be called after the mutex is released. The hook may then call
      // SetService or GetService without a deadlock, and what it changes decides how this start
      // goes.
      hook = manager.onStart;
    }
    // Runs for every valid service handle, even when the start then fails through an armed fault,
    // a missing right or the service's state.
    if (hook) hook(object->entry->name);
  }
  return OnService(sim::Op::kStartService, service, kServiceStart, [](Entry& entry) {
    sim::Service& s = entry.service;
    // Tested before the state, so a service that is running but disabled gives
    // kErrorServiceDisabled.
    if (s.startType == kServiceDisabled) return Fail(kErrorServiceDisabled);
    // Anything but stopped counts as running, a pending start included.
    if (s.currentState != kServiceStopped) return Fail(kErrorServiceAlreadyRunning);
    switch (s.startOutcome) {
      case sim::StartOutcome::kRuns:
        s.currentState = kServiceRunning;
        return true;
      case sim::StartOutcome::kFails:
        // The state stays stopped, so the start can be tried again.
        return Fail(s.startError);
      case sim::StartOutcome::kStaysPending:
        // The start itself succeeds, but nothing here moves the service on to running; it stays
        // pending until SetService changes it.
        s.currentState = kServiceStartPending;
        return true;
    }
    return true;
  });
}

bool CloseServiceHandle(ServiceHandle handle) {
  const bool ours = sim::detail::FindAs<ManagerHandleObject>(handle) ||
                    sim::detail::FindAs<ServiceHandleObject>(handle);
  // Handles of other kinds are refused before Remove is tried, and Remove can still fail if
  // another thread closes the handle in between.
  if (!ours || !sim::detail::Remove(handle)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace platform
