// The test cycle through the module's exports where it needs the simulated Windows' controls:
// the refusals of TestRule, COM and service faults, the hourly repair on the virtual clock, the
// daily status report's hours and days, the user-key exemption at its edge, and the host's
// notifications that suspend or restore enforcement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "QEN.h"
#include "common/DateValue.h"
#include "platform/Clock.h"
#include "platform/Handle.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/SharedMemory.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/ScenarioFixture.h"

using namespace scenario;
using corvalelib::DateValue;

namespace {

const std::string kReasonNotInstalled = "未安装指定防病毒软件";
const std::string kTextNotInstalled = "在您的计算机上未检测到任何防病毒软件!";
const std::string kReasonFailed = "防病毒软件或防火墙检测失败!";
const std::string kTextFailed = "防病毒软件或防火墙检测失败!";
// CoInitialize on a thread that joined another apartment.
constexpr uint32_t kRpcEChangedMode = 0x80010106;

class TestCycleTest : public ScenarioTest {
 protected:
  // Local time on that day of January 2024; the tick count stays.
  static void SetClock(uint16_t day, uint16_t hour, uint16_t minute) {
    sim::SetLocalTime(platform::SystemTime{2024, 1, 0, day, hour, minute, 0, 0});
  }
  bool LoggedLine(const std::string& line) const {
    const std::vector<std::string> lines = StepLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The step's log lines that hold one of the texts.
  std::vector<std::string> StepLinesWith(std::initializer_list<std::string_view> texts) const {
    std::vector<std::string> lines;
    for (const std::string& line : StepLines())
      if (std::any_of(texts.begin(), texts.end(),
                      [&](std::string_view text) { return line.find(text) != line.npos; }))
        lines.push_back(line);
    return lines;
  }
};

TEST_F(TestCycleTest, RefusalsPostNothingAndLeaveNoViolationText) {
  const std::string kNoRule = "[D] QENBase.cpp(CQENBase::TestRule):\tNo rule or Corvale Disabled!";
  struct Case {
    const char* name;
    bool cycleBefore;  // a violating cycle first, whose text the refusal must clear
    std::function<void()> arrange;
    std::string line;
  };
  const Case cases[] = {
      {"not initialised", true, [this] { Notify(CORVALE_NOTIFY_MODULE_EXIT, 0); },
       "[E] QENBase.cpp(CQENBase::TestRule):\tUnInitialzed Or Module has already exited!"},
      {"no ReadRule", false, [] {}, kNoRule},
      {"main policy missing", true,
       [this] {
         ReadRule({{"latentrule.ini", "[QEN]\r\n"}, {"avlist.ini", kAvList}});
       },
       kNoRule},
      {"legal products without a supported list", true,
       [this] {
         ReadRule({{"nacpolicy.ini",
                    MainPolicy({{"cvl_qen_legal_av_count", "1"}, {"cvl_qen_legal_av0", "2002"}})},
                   {"latentrule.ini", "[QEN]\r\n"}});
       },
       kNoRule},
      {"neither detection nor statistics", true,
       [this] {
         ReadRule({{"nacpolicy.ini", MainPolicy({{"cvl_qen_enable", "0"}})},
                   {"latentrule.ini", "[QEN]\r\n"},
                   {"avlist.ini", kAvList}});
       },
       "[I] QENBase.cpp(CQENBase::TestRule):\tAV Detect is not enabled!"},
      {"offline", true, [this] { Notify(CORVALE_NOTIFY_OFFLINE, 0); },
       "[I] QENBase.cpp(CQENBase::TestRule):\tOffline ,Ignore TestRule!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cycleBefore) {
      Start();  // nothing installed: violation 1
      ASSERT_EQ(
          (std::vector<std::string>{Prohibit(kTextNotInstalled), Report(kReasonNotInstalled, 1)}),
          Cycle());
      ASSERT_EQ(kTextNotInstalled, Utf8(Module().ViolationInfo()));
    } else {
      Load();
    }
    c.arrange();
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(std::vector<std::string>{c.line}, StepLines());
    EXPECT_EQ(u"<none>", Module().ViolationInfo());
  }
}

// Back online, the violation that persisted is handled in full again.
TEST_F(TestCycleTest, OnlineAgainHandlesTheViolationInFull) {
  Start();
  const std::vector<std::string> inFull = {Prohibit(kTextNotInstalled),
                                           Report(kReasonNotInstalled, 1)};
  EXPECT_EQ(inFull, Cycle());
  EXPECT_EQ(std::vector<std::string>{Prohibit(kTextNotInstalled)}, Cycle());
  EXPECT_TRUE(Notify(CORVALE_NOTIFY_OFFLINE, 0).empty());
  EXPECT_TRUE(Cycle().empty());
  EXPECT_TRUE(Notify(CORVALE_NOTIFY_ONLINE, 0).empty());
  EXPECT_EQ(inFull, Cycle());
  EXPECT_TRUE(Logged("Violation State Changed!"));
}

// A compliant cycle ends the violation in force: the same violation found afterwards is
// handled in full again.
TEST_F(TestCycleTest, ACompliantCycleEndsTheViolationInForce) {
  Start();
  const std::vector<std::string> inFull = {Prohibit(kTextNotInstalled),
                                           Report(kReasonNotInstalled, 1)};
  EXPECT_EQ(inFull, Cycle());
  AddProduct(u"Northwind Endpoint Protection", kStateActive);
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  Script().Clear();
  EXPECT_EQ(inFull, Cycle());
  EXPECT_TRUE(Logged("Violation State Changed!"));
}

TEST_F(TestCycleTest, FailedCoInitializeIsLoggedAndTheCycleGoesOn) {
  Start();
  AddProduct(u"Northwind Endpoint Protection", kStateActive);
  sim::FailNext(sim::Op::kCoInitialize, kRpcEChangedMode);
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  EXPECT_TRUE(
      LoggedLine("[E] QENBase.cpp(CQENBase::TestRule):\tCoInitialize failed!hRet=80010106"));
  EXPECT_TRUE(Logged("End Test Rule, No Violation!"));
}

// A thread whose apartment ended, and the next thread given its id, must not use what the query
// kept under that id: those proxies are disconnected, and releasing them would free what is gone.
TEST_F(TestCycleTest, ANewApartmentOnTheCyclesThreadConnectsAnew) {
  Start({{"cvl_qen_handle_failed_as_uninstalled", "1"}});
  AddProduct(u"Northwind Endpoint Protection", kStateActive);
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  for (const bool initialiseFirst : {false, true}) {
    SCOPED_TRACE(initialiseFirst ? "SetReciveThreadID first" : "TestRule first");
    sim::EndApartment();
    // SetReciveThreadID makes the new apartment then, and TestRule's CoInitialize only counts.
    if (initialiseFirst) Module().Api().setReciveThreadId(platform::GetCurrentThreadId());
    EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
    EXPECT_TRUE(Logged("End Test Rule, No Violation!"));
    EXPECT_TRUE(StepLinesWith({"80010108"}).empty());
  }
}

TEST_F(TestCycleTest, ReleaseControlSuspendsEnforcementNotDetection) {
  Start({{"cvl_qen_client_prompt_enable", "1"},
         {"cvl_qen_run_remote_app", "1"},
         {"cvl_qen_remote_app_path", "\\\\server\\share\\fix.exe"}});
  EXPECT_TRUE(Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 1).empty());
  EXPECT_TRUE(Logged("Release Control!"));
  // Reported with every action due, nothing shown, run or enforced.
  EXPECT_EQ(
      (std::vector<std::string>{Report(kReasonNotInstalled, 11), Report(kReasonNotInstalled, 12),
                                kNoEnforcement, Report(kReasonNotInstalled, 1)}),
      Cycle());
  EXPECT_TRUE(Logged("Now In Free Control State!"));
  EXPECT_TRUE(Logged("Prohibition but in free control state!Ignored!"));
  EXPECT_EQ(kTextNotInstalled, Utf8(Module().ViolationInfo()));
  // The violation stays recorded while released: the same code is not reported again.
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());

  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 2));
  EXPECT_TRUE(Logged("Cancel Release Control!"));
  // Taken back, the violation is handled in full: dialog and program included.
  const std::vector<std::string> requests = Cycle();
  ASSERT_EQ(6u, requests.size());
  EXPECT_EQ(Report(kReasonNotInstalled, 11), requests[0]);
  EXPECT_EQ(0u, requests[1].find("1328/0 title=")) << requests[1];
  EXPECT_EQ(Report(kReasonNotInstalled, 12), requests[2]);
  EXPECT_EQ("1329/0 addr=\\\\server\\share\\fix.exe&privilege=service", requests[3]);
  EXPECT_EQ(Prohibit(kTextNotInstalled), requests[4]);
  EXPECT_EQ(Report(kReasonNotInstalled, 1), requests[5]);
}

// Detection fails throughout (Security Center refuses every query); a failure counts as a
// violation, so each verdict is violation 5, prohibited.
class RepairTest : public TestCycleTest {
 protected:
  void StartFailing(const std::string& latentRules) {
    Start({{"cvl_qen_handle_failed_as_uninstalled", "1"}}, latentRules);
    sim::FailAlways(sim::Op::kExecQuery, static_cast<uint32_t>(platform::kWbemEFailed));
  }
  const std::vector<std::string> kVerdict = {Prohibit(kTextFailed), Report(kReasonFailed, 1)};
  const std::vector<std::string> kVerdictAgain = {Prohibit(kTextFailed)};
};

TEST_F(RepairTest, RepairsAtMostOncePerHourAndDetectsAgainAfterAPause) {
  const std::string kStoppedService =
      "[QEN]\r\nenable_service_repair=1\r\nservice_count=1\r\nservice0=RepA\r\n";
  struct Case {
    const char* name;
    std::string latentRules;
    uint32_t start;  // the tick count of the first repair
  } cases[] = {
      {"a stopped service", kStoppedService, sim::kStartTicks},
      {"no services listed", "[QEN]\r\nenable_service_repair=1\r\nservice_count=0\r\n",
       sim::kStartTicks},
      {"the tick count wrapping within the hour", kStoppedService, 0xFFFFFFFFu - 10 * 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SetService(u"RepA", sim::Service{});
    StartFailing(c.latentRules);
    const uint32_t start = c.start;
    sim::SetTickCount(start);

    // Repaired, 500 ms, then the cycle again, whose verdict is the only one.
    EXPECT_EQ(kVerdict, Cycle());
    EXPECT_EQ(start + 500, platform::GetTickCount());
    EXPECT_EQ(
        (std::vector<std::string>{
            "[I] QENBase.cpp(CQENBase::OnTestRule):\tTry to Repair Services and detect again!",
            "[D] QENBase.cpp(CQENBase::OnTestRule):\tDetect Failed!Next Repair will be "
            "executed in 60 minutes",
            "[I] QENBase.cpp(CQENBase::OnTestRule):\tDetect Result:AntiVirus Detect Failed!"}),
        StepLinesWith({"Repair", "Detect Result"}));
    if (c.latentRules.find("RepA") != std::string::npos)
      EXPECT_EQ(platform::kServiceRunning, sim::GetService(u"RepA")->currentState);
    else
      EXPECT_EQ(platform::kServiceStopped, sim::GetService(u"RepA")->currentState);

    sim::SetTickCount(start + 30 * 60000);
    EXPECT_EQ(kVerdictAgain, Cycle());
    EXPECT_TRUE(Logged("Detect Failed!Next Repair will be executed in 30 minutes"));
    EXPECT_EQ(start + 30 * 60000, platform::GetTickCount());  // no pause without a repair

    sim::SetTickCount(start + 3600000);
    EXPECT_EQ(kVerdictAgain, Cycle());
    EXPECT_TRUE(Logged("Detect Failed!Next Repair will be executed in 0 minutes"));

    sim::SetTickCount(start + 3600001);
    EXPECT_EQ(kVerdictAgain, Cycle());
    EXPECT_TRUE(Logged("Try to Repair Services and detect again!"));
    EXPECT_EQ(start + 3600001 + 500, platform::GetTickCount());
  }
}

// The cycle after a repair connects anew: a Security Center that refuses the new connection
// shows.
TEST_F(RepairTest, TheCycleAfterARepairConnectsAnew) {
  StartFailing("[QEN]\r\nenable_service_repair=1\r\nservice_count=0\r\n");
  Script().Fail(sctest::Step::kConnect, platform::kWbemEFailed, /*passing=*/2, /*times=*/2);
  EXPECT_EQ(kVerdict, Cycle());
  const std::vector<std::string> lines = StepLines();
  const auto repaired = std::find(lines.begin(), lines.end(),
                                  "[I] QENBase.cpp(CQENBase::OnTestRule):\tTry to Repair Services "
                                  "and detect again!");
  EXPECT_NE(lines.end(), std::find(repaired, lines.end(),
                                   "[E] QENBase.cpp(CQENBase::TestRule):\tOpen QenQuery Failed!"));
}

// A firewall that cannot be asked is a failed detection as well: the services are repaired
// although the antivirus answers, and the cycle after the repair finds the firewall on.
TEST_F(RepairTest, AFailedFirewallCheckAloneLeadsToARepair) {
  sim::SetService(u"RepA", sim::Service{});
  Start({{"cvl_qen_scan_if_fw_installed_and_started", "1"}},
        "[QEN]\r\nenable_service_repair=1\r\nservice_count=1\r\nservice0=RepA\r\n");
  AddProduct(u"Northwind Endpoint Protection", kStateActive);
  // The cycle's first firewall check fails every way: the firewall manager, then both Security
  // Centers' FirewallProduct queries after the two inventory queries.
  Script().Fail(sctest::Step::kCreateFirewallManager, platform::kWbemEFailed, 0, 1);
  Script().Fail(sctest::Step::kQuery, platform::kWbemEFailed, 2, 2);
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  EXPECT_EQ((std::vector<std::string>{
                "[I] QENBase.cpp(CQENBase::OnTestRule):\tTry to Repair Services and detect again!",
                "[I] QENBase.cpp(CQENBase::OnTestRule):\tEnd Test Rule, No Violation!"}),
            StepLinesWith({"Repair", "Detect Result", "No Violation"}));
  EXPECT_EQ(platform::kServiceRunning, sim::GetService(u"RepA")->currentState);
}

TEST_F(RepairTest, AFailedRepairIsLoggedAndTheCycleGoesOn) {
  struct Case {
    const char* name;
    bool installed;  // RepA, which does not start
    uint32_t error;
  } cases[] = {
      {"not installed", false, platform::kErrorServiceDoesNotExist},
      {"does not start", true, platform::kErrorServiceDisabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::RemoveService(u"RepA");
    if (c.installed) {
      sim::Service failing;
      failing.startOutcome = sim::StartOutcome::kFails;
      failing.startError = platform::kErrorServiceDisabled;
      sim::SetService(u"RepA", failing);
    }
    StartFailing("[QEN]\r\nenable_service_repair=1\r\nservice_count=1\r\nservice0=RepA\r\n");
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(kVerdict, Cycle());
    EXPECT_TRUE(
        LoggedLine("[I] QENBase.cpp(CQENBase::OnTestRule):\tTry to Repair Services "
                   "failed!errno=" +
                   std::to_string(c.error)));
    EXPECT_FALSE(Logged("Try to Repair Services and detect again!"));
    EXPECT_TRUE(Logged("Detect Result:AntiVirus Detect Failed!"));
    EXPECT_EQ(start, platform::GetTickCount());
    // A failed repair counts as one: the next is an hour away.
    EXPECT_EQ(kVerdictAgain, Cycle());
    EXPECT_TRUE(Logged("Detect Failed!Next Repair will be executed in 60 minutes"));
  }
}

// A compliant machine with the daily status report on.
class DailyReportTest : public TestCycleTest {
 protected:
  void SetUp() override {
    TestCycleTest::SetUp();
    if (HasFatalFailure()) return;
    Start({{"cvl_tstat_av_info_stats_enable", "1"}});
    AddProduct(u"Northwind AV", kStateActive);
  }
  // What each of `count` cycles did for the report: its countdown line, "record" when it handed
  // over a status record, "-" when neither. Each cycle ends compliant.
  std::vector<std::string> Cycles(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      const size_t before = records.size();
      const std::vector<std::string> requests = Cycle();
      EXPECT_EQ(kNoEnforcement, requests.empty() ? "<none>" : requests.back());
      std::string what;
      for (const std::string& line : StepLines()) {
        const size_t at = line.find("\tReport Delay");
        if (at != std::string::npos) what += line.substr(at + 1);
      }
      if (records.size() > before) what += what.empty() ? "record" : " record";
      out.push_back(what.empty() ? "-" : what);
    }
    return out;
  }
  static std::vector<std::string> Nothing(int count) {
    return std::vector<std::string>(count, "-");
  }
  // The day of "QenReportDate", or 0 when there is none of type REG_QWORD.
  static int ReportedDay() {
    uint32_t type = 0;
    const auto stored = GetValue(u"QenReportDate", &type);
    if (!stored || type != platform::kRegQword || stored->size() != 8) return 0;
    double date = 0;
    std::memcpy(&date, stored->data(), sizeof(date));
    return DateValue(date).GetDay();
  }
  const std::vector<std::string> kCountdown = {
      "Report Delay=5!", "Report Delay=4!", "Report Delay=3!",
      "Report Delay=2!", "Report Delay=1!", "Report Delay=0,Report Now! record"};
};

TEST_F(DailyReportTest, CountsDownFromOneOClockAndReportsOnceADay) {
  SetClock(1, 0, 30);
  EXPECT_EQ(Nothing(8), Cycles(8));  // the day's first hour: no countdown
  SetClock(1, 1, 0);
  EXPECT_EQ(kCountdown, Cycles(6));
  EXPECT_TRUE(Logged("Report 105 Bytes AVStatus To Sever,Status=3!"));
  EXPECT_EQ(1, ReportedDay());
  ASSERT_EQ(1u, records.size());
  std::vector<uint8_t> expected(QEN_STATUS_RECORD_BYTES, 0);
  const std::string head = std::string("602 \x01\0\0\0\x03", 9) + "Northwind AV\n";
  std::memcpy(expected.data(), head.data(), head.size());
  EXPECT_EQ(expected, records[0]);
  EXPECT_EQ(Nothing(10), Cycles(10));
  SetClock(1, 23, 59);
  EXPECT_EQ(Nothing(2), Cycles(2));

  // The next day: its own countdown, once its first hour is over.
  SetClock(2, 0, 59);
  EXPECT_EQ(Nothing(3), Cycles(3));
  SetClock(2, 1, 0);
  EXPECT_EQ(kCountdown, Cycles(6));
  EXPECT_EQ(2, ReportedDay());
  EXPECT_EQ(2u, records.size());
}

// The countdown counts eligible cycles, not days: one begun late in a day goes on the next.
TEST_F(DailyReportTest, ACountdownGoesOnOverMidnight) {
  SetClock(1, 23, 58);
  EXPECT_EQ((std::vector<std::string>{"Report Delay=5!", "Report Delay=4!", "Report Delay=3!"}),
            Cycles(3));
  SetClock(2, 0, 30);
  EXPECT_EQ(Nothing(2), Cycles(2));
  SetClock(2, 1, 0);
  EXPECT_EQ((std::vector<std::string>{"Report Delay=2!", "Report Delay=1!",
                                      "Report Delay=0,Report Now! record", "-"}),
            Cycles(4));
  EXPECT_EQ(2, ReportedDay());
}

// Every attempt to report starts the countdown again, also one that detection left without a
// status.
TEST_F(DailyReportTest, AnAttemptWithoutAnAnswerCountsDownAgain) {
  SetClock(1, 1, 0);
  EXPECT_EQ(std::vector<std::string>(kCountdown.begin(), kCountdown.end() - 1), Cycles(5));
  sim::FailAlways(sim::Op::kExecQuery, static_cast<uint32_t>(platform::kWbemEFailed));
  EXPECT_EQ(std::vector<std::string>{"Report Delay=0,Report Now!"}, Cycles(1));
  EXPECT_TRUE(Logged("IsAntiVirusWareInstalled Failed,Will Not Report To Server!"));
  EXPECT_EQ(0, ReportedDay());
  Script().Clear();
  AddProduct(u"Northwind AV", kStateActive);
  EXPECT_EQ(kCountdown, Cycles(6));
  EXPECT_EQ(1, ReportedDay());
}

// A holder of the user key whose record was refreshed at most 120,000 ms ago is exempt; the day
// counts as reported either way. A refresh at tick 0 means never, also while the tick count
// is still within 120,000 ms of it.
TEST_F(DailyReportTest, UserKeyExemptsUpTo120000MsAfterItsRefresh) {
  constexpr uint32_t kGenuine = 0x51C0FFEE;
  SetValue(u"QenUserKeyGenuineness", platform::kRegDword, &kGenuine, sizeof(kGenuine));
  struct Case {
    const char* name;
    uint32_t now;        // the tick count of the cycles
    uint32_t refreshed;  // the tick count the record holds
    bool exempt;
  } cases[] = {
      {"refreshed 120,000 ms ago", sim::kStartTicks, sim::kStartTicks - 120000, true},
      {"refreshed 120,001 ms ago", sim::kStartTicks, sim::kStartTicks - 120001, false},
      {"refreshed 1 ms ago, a minute after boot", 60000, 59999, true},
      {"never refreshed, a minute after boot", 60000, 0, false},
  };
  uint16_t day = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetClock(day, 1, 0);
    sim::SetTickCount(c.now);
    EXPECT_EQ(std::vector<std::string>(kCountdown.begin(), kCountdown.end() - 1), Cycles(5));
    const uint32_t now = platform::GetTickCount();
    ASSERT_EQ(c.now, now);
    const uint32_t mask = 0xA5C3961E;
    const uint32_t words[3] = {kGenuine ^ mask, c.refreshed ^ mask, mask};
    platform::UniqueMapping mapping(platform::OpenFileMapping(u"NacLumoInformation"));
    ASSERT_TRUE(mapping);
    platform::UniqueMappedView view(platform::MapViewOfFile(mapping.get(), sizeof(words)));
    ASSERT_TRUE(view);
    std::memcpy(view.get(), words, sizeof(words));

    const std::vector<std::string> expected =
        c.exempt ? std::vector<std::string>{kNoEnforcement}
                 : std::vector<std::string>{"1325/5 <record>", kNoEnforcement};
    EXPECT_EQ(expected, Cycle());
    EXPECT_EQ(now, platform::GetTickCount());  // the cycle saw the age the case names
    EXPECT_EQ(c.exempt, LoggedLine("[I] QENBase.cpp(CQENBase::ReportAVToServer):\tI'm LUMO VIP"));
    EXPECT_EQ(day, ReportedDay());
    ++day;
  }
}

// The field holds at most 95 bytes and a NUL; a character that would not fit whole is left
// out, so that the gateway always gets valid UTF-8.
TEST_F(DailyReportTest, ProductNamesAreCutAfter95BytesAtACharacter) {
  struct Case {
    const char* name;
    std::u16string product;
    size_t kept;  // bytes of the names in the record
  } cases[] = {
      {"ASCII", std::u16string(100, u'a'), 95},
      {"a three-byte character across the cut", std::u16string(40, u'防'), 13 + 27 * 3},
  };
  uint16_t day = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script().Clear();
    AddProduct(u"Northwind AV", kStateActive);
    AddProduct(c.product, kStateActive);
    SetClock(day++, 1, 0);
    records.clear();
    EXPECT_EQ(kCountdown, Cycles(6));
    ASSERT_EQ(1u, records.size());
    ASSERT_EQ(QEN_STATUS_RECORD_BYTES, records[0].size());
    std::string expected = ("Northwind AV\n" + Utf8(c.product) + "\n").substr(0, c.kept);
    expected.resize(96, '\0');
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(records[0].data()) + 9, 96));
  }
}

}  // namespace
