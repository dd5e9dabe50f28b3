// The Security Center service as a rule load checks it on the simulated Windows: its states
// and start types, each failing call, and the day of the last check in the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/DateValue.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/sim/Sim.h"
#include "repair/SecurityCenterService.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/sim/SimFixture.h"

using corvalelib::DateValue;
using platform::SystemTime;

namespace {

constexpr char16_t kKey[] = u"Software\\Quillon\\Corvale";
constexpr char16_t kValue[] = u"QenSCCheckDate";
constexpr char16_t kService[] = u"wscsvc";
// The parenthesis opened here is closed by Line, which puts the function name between the two.
const std::string kPrefix = "SecurityCenterService.cpp(CSecurityCenterService::";

// The full text of one log line. Line("I", "TryRepair", "SC service started!") gives "[I]
// SecurityCenterService.cpp(CSecurityCenterService::TryRepair):", a tab, then the message. The
// tests compare whole lines, so a change of level, method name or wording in the service code
// fails them.
std::string Line(const char* tag, const char* function, const std::string& message) {
  return std::string("[") + tag + "] " + kPrefix + function + "):\t" + message;
}

std::vector<uint8_t> Bytes(const DateValue& date) {
  const auto bytes = date.GetBytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The bytes of a REG_QWORD date as Windows keeps one: the double of the days since 1899-12-30,
// the fraction the time of day, little-endian.
std::vector<uint8_t> StoredDate(int days, int seconds) {
  // Dividing by 86400.0 keeps the fraction, where an integer division would drop it: 28800 seconds
  // on day 45292 give 45292.333..., that is 08:00.
  const double date = days + seconds / 86400.0;
  std::vector<uint8_t> bytes(sizeof(date));
  std::memcpy(bytes.data(), &date, sizeof(date));
  return bytes;
}

class SecurityCenterServiceTest : public SimTest {
 protected:
  static void SetSecurityCenter(uint32_t state, uint32_t startType,
                                sim::StartOutcome outcome = sim::StartOutcome::kRuns,
                                uint32_t startError = 0) {
    InstallService(kService, state, startType, outcome, startError);
  }
  // Returned by value, so it is a snapshot; the tests call it again after a repair to see the new
  // state.
  static sim::Service SecurityCenter() { return sim::GetService(kService).value(); }
  // The calls that name this service, in the order made. Opening the manager is not among them, so
  // the list for a rule load starts with kOpenService.
  static std::vector<sim::Op> CallsOn(const char16_t* service) {
    std::vector<sim::Op> ops;
    for (const sim::ServiceCall& call : sim::ServiceCalls())
      if (call.service == service) ops.push_back(call.op);
    return ops;
  }
  // Empty as long as no date has been written, so a test checks that it holds a value before
  // looking inside.
  static std::optional<sim::RegistryValue> CheckDate() {
    return sim::GetRegistryValue(kKey, kValue);
  }

  // What rule loading does with the service: open it, check the day, repair when due.
  struct Outcome {
    bool opened = false;
    bool due = false;
    bool repaired = false;
  };
  // Each call makes a new CSecurityCenterService, so whatever one rule load knows of an earlier
  // one comes from the simulated registry and services. A step that fails or is not due leaves the
  // later flags false; in particular, a service that cannot be opened never gets as far as the day
  // check.
  static Outcome RuleLoadCheck() {
    Outcome outcome;
    CSecurityCenterService securityCenter;
    outcome.opened = securityCenter.Open();
    if (outcome.opened) outcome.due = securityCenter.CheckIfNeedRepair();
    if (outcome.due) outcome.repaired = securityCenter.TryRepair();
    return outcome;
  }

  ModuleLogRecorder log;
};

// Nothing is set up here, so this also pins the state the simulation boots with: the service runs
// and the key is missing. The check is due because no day is stored, and the repair then has
// nothing to start.
TEST_F(SecurityCenterServiceTest, OnAJustBootedMachineTheServiceRunsAndNoCheckIsRecorded) {
  const Outcome outcome = RuleLoadCheck();
  EXPECT_TRUE(outcome.due);
  EXPECT_TRUE(outcome.repaired);
  // The key made here is for the system and administrators alone.
  EXPECT_EQ(u"D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)", sim::RegistryKeyDescriptor(kKey));
  EXPECT_EQ(
      (std::vector<std::string>{Line("D", "CheckIfNeedRepair",
                                     "Software\\Quillon\\Corvale doesn't exist,try to create one!"),
                                Line("I", "TryRepair", "Security Center Service is running!")}),
      log.Lines());
}

// Each row gives a service before TryRepair and what must be left of it afterwards: result, last
// error, state, start type, log line and the exact calls.
TEST_F(SecurityCenterServiceTest, StartsAServiceThatDoesNotRunAndEnablesOnlyADisabledOne) {
  using sim::Op;
  struct Case {
    const char* name;
    uint32_t state;
    uint32_t startType;
    sim::StartOutcome outcome;
    uint32_t startError;
    bool repaired;
    uint32_t lastError;  // when not repaired
    uint32_t stateAfter;
    uint32_t startTypeAfter;
    std::string line;
    std::vector<Op> calls;  // after OpenService
  };
  // Only the disabled row has kChangeServiceConfig, and only there does the start type change, to
  // automatic; demand start stays as it was. Start pending does not count as running: the start is
  // still tried, is refused with 1056, and the repair reports failure. The configuration is
  // queried twice, as is usual with the Windows call: once for the buffer size, once for the data.
  const Case cases[] = {
      {"running",
       platform::kServiceRunning,
       platform::kServiceAutoStart,
       sim::StartOutcome::kRuns,
       0,
       true,
       0,
       platform::kServiceRunning,
       platform::kServiceAutoStart,
       Line("I", "TryRepair", "Security Center Service is running!"),
       {Op::kQueryServiceStatus}},
      {"stopped, demand start",
       platform::kServiceStopped,
       platform::kServiceDemandStart,
       sim::StartOutcome::kRuns,
       0,
       true,
       0,
       platform::kServiceRunning,
       platform::kServiceDemandStart,
       Line("I", "TryRepair", "SC service started!"),
       {Op::kQueryServiceStatus, Op::kQueryServiceConfig, Op::kQueryServiceConfig,
        Op::kStartService}},
      {"disabled",
       platform::kServiceStopped,
       platform::kServiceDisabled,
       sim::StartOutcome::kRuns,
       0,
       true,
       0,
       platform::kServiceRunning,
       platform::kServiceAutoStart,
       Line("I", "TryRepair", "SC service started!"),
       {Op::kQueryServiceStatus, Op::kQueryServiceConfig, Op::kQueryServiceConfig,
        Op::kChangeServiceConfig, Op::kStartService}},
      {"start pending",
       platform::kServiceStartPending,
       platform::kServiceAutoStart,
       sim::StartOutcome::kRuns,
       0,
       false,
       platform::kErrorServiceAlreadyRunning,
       platform::kServiceStartPending,
       platform::kServiceAutoStart,
       Line("E", "TryRepair", "Start Service failed!errno=1056"),
       {Op::kQueryServiceStatus, Op::kQueryServiceConfig, Op::kQueryServiceConfig,
        Op::kStartService}},
      {"stopped, the start times out",
       platform::kServiceStopped,
       platform::kServiceAutoStart,
       sim::StartOutcome::kFails,
       platform::kErrorServiceRequestTimeout,
       false,
       platform::kErrorServiceRequestTimeout,
       platform::kServiceStopped,
       platform::kServiceAutoStart,
       Line("E", "TryRepair", "Start Service failed!errno=1053"),
       {Op::kQueryServiceStatus, Op::kQueryServiceConfig, Op::kQueryServiceConfig,
        Op::kStartService}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call list and the log are compared whole, so anything left from the row before would
    // fail this one.
    sim::Reset();
    log.Clear();
    SetSecurityCenter(c.state, c.startType, c.outcome, c.startError);
    CSecurityCenterService securityCenter;
    ASSERT_TRUE(securityCenter.Open());
    // Cleared after Open, so that the code read below can only come from TryRepair.
    platform::SetLastError(0);
    EXPECT_EQ(c.repaired, securityCenter.TryRepair());
    if (!c.repaired) {
      EXPECT_EQ(c.lastError, platform::GetLastError());
    }
    EXPECT_EQ(c.stateAfter, SecurityCenter().currentState);
    EXPECT_EQ(c.startTypeAfter, SecurityCenter().startType);
    EXPECT_EQ(std::vector<std::string>{c.line}, log.Lines());
    // This call comes from Open above and is the same for every row, so the table leaves it out.
    std::vector<sim::Op> expected{Op::kOpenService};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(expected, CallsOn(kService));
  }
}

// One call is made to fail per row. The first two rows fail in Open, the others in TryRepair after
// Open has succeeded.
TEST_F(SecurityCenterServiceTest, EachFailingCallIsLoggedWithItsCode) {
  struct Case {
    const char* name;
    sim::Op op;
    uint32_t error;
    bool opened;
    std::string line;
  };
  const Case cases[] = {
      {"the manager", sim::Op::kOpenSCManager, platform::kErrorAccessDenied, false,
       Line("E", "Open", "Open Service control Manager failed!errno=5")},
      {"the service", sim::Op::kOpenService, platform::kErrorServiceDoesNotExist, false,
       Line("E", "Open", "Open Service wscsvc failed!errno=1060")},
      {"the status", sim::Op::kQueryServiceStatus, platform::kErrorAccessDenied, true,
       Line("E", "TryRepair", "QueryStatus failed!errno=5")},
      {"the configuration", sim::Op::kQueryServiceConfig, platform::kErrorNotEnoughMemory, true,
       Line("E", "TryRepair", "QueryStatus failed!errno=8")},
      {"the change", sim::Op::kChangeServiceConfig, platform::kErrorAccessDenied, true,
       Line("E", "TryRepair", "ChangeConfig failed!errno=5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    log.Clear();
    // Stopped and disabled is the state that takes a repair through status, configuration and
    // change. With another start type the change would not be called, and its row would never meet
    // its fault.
    SetSecurityCenter(platform::kServiceStopped, platform::kServiceDisabled);
    sim::FailAlways(c.op, c.error);
    CSecurityCenterService securityCenter;
    platform::SetLastError(0);
    EXPECT_EQ(c.opened, securityCenter.Open());
    // TryRepair on an object that is not open sets kErrorInvalidHandle, which would hide the code
    // that Open left for the check below.
    if (c.opened) {
      EXPECT_FALSE(securityCenter.TryRepair());
    }
    // The code must outlast the logging, since callers read it after the method has returned.
    EXPECT_EQ(c.error, platform::GetLastError());
    EXPECT_EQ(std::vector<std::string>{c.line}, log.Lines());
    // Nothing is started after a failure, and the service stays disabled.
    EXPECT_EQ(platform::kServiceStopped, SecurityCenter().currentState);
    EXPECT_EQ(platform::kServiceDisabled, SecurityCenter().startType);
  }
}

TEST_F(SecurityCenterServiceTest, ARepairWithoutAnOpenServiceIsAnInvalidHandle) {
  sim::FailNext(sim::Op::kOpenService, platform::kErrorServiceDoesNotExist);
  CSecurityCenterService securityCenter;
  EXPECT_FALSE(securityCenter.Open());
  // Drops the line Open logged for its own failure, so the empty log below speaks of TryRepair
  // alone.
  log.Clear();
  EXPECT_FALSE(securityCenter.TryRepair());
  EXPECT_EQ(platform::kErrorInvalidHandle, platform::GetLastError());
  EXPECT_TRUE(log.Lines().empty());
}

// CheckIfNeedRepair itself writes the day, before TryRepair runs, and a failed repair does not
// take it back. The next rule load on that day therefore skips the repair even though the service
// is still stopped.
TEST_F(SecurityCenterServiceTest, TheCheckIsRecordedBeforeTheRepairSoAFailedOneWaitsADay) {
  SetSecurityCenter(platform::kServiceStopped, platform::kServiceAutoStart,
                    sim::StartOutcome::kFails, platform::kErrorServiceRequestTimeout);
  const Outcome first = RuleLoadCheck();
  EXPECT_TRUE(first.due);
  EXPECT_FALSE(first.repaired);
  ASSERT_TRUE(CheckDate());
  EXPECT_EQ(platform::kRegQword, CheckDate()->type);
  EXPECT_EQ(StoredDate(45292, 8 * 3600), CheckDate()->bytes);  // 2024-01-01 08:00, as booted

  log.Clear();
  // Moves the simulated clock on by 28,800,000 ms, from 08:00 to 16:00, still day 45292.
  platform::Sleep(8 * 3600 * 1000);  // later the same day
  const Outcome second = RuleLoadCheck();
  EXPECT_TRUE(second.opened);
  EXPECT_FALSE(second.due);
  EXPECT_EQ(std::vector<std::string>{Line("I", "CheckIfNeedRepair",
                                          "SC service has been checked today!skip repairing!")},
            log.Lines());
  const std::vector<sim::Op> calls = CallsOn(kService);
  // The log was cleared but the call list was not, so it covers both rule loads; the single start
  // is the failed one of the first.
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), sim::Op::kStartService));
}

// What counts is the calendar day, not 24 hours gone by: the two due checks are one minute apart.
TEST_F(SecurityCenterServiceTest, TheFirstCheckAfterMidnightIsDue) {
  // The third field is the day of the week, as in the Windows SYSTEMTIME: 2 is Tuesday, and 31 is
  // the day.
  sim::SetLocalTime(SystemTime{2024, 12, 2, 31, 23, 59, 30, 0});
  EXPECT_TRUE(RuleLoadCheck().due);
  EXPECT_FALSE(RuleLoadCheck().due);
  platform::Sleep(60 * 1000);  // 2025-01-01 00:00:30: the same day of the year as 2024-01-01
  EXPECT_TRUE(RuleLoadCheck().due);
  // 2024 is a leap year, so 45292 + 366 = 45658 is 2025-01-01. The later date has replaced the one
  // from before midnight.
  EXPECT_EQ(StoredDate(45658, 30), CheckDate()->bytes);
  EXPECT_FALSE(RuleLoadCheck().due);
}

// A registry error may cost the record of the day but never the repair: in every row the check is
// due and the service gets started.
TEST_F(SecurityCenterServiceTest, ARegistryThatFailsLetsTheRepairGoAhead) {
  struct Case {
    const char* name;
    int storedDaysAgo;  // -1: no key
    sim::Op op;
    std::vector<std::string> lines;  // before the repair's line
    // Whether today's date is in the registry after the check, despite the fault.
    bool recorded;
  };
  const std::string missing =
      Line("D", "CheckIfNeedRepair", "Software\\Quillon\\Corvale doesn't exist,try to create one!");
  // The rows with 1 store yesterday, so the check is due in any case and the row is about the log
  // and the record. The last row stores today, which would normally mean not due; only the failed
  // read makes it due, and that failure logs nothing.
  const Case cases[] = {
      {"the key cannot be created",
       -1,
       sim::Op::kRegCreateKeyEx,
       {missing, Line("E", "CheckIfNeedRepair", "Open or Create Key failed!errno=5")},
       false},
      {"the key cannot be opened",
       1,
       sim::Op::kRegOpenKeyEx,
       {Line("E", "CheckIfNeedRepair", "Open or Create Key failed!errno=5")},
       false},
      {"the value cannot be written",
       1,
       sim::Op::kRegSetValueEx,
       {Line("E", "CheckIfNeedRepair", "reg.SetQWORDValue failed!errno=5")},
       false},
      // Today's value unread counts as no check today.
      {"the value cannot be read", 0, sim::Op::kRegQueryValueEx, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    log.Clear();
    SetSecurityCenter(platform::kServiceStopped, platform::kServiceDemandStart);
    if (c.storedDaysAgo >= 0) {
      const DateValue stored(DateValue::Now().GetDate() - c.storedDaysAgo);
      sim::SetRegistryValue(kKey, kValue, platform::kRegQword, Bytes(stored));
    }
    // Set once the starting value is in place, and kept up for the whole rule load.
    sim::FailAlways(c.op, platform::kErrorAccessDenied);
    const Outcome outcome = RuleLoadCheck();
    EXPECT_TRUE(outcome.due);
    EXPECT_TRUE(outcome.repaired);
    std::vector<std::string> lines = c.lines;
    lines.push_back(Line("I", "TryRepair", "SC service started!"));
    EXPECT_EQ(lines, log.Lines());
    EXPECT_EQ(platform::kServiceRunning, SecurityCenter().currentState);

    // Once the registry works again, the next check is due unless this one was recorded.
    sim::ClearFaults();
    // Looked at before the last RuleLoadCheck, which would create the missing key. In the first
    // row the creation failed, so there is still no key.
    EXPECT_EQ(c.storedDaysAgo >= 0, sim::RegistryKeyExists(kKey));
    EXPECT_EQ(u"", sim::RegistryKeyDescriptor(kKey));  // an existing key keeps its security
    // In the first three rows no date was written, so the check is due again. In the last one
    // today's date stands and can now be read, so it is not.
    EXPECT_EQ(!c.recorded, RuleLoadCheck().due);
  }
}

}  // namespace
