// What the security product query does, step by step, for the diagnostic view an administrator
// needs when detection fails (qenhost inventory --raw): told as it happens, so the query's
// answers and log lines are the same with an observer or without one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One object of a query's enumeration, as far as it was read.
struct ObservedProduct {
  std::u16string name;
  bool hasUpToDate = false;  // root\SecurityCenter's antivirus: ProductUptoDate
  bool upToDate = false;
  bool hasEnabled = false;  // root\SecurityCenter: OnAccessScanningEnabled or enabled
  bool enabled = false;
  bool hasState = false;  // root\SecurityCenter2: ProductState
  int32_t state = 0;
  bool whole = false;  // every property read: the object counts
};

class QueryObserver {
 public:
  virtual ~QueryObserver();
  // A COM call and its HRESULT. source: the namespace, or "Windows Firewall"; call: as the
  // query's log lines name it.
  virtual void OnCall(std::u16string_view source, std::u16string_view call, int32_t hr) = 0;
  // An object a query's enumeration gave.
  virtual void OnProduct(std::u16string_view source, std::u16string_view query,
                         const ObservedProduct& product) = 0;
  // The current profile's FirewallEnabled as the interface gave it.
  virtual void OnFirewallEnabled(int16_t value) = 0;
};
