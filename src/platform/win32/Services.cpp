/*
 * Queries, reconfigures and starts Windows services. OpenSCManager gives the manager handle that
 * OpenService needs, and the service handle then goes to the other calls; both kinds are closed
 * with CloseServiceHandle. What a handle may do is fixed by the access asked for when it was
 * opened.
 */
#include "platform/Services.h"

#include <cstddef>

#include "platform/win32/Win32.h"

namespace platform {

namespace {

// The seam's records are Windows' own, so buffers pass straight through.
static_assert(sizeof(ServiceStatus) == sizeof(SERVICE_STATUS));
// Equal sizes alone would not show two DWORD fields swapped, so fields along the record are
// checked too.
static_assert(offsetof(ServiceStatus, currentState) == offsetof(SERVICE_STATUS, dwCurrentState));
static_assert(offsetof(ServiceStatus, waitHint) == offsetof(SERVICE_STATUS, dwWaitHint));
// QueryServiceConfig writes Windows' record directly into the caller's buffer, so a mismatch here
// would corrupt every later read.
static_assert(sizeof(ServiceConfig) == sizeof(QUERY_SERVICE_CONFIGW) &&
              alignof(ServiceConfig) == alignof(QUERY_SERVICE_CONFIGW));
static_assert(offsetof(ServiceConfig, startType) == offsetof(QUERY_SERVICE_CONFIGW, dwStartType));
static_assert(offsetof(ServiceConfig, binaryPathName) ==
              offsetof(QUERY_SERVICE_CONFIGW, lpBinaryPathName));
static_assert(offsetof(ServiceConfig, tagId) == offsetof(QUERY_SERVICE_CONFIGW, dwTagId));
static_assert(offsetof(ServiceConfig, displayName) ==
              offsetof(QUERY_SERVICE_CONFIGW, lpDisplayName));

}  // namespace

ServiceHandle OpenSCManager(const char16_t* database, uint32_t access) {
  // The null machine name selects the local computer.
  return win32::FromWin(::OpenSCManagerW(nullptr, win32::W(database), access));
}

ServiceHandle OpenService(ServiceHandle manager, const char16_t* name, uint32_t access) {
  return win32::FromWin(::OpenServiceW(win32::ToWin(manager), win32::W(name), access));
}

bool QueryServiceStatus(ServiceHandle service, ServiceStatus* status) {
  SERVICE_STATUS raw;
  // The copy below fills ServiceStatus by position, so its members must keep this order.
  if (!::QueryServiceStatus(win32::ToWin(service), &raw)) return false;
  *status = ServiceStatus{raw.dwServiceType,
                          raw.dwCurrentState,
                          raw.dwControlsAccepted,
                          raw.dwWin32ExitCode,
                          raw.dwServiceSpecificExitCode,
                          raw.dwCheckPoint,
                          raw.dwWaitHint};
  return true;
}

// The record's strings lie behind it in the same buffer, so bufferBytes must normally exceed
// sizeof(ServiceConfig), and the pointers last only as long as the buffer. Call once with 0 bytes
// to get false and the size, then again with a buffer that large.
bool QueryServiceConfig(ServiceHandle service, ServiceConfig* config, uint32_t bufferBytes,
                        uint32_t* bytesNeeded) {
  DWORD needed = 0;
  const BOOL ok =
      ::QueryServiceConfigW(win32::ToWin(service), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config),
                            bufferBytes, &needed);
  // Set only when the buffer was too small; after another failure, such as denied access, the
  // caller's value stays as it was.
  if (!ok && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER && bytesNeeded) *bytesNeeded = needed;
  return ok != FALSE;
}

bool ChangeServiceConfig(ServiceHandle service, uint32_t startType) {
  // Only the start type changes: SERVICE_NO_CHANGE and the null pointers keep the other settings.
  return ::ChangeServiceConfigW(win32::ToWin(service), SERVICE_NO_CHANGE, startType,
                                SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr) != FALSE;
}

bool StartService(ServiceHandle service) {
  // Success means the start was accepted, not that the service is running; QueryServiceStatus
  // shows when it gets there.
  return ::StartServiceW(win32::ToWin(service), 0, nullptr) != FALSE;
}

bool CloseServiceHandle(ServiceHandle handle) {
  return ::CloseServiceHandle(win32::ToWin(handle)) != FALSE;
}

}  // namespace platform
