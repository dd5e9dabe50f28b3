// The detection engine's module object: the one object behind the seven exports.
#pragma once

#include <cstdint>
#include <string>

#include "module/ModuleBase.h"

class CQENBase : public corvalelib::CorvaleModule {
 public:
  static constexpr uint32_t kReportDelayCycles = 5;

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

  bool IsInitialized() const { return initialized != 0; }
  bool IsOffline() const { return offline != 0; }
  bool IsFreeControl() const { return freeControl != 0; }
  uint32_t ViolationState() const { return violationState; }
  uint32_t ReportDelay() const { return reportDelay; }

 protected:
  uint32_t lastRepairTick = 0;
  uint32_t offline = 0;
  uint32_t freeControl = 0;
  uint32_t initialized = 0;
  uint32_t violationState = 0;
  std::u16string violationInfo;
  uint32_t reportDelay = kReportDelayCycles;
};
