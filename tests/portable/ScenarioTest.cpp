// The module's job through its exports, on both seams: a day of it (compliant with the daily
// status record, protection off, release control, compliant again), the verdict a host sees for
// each kind of finding, the handling of a violation, and the daily status report.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QEN.h"
#include "common/DateValue.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/Types.h"
#include "platform/Url.h"
#include "tests/support/ScenarioFixture.h"

using namespace scenario;
using corvalelib::DateValue;
using sctest::Step;

namespace {

const std::string kReasonNotEnabled = "未启用指定防病毒软件自动防护功能";

// --- What the host is told -----------------------------------------------------------------

constexpr char16_t kNorthwind[] = u"Northwind Endpoint Protection";  // legal as crc 2002
constexpr char16_t kSentinel[] = u"Sentinel Antivirus";              // crc 1001
constexpr char16_t kDefaultTitle[] = u"安全检测提示";

// The reason of a violation report, by code.
std::string ReasonOf(int code) {
  static const char* const kReasons[] = {"",
                                         "未安装指定防病毒软件",
                                         "未启用指定防病毒软件自动防护功能",
                                         "防病毒软件病毒库过期",
                                         "未启用防火墙",
                                         "防病毒软件或防火墙检测失败!"};
  return kReasons[code];
}

// The violation text of a code; for codes 1 and 2 as the policy names legal products (their
// names, "" when it names none).
std::u16string TextOf(int code, const std::u16string& legalNames) {
  switch (code) {
    case 1:
      return legalNames.empty() ? u"在您的计算机上未检测到任何防病毒软件!"
                                : u"在您的计算机上未检测到任何支持的防病毒软件!"
                                  u"请安装指定的防病毒软件并启用自动防护,支持的防病毒软件列表:" +
                                      legalNames;
    case 2:
      return legalNames.empty() ? u"您未开启防病毒软件自动防护功能!"
                                : u"您未开启支持的防病毒软件自动防护!"
                                  u"请安装指定的防病毒软件并启用自动防护,支持的防病毒软件列表:" +
                                      legalNames;
    case 3:
      return u"您的防病毒软件病毒库已经过期,请及时更新";
    case 4:
      return u"您未开启防火墙";
    case 5:
      return u"防病毒软件或防火墙检测失败!";
    default:
      return u"";
  }
}

// A text as the notification request carries it: escaped as one URL segment by the machine's
// own UrlEscapeW.
std::string Escaped(const std::u16string& text) {
  std::u16string out(3 * text.size() + 1, u'\0');
  uint32_t chars = static_cast<uint32_t>(out.size());
  EXPECT_EQ(platform::kSOk,
            platform::UrlEscape(text.c_str(), out.data(), &chars, platform::kUrlEscapeSegmentOnly));
  out.resize(chars);
  return Utf8(out);
}

// The notification request, without a URL.
std::string Dialog(const std::u16string& title, const std::u16string& content) {
  return "1328/0 title=" + Escaped(title) + "&content=" + Escaped(content) + "&url=&";
}

const std::string kRemoteApp = "1329/0 addr=C:\\Tools\\FixAv.exe&privilege=service";
const std::string kIsolate = "1327/1 crc=77&type=14&reason=" + kCheckName;

// The keys of a notification and a remediation program, and the legal product Northwind.
const std::map<std::string, std::string> kNotifyAndRemedy = {
    {"cvl_qen_legal_av_count", "1"},
    {"cvl_qen_legal_av0", "2002"},
    {"cvl_qen_client_prompt_enable", "1"},
    {"cvl_qen_run_remote_app", "1"},
    {"cvl_qen_remote_app_path", "C:\\Tools\\FixAv.exe"}};

// --- A day ---------------------------------------------------------------------------------

TEST_F(ScenarioTest, ADayOfCompliantThenProtectionOffThenReleasedThenCompliantAgain) {
  Start({{"cvl_tstat_av_info_stats_enable", "1"},
         {"cvl_qen_scan_if_fw_installed_and_started", "1"},
         {"cvl_qen_legal_av_count", "1"},
         {"cvl_qen_legal_av0", "2002"},
         {"cvl_qen_client_prompt_enable", "1"}});
  AddProduct(u"Northwind Endpoint Protection", kStateActive);

  // Compliant: no enforcement, and on the sixth cycle of the day the status record, unless the
  // day's first hour is on (the real clock under Windows may be).
  const bool firstHour = DateValue::Now().GetHour() == 0;
  for (int cycle = 1; cycle <= 6; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::vector<std::string> requests = Cycle();
    if (cycle == 6 && !firstHour)
      EXPECT_EQ((std::vector<std::string>{"1325/5 <record>", kNoEnforcement}), requests);
    else
      EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, requests);
    EXPECT_TRUE(Logged("End Test Rule, No Violation!"));
  }
  if (firstHour) {
    uint32_t type = 0;
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(GetValue(u"QenReportDate", &type).has_value());
  } else {
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(RecordOf(3, "Northwind Endpoint Protection\n"), records[0]);
    ExpectReportedToday();
  }
  EXPECT_EQ(u"<none>", Module().ViolationInfo());

  // Real-time protection off: violation 2, with the legal product named.
  Script().Clear();
  AddProduct(u"Northwind Endpoint Protection", 0);
  // The dialog's content escaped as a URL part, the legal product's name at its end.
  const std::u16string text = TextOf(2, kNorthwind);
  EXPECT_EQ((std::vector<std::string>{Report(kReasonNotEnabled, 11), Dialog(kDefaultTitle, text),
                                      Prohibit(Utf8(text)), Report(kReasonNotEnabled, 1)}),
            Cycle());
  EXPECT_TRUE(Logged("Detect Result:AntiVirus Software is not enabled!"));
  EXPECT_TRUE(Logged("Violation State Changed!"));
  EXPECT_EQ(Utf8(text), Utf8(Module().ViolationInfo()));
  // The same violation again: prohibited again, nothing else.
  EXPECT_EQ(std::vector<std::string>{Prohibit(Utf8(text))}, Cycle());

  // Release control: detection goes on, no enforcement instead of the prohibition.
  EXPECT_TRUE(Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 1).empty());
  EXPECT_TRUE(Logged("Release Control!"));
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  EXPECT_TRUE(Logged("Now In Free Control State!"));
  EXPECT_TRUE(Logged("Prohibition but in free control state!Ignored!"));
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 2));
  EXPECT_TRUE(Logged("Cancel Release Control!"));

  // Compliant again: no enforcement, no violation text, no second record that day.
  Script().Clear();
  AddProduct(u"Northwind Endpoint Protection", kStateActive);
  for (int cycle = 1; cycle <= 7; ++cycle) {
    SCOPED_TRACE(cycle);
    EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  }
  EXPECT_EQ(firstHour ? 0u : 1u, records.size());
  EXPECT_EQ(u"<none>", Module().ViolationInfo());
}

// --- The verdict ---------------------------------------------------------------------------

constexpr int16_t kFirewallOn = -1;  // VARIANT_TRUE
constexpr int16_t kFirewallOff = 0;

struct Failure {
  Step step;
  uint32_t passing;
  uint32_t times;
};
// Both inventory queries of a cycle.
constexpr Failure kInventoryFails = {Step::kQuery, 0, 2};

// Every test cycle's verdict, by the policy's checks and what Security Center says; the policy
// names Northwind as legal and only reports (cvl_qen_opr 0).
TEST_F(ScenarioTest, TheVerdictIsTheFirstFindingInOrder) {
  struct Case {
    const char* name;
    // cvl_qen_scan_if_installed_and_started, _if_out_of_date, _if_fw_installed_and_started,
    // cvl_qen_handle_failed_as_uninstalled
    int installed, outOfDate, firewall, failedIsViolation;
    std::vector<std::pair<std::u16string, int32_t>> products;  // root\SecurityCenter2
    int16_t windowsFirewall;
    std::vector<Failure> failures;
    const char* logged;
    int code;  // 0: no violation
  };
  const std::pair<std::u16string, int32_t> compliant = {kNorthwind, kStateActive};
  // Protection undetermined while the inventory was read cannot happen: its three results are
  // undetermined together, so a failed inventory always stops at the installed check.
  const Case cases[] = {
      {"only a product that is not legal",
       1,
       1,
       1,
       0,
       {{kSentinel, kStateActive}},
       kFirewallOff,
       {},
       "Detect Result:AntiVirus Software Not Installed!",
       1},
      {"inventory failed, failure as violation",
       1,
       1,
       1,
       1,
       {},
       kFirewallOff,
       {kInventoryFails},
       "Detect Result:AntiVirus Detect Failed!",
       5},
      {"protection off",
       1,
       1,
       1,
       0,
       {{kNorthwind, kStateOutOfDate}},
       kFirewallOff,
       {},
       "Detect Result:AntiVirus Software is not enabled!",
       2},
      {"out of date",
       1,
       1,
       1,
       0,
       {{kNorthwind, kStateActive | kStateOutOfDate}},
       kFirewallOff,
       {},
       "Detect Result:AntiVirus Software Is Out of date!",
       3},
      {"out of date with nothing installed",
       0,
       1,
       0,
       0,
       {},
       kFirewallOn,
       {},
       "Detect Result:AntiVirus Software Is Out of date!",
       1},
      {"up to date only: protection is not asked",
       0,
       1,
       0,
       0,
       {{kNorthwind, 0}},
       kFirewallOn,
       {},
       "End Test Rule, No Violation!",
       0},
      {"out-of-date check failed, failure as violation",
       0,
       1,
       1,
       1,
       {},
       kFirewallOff,
       {kInventoryFails},
       "Detect Result:AntiVirus Detect Failed!",
       5},
      {"firewall off",
       1,
       1,
       1,
       0,
       {compliant},
       kFirewallOff,
       {},
       "Detect Result:Firewall is not enabled!",
       4},
      // Windows Firewall unknown, and each Security Center's FirewallProduct query failing, in
      // both firewall checks of the cycle.
      {"firewall detection failed",
       1,
       1,
       1,
       0,
       {compliant},
       kFirewallOn,
       {{Step::kCreateFirewallManager, 0, 2}, {Step::kQuery, 2, 4}},
       "Detect Result:Firewall Detect Failed!",
       5},
      {"compliant", 1, 1, 1, 1, {compliant}, kFirewallOn, {}, "End Test Rule, No Violation!", 0},
      {"inventory failed, no failure as violation",
       1,
       1,
       0,
       0,
       {},
       kFirewallOn,
       {kInventoryFails},
       "End Test Rule, No Violation!",
       0},
      {"inventory failed, on to the firewall",
       1,
       1,
       1,
       0,
       {},
       kFirewallOff,
       {kInventoryFails},
       "Detect Result:Firewall is not enabled!",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script().Clear();
    Start({{"cvl_qen_legal_av_count", "1"},
           {"cvl_qen_legal_av0", "2002"},
           {"cvl_qen_opr", "0"},
           {"cvl_qen_scan_if_installed_and_started", std::to_string(c.installed)},
           {"cvl_qen_scan_if_out_of_date", std::to_string(c.outOfDate)},
           {"cvl_qen_scan_if_fw_installed_and_started", std::to_string(c.firewall)},
           {"cvl_qen_handle_failed_as_uninstalled", std::to_string(c.failedIsViolation)}});
    for (const auto& [name, state] : c.products) AddProduct(name, state);
    Script().SetFirewallEnabled(c.windowsFirewall);
    for (const Failure& f : c.failures)
      Script().Fail(f.step, platform::kWbemEFailed, f.passing, f.times);

    const std::vector<std::string> requests = Cycle();
    std::vector<std::string> verdicts;
    for (const std::string& message : LoggedMessages())
      if (message.starts_with("Detect Result:") || message == "End Test Rule, No Violation!")
        verdicts.push_back(message);
    EXPECT_EQ(std::vector<std::string>{c.logged}, verdicts);
    if (c.code == 0) {
      EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, requests);
      EXPECT_EQ(u"<none>", Module().ViolationInfo());
    } else {
      EXPECT_EQ((std::vector<std::string>{Report(ReasonOf(c.code), 8), kNoEnforcement}), requests);
      EXPECT_EQ(Utf8(TextOf(c.code, kNorthwind)), Utf8(Module().ViolationInfo()));
    }
  }
}

// --- The handling of a violation -------------------------------------------------------------

TEST_F(ScenarioTest, AChangedCodeIsNotifiedRemediatedAndReportedAgain) {
  Start(kNotifyAndRemedy);
  for (int code : {1, 2}) {
    SCOPED_TRACE(code);
    Script().Clear();
    if (code == 2) AddProduct(kNorthwind, 0);
    const std::u16string text = TextOf(code, kNorthwind);
    EXPECT_EQ((std::vector<std::string>{Report(ReasonOf(code), 11), Dialog(kDefaultTitle, text),
                                        Report(ReasonOf(code), 12), kRemoteApp,
                                        Prohibit(Utf8(text)), Report(ReasonOf(code), 1)}),
              Cycle());
    EXPECT_TRUE(Logged("Violation State Changed!"));
  }
  // The same code once more: prohibited again, nothing else.
  EXPECT_EQ(std::vector<std::string>{Prohibit(Utf8(TextOf(2, kNorthwind)))}, Cycle());
  EXPECT_FALSE(Logged("Violation State Changed!"));
}

TEST_F(ScenarioTest, IsolationAndANewCodeUnderReleaseControl) {
  Keys keys = kNotifyAndRemedy;
  keys["cvl_qen_opr"] = "2";
  keys["cvl_qen_opr_quarantine_crc"] = "77";
  Start(keys);
  const auto inFull = [](int code) {
    return std::vector<std::string>{Report(ReasonOf(code), 11),
                                    Dialog(kDefaultTitle, TextOf(code, kNorthwind)),
                                    Report(ReasonOf(code), 12),
                                    kRemoteApp,
                                    kIsolate,
                                    Report(ReasonOf(code), 13)};
  };
  EXPECT_EQ(inFull(1), Cycle());
  EXPECT_TRUE(Logged("Isolate :77!"));
  EXPECT_EQ(std::vector<std::string>{kIsolate}, Cycle());

  // Released: a new code is still reported and recorded, but nothing is shown, run or enforced.
  EXPECT_TRUE(Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 1).empty());
  AddProduct(kNorthwind, 0);
  EXPECT_EQ((std::vector<std::string>{Report(ReasonOf(2), 11), Report(ReasonOf(2), 12),
                                      kNoEnforcement, Report(ReasonOf(2), 13)}),
            Cycle());
  EXPECT_TRUE(Logged("Separate but in free control state!Ignored!"));
  EXPECT_TRUE(Logged("Violation State Changed!"));
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());

  // Taken back: the violation in force is forgotten, so the next cycle handles it in full.
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 2));
  EXPECT_EQ(inFull(2), Cycle());
}

// Report only (cvl_qen_opr 0), with and without the notification and its texts: the first cycle
// reports and notifies, the second, with the same code, only says that nothing is enforced.
TEST_F(ScenarioTest, ReportOnlyAndTheNotificationsTexts) {
  struct Case {
    const char* name;
    Keys keys;
    std::vector<std::pair<std::u16string, int32_t>> products;
    int code;
    std::u16string text;
    const char16_t* title;  // null: no notification
    std::u16string content;
  };
  const std::u16string kBothLegal = std::u16string(kNorthwind) + u" " + kSentinel;
  const Keys kNorthwindLegal = {{"cvl_qen_legal_av_count", "1"}, {"cvl_qen_legal_av0", "2002"}};
  const Keys kPrompt = {{"cvl_qen_client_prompt_enable", "1"}};
  const Case cases[] = {
      {"no notification", kNorthwindLegal, {}, 1, TextOf(1, kNorthwind), nullptr, u""},
      {"the default title and the text, legal products named",
       {{"cvl_qen_client_prompt_enable", "1"},
        {"cvl_qen_legal_av_count", "2"},
        {"cvl_qen_legal_av0", "2002"},
        {"cvl_qen_legal_av1", "1001"}},
       {},
       1,
       TextOf(1, kBothLegal),
       kDefaultTitle,
       TextOf(1, kBothLegal)},
      {"no legal products named, nothing installed",
       kPrompt,
       {},
       1,
       TextOf(1, u""),
       kDefaultTitle,
       TextOf(1, u"")},
      {"no legal products named, protection off",
       kPrompt,
       {{kSentinel, 0}},
       2,
       TextOf(2, u""),
       kDefaultTitle,
       TextOf(2, u"")},
      {"the policy's title and content",
       {{"cvl_qen_client_prompt_enable", "1"},
        {"cvl_qen_change_title", "1"},
        {"cvl_qen_title_text", "Notice"},
        {"cvl_qen_change_content", "1"},
        {"cvl_qen_content_text", "Please-turn-it-on"},
        {"cvl_qen_legal_av_count", "1"},
        {"cvl_qen_legal_av0", "2002"}},
       {{kNorthwind, 0}},
       2,
       TextOf(2, kNorthwind),
       u"Notice",
       u"Please-turn-it-on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script().Clear();
    Keys keys = c.keys;
    keys["cvl_qen_opr"] = "0";
    Start(keys);
    for (const auto& [name, state] : c.products) AddProduct(name, state);
    std::vector<std::string> expected;
    if (c.title) {
      expected = {Report(ReasonOf(c.code), 11), Dialog(c.title, c.content)};
    } else {
      expected = {Report(ReasonOf(c.code), 8)};
    }
    expected.push_back(kNoEnforcement);
    EXPECT_EQ(expected, Cycle());
    EXPECT_TRUE(Logged("Violation And Report Only!"));
    EXPECT_EQ(Utf8(c.text), Utf8(Module().ViolationInfo()));
    EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
    EXPECT_TRUE(Logged("Violation And Report Only!"));
  }
}

// --- The daily status report ------------------------------------------------------------------

// The report is sent on the sixth eligible cycle of a day. Under Windows the clock is the real
// one: in the day's first hour no cycle is eligible, and that is what the tests then expect.
class ScenarioStatusReportTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    firstHour = DateValue::Now().GetHour() == 0;
  }

  // The statistics on, detection as the base keys have it, report only.
  static Keys StatKeys(Keys more = {}) {
    more.emplace("cvl_tstat_av_info_stats_enable", "1");
    more.emplace("cvl_qen_opr", "0");
    return more;
  }
  // A fresh machine's registry and Security Center for the next case of a table.
  void Restart(const Keys& keys) {
    coretest::RemoveRegistryKey(kCorvaleKey);
    Script().Clear();
    records.clear();
    Start(keys);
  }

  // The five eligible cycles that only count down.
  void CountDown() {
    for (uint32_t left = 5; left >= 1; --left) {
      Cycle();
      EXPECT_EQ(!firstHour, Logged("Report Delay=" + std::to_string(left) + "!")) << left;
    }
    EXPECT_TRUE(records.empty());
  }

  bool LoggedStarting(const std::string& prefix) const {
    for (const std::string& message : LoggedMessages())
      if (message.starts_with(prefix)) return true;
    return false;
  }

  // The sixth eligible cycle: the status record, and the day stored as reported; in the first
  // hour nothing.
  void ExpectReport(uint8_t status, const std::string& names) {
    Cycle();
    if (firstHour) {
      EXPECT_TRUE(records.empty());
      EXPECT_FALSE(LoggedStarting("Save last report date:"));
      return;
    }
    EXPECT_TRUE(Logged("Report Delay=0,Report Now!"));
    EXPECT_TRUE(
        Logged("Report 105 Bytes AVStatus To Sever,Status=" + std::to_string(status) + "!"));
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(RecordOf(status, names), records[0]);
    ExpectReportedToday();
  }

  bool firstHour = false;
};

TEST_F(ScenarioStatusReportTest, TheStatusOfTheRecord) {
  struct Case {
    const char* name;
    Keys keys;
    std::vector<std::pair<std::u16string, int32_t>> products;
    uint8_t status;
    std::string names;  // every product found, legal or not
  };
  // Statistics alone: no detection, so a product counts as up to date without its protection.
  const Keys kStatisticsAlone = {{"cvl_security_detect_enable", "0"}};
  const Case cases[] = {
      {"nothing legal installed",
       {{"cvl_qen_legal_av_count", "1"}, {"cvl_qen_legal_av0", "2002"}},
       {{kSentinel, kStateActive}},
       1,
       "Sentinel Antivirus\n"},
      {"out of date",
       kStatisticsAlone,
       {{kNorthwind, kStateActive | kStateOutOfDate}},
       2,
       "Northwind Endpoint Protection\n"},
      {"up to date",
       kStatisticsAlone,
       {{kSentinel, 0}, {kNorthwind, kStateOutOfDate}},
       3,
       "Sentinel Antivirus\nNorthwind Endpoint Protection\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(StatKeys(c.keys));
    for (const auto& [name, state] : c.products) AddProduct(name, state);
    CountDown();
    ExpectReport(c.status, c.names);
  }
}

// The installed result undetermined at report time: no report, and the countdown starts again.
// (The up-to-date result cannot be undetermined alone: the inventory's results fail together.)
TEST_F(ScenarioStatusReportTest, AFailedInventoryPutsTheReportOff) {
  Start(StatKeys());
  AddProduct(kNorthwind, kStateActive);
  Script().Fail(Step::kQuery, platform::kWbemEFailed, 0, 12);
  CountDown();
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  EXPECT_EQ(!firstHour, Logged("Report Delay=0,Report Now!"));
  EXPECT_EQ(!firstHour, Logged("IsAntiVirusWareInstalled Failed,Will Not Report To Server!"));
  EXPECT_TRUE(records.empty());
  uint32_t type = 0;
  EXPECT_FALSE(GetValue(u"QenReportDate", &type).has_value());

  // The inventory answers again: five more cycles to the report.
  CountDown();
  ExpectReport(3, "Northwind Endpoint Protection\n");
}

TEST_F(ScenarioStatusReportTest, NoConnectionToSecurityCenterTheCycleGoesOn) {
  Start(StatKeys({{"cvl_qen_handle_failed_as_uninstalled", "1"}}));
  AddProduct(kNorthwind, kStateActive);
  Script().Fail(Step::kConnect, platform::kWbemEFailed, 0, 2);  // both namespaces
  EXPECT_EQ((std::vector<std::string>{Report(ReasonOf(5), 8), kNoEnforcement}), Cycle());
  EXPECT_TRUE(Logged("Open QenQuery Failed!"));
  EXPECT_TRUE(Logged("Can't Get Av info!"));
  EXPECT_EQ(!firstHour, Logged("Report Delay=5!"));
  EXPECT_TRUE(Logged("Detect Result:AntiVirus Detect Failed!"));

  // The next cycle connects.
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  EXPECT_FALSE(Logged("Open QenQuery Failed!"));
  EXPECT_EQ(!firstHour, Logged("Report Delay=4!"));
  EXPECT_TRUE(Logged("End Test Rule, No Violation!"));
}

// The date of the last report as the module finds it at its start.
TEST_F(ScenarioStatusReportTest, TheStoredReportDate) {
  // Stores the date `days` from today as "QenReportDate" of that type; the line that loading it
  // logs when it is read.
  const auto store = [](uint32_t type, double days) {
    const DateValue date(DateValue::Now().GetDate() + days);
    const std::array<uint8_t, 8> bytes = date.GetBytes();
    SetValue(u"QenReportDate", type, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return "Load last report date:" + DayText(date);
  };
  struct Case {
    const char* name;
    std::function<std::string()> store;  // the line of the load
    bool reports;
  };
  const Case cases[] = {
      {"no key", [] { return std::string("reg.Open failed!errno=2"); }, true},
      {"no value",
       [] {
         const uint32_t zero = 0;
         SetValue(u"Unrelated", platform::kRegDword, &zero, sizeof(zero));
         return std::string("reg.QueryQWORDValue failed!errno=2");
       },
       true},
      {"today's date as another type",
       [&] {
         store(platform::kRegBinary, 0);
         return std::string("reg.QueryQWORDValue failed!errno=13");
       },
       true},
      {"yesterday", [&] { return store(platform::kRegQword, -1); }, true},
      {"today", [&] { return store(platform::kRegQword, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    coretest::RemoveRegistryKey(kCorvaleKey);
    const std::string loaded = c.store();
    Script().Clear();
    records.clear();
    Start(StatKeys());
    AddProduct(kNorthwind, kStateActive);
    EXPECT_TRUE(LoggedAtStart(loaded));
    if (c.reports) {
      CountDown();
      ExpectReport(3, "Northwind Endpoint Protection\n");
    } else {
      for (int cycle = 1; cycle <= 6; ++cycle) {
        Cycle();
        EXPECT_FALSE(LoggedStarting("Report Delay")) << cycle;
      }
      EXPECT_TRUE(records.empty());
    }
  }
}

// The holder of a user key is exempt from the report while its record is fresh and genuine; the
// day counts as reported all the same.
TEST_F(ScenarioStatusReportTest, TheUserKeyExemption) {
  constexpr uint32_t kGenuine = 0x51C0FFEE;
  constexpr uint32_t kMask = 0x2468ACE1;
  struct Case {
    const char* name;
    uint32_t keyType;  // of QenUserKeyGenuineness; kRegNone: not set
    uint32_t recordKey;
    uint32_t refreshedAgo;  // ms
    bool exempt;
  };
  const Case cases[] = {
      {"fresh, the deployment's key", platform::kRegDword, kGenuine, 5, true},
      {"stale", platform::kRegDword, kGenuine, 600000, false},
      {"another key", platform::kRegDword, kGenuine ^ 0x100, 5, false},
      {"no key set", platform::kRegNone, kGenuine, 5, false},
      {"the key as another type", platform::kRegBinary, kGenuine, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(StatKeys());
    if (c.keyType != platform::kRegNone)
      SetValue(u"QenUserKeyGenuineness", c.keyType, &kGenuine, sizeof(kGenuine));
    AddProduct(kNorthwind, kStateActive);
    CountDown();
    WriteUserKeyRecord(c.recordKey ^ kMask, (platform::GetTickCount() - c.refreshedAgo) ^ kMask,
                       kMask);
    if (!c.exempt || firstHour) {
      ExpectReport(3, "Northwind Endpoint Protection\n");
      EXPECT_FALSE(Logged("I'm LUMO VIP"));
      continue;
    }
    EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
    EXPECT_TRUE(Logged("I'm LUMO VIP"));
    EXPECT_TRUE(records.empty());
    ExpectReportedToday();
  }
}

}  // namespace
