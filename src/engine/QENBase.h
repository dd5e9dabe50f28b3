// The detection engine's module object: the one object behind the seven exports. It holds the
// policy, the services to repair, the report bookkeeping, the flags the host's notifications
// change, the current violation text and the user-key record.
#pragma once

#include <cstdint>
#include <string>

#include "common/DateValue.h"
#include "engine/LumoClient.h"
#include "module/ModuleBase.h"
#include "policy/ConfigParser.h"
#include "query/QENQuery.h"
#include "repair/ServiceRepairList.h"

class CQENBase : public corvalelib::CorvaleModule {
 public:
  static constexpr uint32_t kReportDelayCycles = 5;
  // Below HKEY_LOCAL_MACHINE\Software\Quillon\Corvale: the day of the last status report.
  static constexpr char16_t kReportDateValue[] = u"QenReportDate";

  CQENBase();
  ~CQENBase() override;

  void GetModuleVersion(ModuleVersion* version) override;
  void TestRule() override;
  void OnInitilize() override;
  void OnReadRule(const RuleFileEntry* entries, uint32_t count) override;
  void OnModuleExit() override;
  void OnReleaseControl(bool released) override;
  void OnOffLine() override;
  void OnOnLine() override;
  bool QueryViolateInfo(std::u16string* text) override;

  // lastReportDate from the registry (the default date when none is stored), and back.
  void LoadLastReportDate();
  void SaveLastReportDate();

  bool IsInitialized() const { return initialized != 0; }
  bool IsOffline() const { return offline != 0; }
  bool IsFreeControl() const { return freeControl != 0; }
  uint32_t ViolationState() const { return violationState; }
  uint32_t ReportDelay() const { return reportDelay; }
  const corvalelib::DateValue& LastReportDate() const { return lastReportDate; }
  const CQENPolicy& Policy() const { return policy; }
  const CLumoClient& UserKey() const { return userKey; }

 protected:
  CServiceRepairList repairList;
  CQENPolicy policy;
  CQenQuery query;
  corvalelib::DateValue lastReportDate{0.0};
  uint32_t lastRepairTick = 0;  // GetTickCount of the last repair of the listed services; 0 never
  uint32_t offline = 0;
  uint32_t freeControl = 0;
  uint32_t initialized = 0;
  uint32_t violationState = 0;  // the code whose handling was last carried out; 0 none
  std::u16string violationInfo;
  CLumoClient userKey;
  uint32_t reportDelay = kReportDelayCycles;

 private:
  void DropQueryConnections();
};
