// The service control manager of the local machine: the manager's and a service's handles, a
// service's status and configuration, its start type and its start.
//
// As in Windows, a call that fails returns false (or a null handle) and leaves the reason as
// the thread's last-error value; an out-parameter is written only on success.
#pragma once

#include <cstdint>

#include "platform/Types.h"
#include "platform/UniqueHandle.h"

namespace platform {

// The database of the services that are installed (SERVICES_ACTIVE_DATABASE).
inline constexpr char16_t kServicesActiveDatabase[] = u"ServicesActive";

// Access rights of the manager and of a service (winsvc.h).
inline constexpr uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr uint32_t kServiceQueryConfig = 0x0001;
inline constexpr uint32_t kServiceChangeConfig = 0x0002;
inline constexpr uint32_t kServiceQueryStatus = 0x0004;
inline constexpr uint32_t kServiceStart = 0x0010;
inline constexpr uint32_t kServiceAllAccess = 0xF01FF;

// The current state of a service.
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;

// Start types.
inline constexpr uint32_t kServiceBootStart = 0;
inline constexpr uint32_t kServiceSystemStart = 1;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceDisabled = 4;

// Service types.
inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;

// SERVICE_STATUS.
struct ServiceStatus {
  uint32_t serviceType;
  uint32_t currentState;
  uint32_t controlsAccepted;
  uint32_t win32ExitCode;
  uint32_t serviceSpecificExitCode;
  uint32_t checkPoint;
  uint32_t waitHint;
};

// QUERY_SERVICE_CONFIGW: the record at the start of the buffer; its texts lie in the same
// buffer after it. dependencies is a list of texts that ends with an empty one.
struct ServiceConfig {
  uint32_t serviceType;
  uint32_t startType;
  uint32_t errorControl;
  char16_t* binaryPathName;
  char16_t* loadOrderGroup;
  uint32_t tagId;
  char16_t* dependencies;
  char16_t* serviceStartName;
  char16_t* displayName;
};

// OpenSCManagerW on the local machine; null on failure.
ServiceHandle OpenSCManager(const char16_t* database, uint32_t access);
// OpenServiceW: a service by its name, in any case; null on failure
// (ERROR_SERVICE_DOES_NOT_EXIST for a name that no service has).
ServiceHandle OpenService(ServiceHandle manager, const char16_t* name, uint32_t access);

bool QueryServiceStatus(ServiceHandle service, ServiceStatus* status);

// QueryServiceConfigW, in two calls: one with a buffer too small (null and 0 bytes) fails with
// ERROR_INSUFFICIENT_BUFFER and writes the size needed to *bytesNeeded; one with a buffer of at
// least that many bytes, aligned for a ServiceConfig, fills it.
bool QueryServiceConfig(ServiceHandle service, ServiceConfig* config, uint32_t bufferBytes,
                        uint32_t* bytesNeeded);

// ChangeServiceConfigW that changes the start type alone (every other setting SERVICE_NO_CHANGE
// or null).
bool ChangeServiceConfig(ServiceHandle service, uint32_t startType);

// StartServiceW without arguments. It returns once the service is starting, which may still be
// pending; a service that is not stopped gives ERROR_SERVICE_ALREADY_RUNNING, a disabled one
// ERROR_SERVICE_DISABLED.
bool StartService(ServiceHandle service);

bool CloseServiceHandle(ServiceHandle handle);

struct ServiceHandleTraits {
  using Type = ServiceHandle;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type handle) noexcept { CloseServiceHandle(handle); }
};
using UniqueServiceHandle = UniqueHandle<ServiceHandleTraits>;

}  // namespace platform
