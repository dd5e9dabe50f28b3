/*
 * Brings the Security Center service back through the service control manager and keeps the day of
 * the last check in the registry. Open stores the handle that TryRepair works on, so it has to
 * succeed first. CheckIfNeedRepair uses just the registry and no handle, and its answer tells the
 * caller whether to go on to TryRepair.
 */
#include "repair/SecurityCenterService.h"

#include <vector>

#include "common/DateValue.h"
#include "common/RegKey.h"
#include "common/log/CorvaleLog.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/Types.h"

using corvalelib::kLogDetail;
using corvalelib::kLogError;
using corvalelib::kLogInfo;

bool CSecurityCenterService::Open() {
  platform::UniqueServiceHandle manager(
      platform::OpenSCManager(platform::kServicesActiveDatabase, platform::kScManagerAllAccess));
  if (!manager) {
    QEN_LOG(kLogError, u"Open Service control Manager failed!errno=%u\n", platform::GetLastError());
    return false;
  }
  platform::UniqueServiceHandle opened(
      platform::OpenService(manager.get(), kServiceName, platform::kServiceAllAccess));
  if (!opened) {
    QEN_LOG(kLogError, u"Open Service %s failed!errno=%u\n", kServiceName,
            platform::GetLastError());
    return false;
  }
  // The member is replaced only after both opens succeeded, so a failed call leaves an earlier
  // handle as it was. The manager's handle closes on return; Windows keeps the service handle
  // usable without it.
  service = std::move(opened);
  return true;
}

bool CSecurityCenterService::CheckIfNeedRepair() {
  corvalelib::RegKey reg;
  platform::WinError error = reg.Open(platform::kHkeyLocalMachine, corvalelib::kCorvaleKeyPath,
                                      corvalelib::kCorvaleKeyAccess);
  // The result of the creation replaces that of the open, so the one test below covers both.
  if (error == platform::WinError(platform::kErrorFileNotFound)) {
    QEN_LOG(kLogDetail, u"%s doesn't exist,try to create one!\n", corvalelib::kCorvaleKeyPath);
    error = reg.Create(platform::kHkeyLocalMachine, corvalelib::kCorvaleKeyPath,
                       corvalelib::kCorvaleKeyAccess, corvalelib::kCorvaleKeyDescriptor);
  }
  if (error != platform::WinError(platform::kErrorSuccess)) {
    QEN_LOG(kLogError, u"Open or Create Key failed!errno=%u\n", error.Value());
    return true;
  }

  const corvalelib::DateValue today = corvalelib::DateValue::Now();
  std::array<uint8_t, 8> stored;
  // A value that cannot be read counts as no check today, which is what lets the first run on a
  // machine through.
  if (reg.QueryQWORDValue(kCheckDateValue, &stored) ==
          platform::WinError(platform::kErrorSuccess) &&
      corvalelib::DateValue::FromBytes(stored).IsSameDay(today)) {
    QEN_LOG(kLogInfo, u"SC service has been checked today!skip repairing!\n");
    return false;
  }
  // When this write fails the old day stays, so the next load on the same day gives true again.
  error = reg.SetQWORDValue(kCheckDateValue, today.GetBytes());
  if (error != platform::WinError(platform::kErrorSuccess))
    QEN_LOG(kLogError, u"reg.SetQWORDValue failed!errno=%u\n", error.Value());
  return true;
}

bool CSecurityCenterService::TryRepair() {
  if (!service) {
    platform::SetLastError(platform::kErrorInvalidHandle);
    return false;
  }
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(service.get(), &status)) {
    QEN_LOG(kLogError, u"QueryStatus failed!errno=%u\n", platform::GetLastError());
    return false;
  }
  // Only the running state ends the repair here; a stopped or pending service goes on to the steps
  // below.
  if (status.currentState == platform::kServiceRunning) {
    QEN_LOG(kLogInfo, u"Security Center Service is running!\n");
    return true;
  }

  // The configuration's texts follow the record in one buffer of the size the first call
  // names; ServiceConfig elements keep that buffer aligned for the record.
  uint32_t needed = 0;
  std::vector<platform::ServiceConfig> config;
  // The size query is expected to fail with the insufficient buffer error. Any other outcome, or a
  // failed second call, leaves config empty, which is the failure tested below.
  if (!platform::QueryServiceConfig(service.get(), nullptr, 0, &needed) &&
      platform::GetLastError() == platform::kErrorInsufficientBuffer) {
    // Rounds up to whole records: if a record took 64 bytes and 200 were needed, (200 + 63) / 64
    // gives 4 elements, or 256 bytes.
    config.resize((needed + sizeof(platform::ServiceConfig) - 1) / sizeof(platform::ServiceConfig));
    if (!platform::QueryServiceConfig(
            service.get(), config.data(),
            static_cast<uint32_t>(config.size() * sizeof(platform::ServiceConfig)), &needed))
      config.clear();
  }
  if (config.empty()) {
    QEN_LOG(kLogError, u"QueryStatus failed!errno=%u\n", platform::GetLastError());
    return false;
  }

  // Windows refuses to start a disabled service, so the start type has to change before the start.
  // Any other start type, such as manual, is kept.
  if (config.front().startType == platform::kServiceDisabled &&
      !platform::ChangeServiceConfig(service.get(), platform::kServiceAutoStart)) {
    QEN_LOG(kLogError, u"ChangeConfig failed!errno=%u\n", platform::GetLastError());
    return false;
  }
  if (!platform::StartService(service.get())) {
    QEN_LOG(kLogError, u"Start Service failed!errno=%u\n", platform::GetLastError());
    return false;
  }
  QEN_LOG(kLogInfo, u"SC service started!\n");
  return true;
}
