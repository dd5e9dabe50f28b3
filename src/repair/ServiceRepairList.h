// The services that the policy lists for repair, and their repair: each listed service that
// does not run is set to automatic start and started. Rule loading refills the list; the test
// cycle repairs it when detection fails. servicesLock is held for the whole of each operation,
// so a repair sees the list of one load and a refresh waits for a repair in progress.
#pragma once

#include <set>
#include <span>
#include <string>

#include "common/Lock.h"

class CServiceRepairList {
 public:
  void Clear();
  // Names already listed are skipped; names that differ in case are different entries.
  void AddServices(std::span<const std::u16string> names);
  // True when at least one listed service runs afterwards, or the list is empty; false when
  // none does or the service control manager cannot be opened, with the last error the
  // system left. Logs nothing: the test cycle logs the outcome.
  bool RepairServices();

 private:
  corvalelib::Mutex servicesLock;
  // Ordered by UTF-16 code units.
  std::set<std::u16string> services;
};
