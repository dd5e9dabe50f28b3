// The Security Center service ("wscsvc"), checked once a calendar day after a rule load: when
// it does not run, a disabled service is set to automatic start, and the service is started.
//
//   CSecurityCenterService securityCenter;     // one rule load's object
//   if (!securityCenter.Open()) ...            // the last error tells why
//   else if (securityCenter.CheckIfNeedRepair()) securityCenter.TryRepair();
//
// The day of the last check is "QenSCCheckDate" in HKEY_LOCAL_MACHINE\Software\Quillon\Corvale;
// it is recorded before the repair, so a failed repair waits for the next day as well.
#pragma once

#include "platform/Services.h"

class CSecurityCenterService {
 public:
  static constexpr char16_t kServiceName[] = u"wscsvc";
  static constexpr char16_t kCheckDateValue[] = u"QenSCCheckDate";

  // Opens the service; false with the reason as last error.
  bool Open();
  // True when no check is recorded for today, and records today; false when one is. A
  // registry failure is logged and gives true: the repair goes ahead unrecorded.
  bool CheckIfNeedRepair();
  // True when the service runs at the end; false with the reason as last error
  // (ERROR_INVALID_HANDLE before a successful Open).
  bool TryRepair();

 private:
  platform::UniqueServiceHandle service;
};
