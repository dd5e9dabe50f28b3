// The detection engine's module object: the one object behind the seven exports. It holds the
// policy, the services to repair, the report bookkeeping, the flags the host's notifications
// change, the current violation text and the user-key record.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/DateValue.h"
#include "common/Lock.h"
#include "common/log/LogSite.h"
#include "engine/LumoClient.h"
#include "engine/StatusRecord.h"
#include "module/ModuleBase.h"
#include "policy/ConfigParser.h"
#include "query/KeywordMatcher.h"
#include "query/QENQuery.h"
#include "repair/ServiceRepairList.h"

class CQENBase : public corvalelib::CorvaleModule {
 public:
  static constexpr uint32_t kReportDelayCycles = 5;
  // Below HKEY_LOCAL_MACHINE\Software\Quillon\Corvale: the day of the last status report.
  static constexpr char16_t kReportDateValue[] = u"QenReportDate";
  // Beside it, REG_DWORD: the genuineness key shared with the user-key component. Unset, no
  // holder of a user key is exempt from the status report.
  static constexpr char16_t kUserKeyValue[] = u"QenUserKeyGenuineness";
  static constexpr uint32_t kRepairIntervalMs = 3600000;
  static constexpr uint32_t kRepairPauseMs = 500;

  // A violation a test cycle finds, by the code its reports and state carry; kNone is no
  // violation in force.
  enum class Violation : uint32_t {
    kNone = 0,
    kNotInstalled = 1,
    kNotEnabled = 2,
    kOutOfDate = 3,
    kFirewallOff = 4,
    kDetectFailed = 5,
  };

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

  // Handles a violation found by the test cycle.
  void OnViolation(Violation code);
  // Reports one violation of the code to the gateway with that action. Hides the base's
  // request of the same name, which it calls.
  void ReportViolate(uint32_t action, Violation code);
  // The daily status report, unless the user key exempts this machine. False when the post was
  // refused: the day is not done.
  bool ReportAVToServer(AvStatus status);

  bool IsInitialized() const { return initialized != 0; }
  bool IsOffline() const { return offline != 0; }
  bool IsFreeControl() const { return freeControl != 0; }
  Violation ViolationState() const { return violationState; }
  uint32_t ReportDelay() const { return reportDelay; }
  const corvalelib::DateValue& LastReportDate() const { return lastReportDate; }
  const CQENPolicy& Policy() const { return policy; }
  const CKeywordMatcher& LegalKeywords() const { return legalKeywords; }
  const CLumoClient& UserKey() const { return userKey; }

 protected:
  CServiceRepairList repairList;
  CQENPolicy policy;
  CQenQuery query;
  corvalelib::DateValue lastReportDate{0.0};
  uint32_t lastRepairTick = 0;  // GetTickCount of the last repair of the listed services; 0 never
  // The host's notifications change these on its threads while a cycle reads them.
  std::atomic<uint32_t> offline{0};
  std::atomic<uint32_t> freeControl{0};
  std::atomic<uint32_t> initialized{0};
  // The violation whose handling was last carried out.
  std::atomic<Violation> violationState{Violation::kNone};
  std::u16string violationInfo;  // under violationLock: 1427 copies it on any thread
  corvalelib::Mutex violationLock;
  CLumoClient userKey;
  std::atomic<uint32_t> reportDelay{kReportDelayCycles};
  // The legal products' keywords of the loaded policy, built once per rule load.
  CKeywordMatcher legalKeywords;

  virtual void OnTestRule();

 private:
  void DropQueryConnections();
  void SetViolationInfo(std::u16string text);
  // CoInitialize on the calling thread before the query is used, its failure logged at site.
  void EnterApartment(const corvalelib::LogSite& site);

  // The steps of a test cycle, in order. They log at the cycle's site: their lines are the
  // cycle's.
  // Inventory and firewall as the policy asks; true when a detection failed.
  bool DetectStep();
  // The listed services repaired after a failed detection, at most once an hour; true when the
  // cycle was run again after the repair, which ends this one.
  bool RepairStep(const corvalelib::LogSite& site, bool detectFailed);
  // The day's status report, after its delay.
  void ReportStep(const corvalelib::LogSite& site);
  // The first finding in order handled as its violation, or the end of a violation in force.
  void VerdictStep(const corvalelib::LogSite& site);

  // One test cycle at a time: the cycle's thread claims cycleThread (0 when none runs) and
  // holds cycleLock for the whole cycle, its repeated cycle included; the module's exit, the
  // initialisation and a rule load take cycleLock and so wait for the running cycle.
  std::atomic<uint32_t> cycleThread{0};
  corvalelib::Mutex cycleLock;
};
