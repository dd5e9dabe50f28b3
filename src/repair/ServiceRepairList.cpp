/*
 * Keeps a set of service names and starts the listed services that do not run. Filling, clearing
 * and repairing share the set under one mutex, and a repair counts the services it found running
 * or could start.
 */
#include "repair/ServiceRepairList.h"

#include "platform/Services.h"

void CServiceRepairList::Clear() {
  corvalelib::Lock guard(servicesLock);
  services.clear();
}

void CServiceRepairList::AddServices(std::span<const std::u16string> names) {
  corvalelib::Lock guard(servicesLock);
  services.insert(names.begin(), names.end());
}

bool CServiceRepairList::RepairServices() {
  corvalelib::Lock guard(servicesLock);
  platform::UniqueServiceHandle manager(
      platform::OpenSCManager(platform::kServicesActiveDatabase, platform::kScManagerAllAccess));
  // Tested before the empty list, so an empty list still gives false when the manager cannot be
  // opened.
  if (!manager) return false;
  if (services.empty()) return true;

  uint32_t running = 0;
  for (const std::u16string& name : services) {
    platform::UniqueServiceHandle service(
        platform::OpenService(manager.get(), name.c_str(), platform::kServiceAllAccess));
    // A service that cannot be opened is passed over, so it does not keep the others from being
    // repaired.
    if (!service) continue;
    platform::ServiceStatus status;
    if (platform::QueryServiceStatus(service.get(), &status) &&
        status.currentState == platform::kServiceRunning) {
      ++running;
      continue;
    }
    // Whatever the start type was, and whether or not it can be changed, the start is tried.
    platform::ChangeServiceConfig(service.get(), platform::kServiceAutoStart);
    if (platform::StartService(service.get())) ++running;
  }
  return running != 0;
}
