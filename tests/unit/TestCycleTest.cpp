// The test cycle and the violation handling on a scripted Security Center and a virtual clock:
// the refusals, the verdict rows, repairs, the daily status record and its exemption, the
// requests a violation makes and release control.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QEN.h"
#include "common/TextConvert.h"
#include "module/HostProtocol.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/SharedMemory.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/unit/EngineFixture.h"

using namespace corvalelib;

namespace {

constexpr char16_t kSc2[] = u"root\\SecurityCenter2";
constexpr int32_t kActive = CQenQuery::kProductStateActive;
constexpr int32_t kOutOfDate = CQenQuery::kProductStateOutOfDate;

std::string Utf8(const std::u16string& text) {
  return std::string(AsBytes(WideToUtf8(text.c_str())));
}

// A post as the host collects it: message, command and the block as text (or raw bytes).
struct Post {
  uint32_t message = 0;
  uint32_t command = 0;
  std::vector<uint8_t> bytes;
  std::string Text() const {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return Utf8(text);
  }
};

// Runs an initialised engine against the simulated platform. Cycle clears the log, runs TestRule
// and returns the posts as strings, so log checks after it concern that cycle alone. Calls to
// OnViolation bypass detection and hand the engine a violation code directly.
class TestCycleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Initialise();
    CQENPolicy& p = engine->policy;
    // The baseline: rule and product list loaded, detection on, and the check for an installed,
    // running product active. With no product added, a cycle therefore ends in violation code 1.
    p.policyLoaded = 1;
    p.avListLoaded = 1;
    p.ScanEnable = 1;
    p.cvl_qen_scan_if_installed_and_started = 1;
    // Chooses the enforcement: 0 reports only, 1 prohibits, 2 quarantines with the crc from the
    // policy.
    p.cvl_qen_opr = 1;
    sim::ClearPostedMessages();
    log->Clear();
  }

  static void AddProduct(const std::u16string& name, int32_t state) {
    sim::AddWmiObject(kSc2, u"AntiVirusProduct",
                      {{u"displayName", name}, {u"productState", state}});
  }

  std::vector<Post> Collect() {
    std::vector<Post> out;
    for (const sim::PostedMessage& post : sim::PostedMessages()) {
      Post c;
      c.message = post.message;
      c.command = QEN_MessageCommand(post.lParam);
      const uint32_t number = QEN_MessageNumber(post.wParam);
      const int32_t size = engine->GetModuleData(number, nullptr, 0, nullptr);
      if (size > 0) {
        c.bytes.resize(size);
        uint32_t length = 0;
        engine->GetModuleData(number, c.bytes.data(), size, &length);
      }
      out.push_back(c);
    }
    // Posts are handed out once; without this a second cycle would return the first one's requests
    // again, and their blocks would be asked for twice.
    sim::ClearPostedMessages();
    return out;
  }
  // Each post as "message/command text".
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const Post& p : Collect())
      out.push_back(std::to_string(p.message) + "/" + std::to_string(p.command) +
                    (p.bytes.empty() || p.message == kMessageReport ? "" : " " + p.Text()));
    return out;
  }
  std::vector<std::string> Cycle() {
    log->Clear();
    engine->TestRule();
    return Requests();
  }
  std::u16string Info() {
    std::u16string text;
    return engine->QueryViolateInfo(&text) ? text : u"<none>";
  }
};

const std::string kName = "防病毒软件检测";
// Posted without text where nothing is enforced: no violation, a report-only policy or release
// control.
const std::string kNoEnforcement = "1327/6";
// The action number tells what the report is about, as the tests use it: 8 report only, 11 user
// prompted, 12 remote program started, 13 quarantined, 1 prohibited.
std::string Report(const std::string& reason, int action) {
  return "1327/5 name=" + kName + "&desc=" + reason + "&type=14&action=" + std::to_string(action) +
         "&";
}
std::string Prohibit(const std::string& text) { return "1327/2 " + kName + "[" + text + "]"; }

TEST_F(TestCycleTest, RefusesWithoutWorkToDo) {
  struct Case {
    const char* name;
    void (*arrange)(EngineUnderTest*);
    const char* line;
  } cases[] = {
      {"not initialised",
       [](EngineUnderTest* e) { e->NotifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0); },
       "[E] QENBase.cpp(CQENBase::TestRule):\tUnInitialzed Or Module has already exited!"},
      {"no rule", [](EngineUnderTest* e) { e->policy.policyLoaded = 0; },
       "[D] QENBase.cpp(CQENBase::TestRule):\tNo rule or Corvale Disabled!"},
      {"legal products without a list",
       [](EngineUnderTest* e) {
         // Once legal products are named, their list has to be loaded as well, or the cycle counts
         // as having no rule.
         e->policy.legalAvCrcs = {7};
         e->policy.avListLoaded = 0;
       },
       "[D] QENBase.cpp(CQENBase::TestRule):\tNo rule or Corvale Disabled!"},
      {"nothing enabled", [](EngineUnderTest* e) { e->policy.ScanEnable = 0; },
       "[I] QENBase.cpp(CQENBase::TestRule):\tAV Detect is not enabled!"},
      {"offline", [](EngineUnderTest* e) { e->OnOffLine(); },
       "[I] QENBase.cpp(CQENBase::TestRule):\tOffline ,Ignore TestRule!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a new engine the exit notice of the first case would carry over into the rest; SetUp
    // then writes the baseline policy into it again.
    engine = std::make_unique<EngineUnderTest>();
    SetUp();
    engine->OnViolation(3);  // leaves a text that the refused cycle must clear
    sim::ClearPostedMessages();
    c.arrange(engine.get());
    log->Clear();
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(c.line, Lines().back());
    EXPECT_EQ(u"<none>", Info());
  }
}

// Each row of the verdict, the first that matches deciding.
TEST_F(TestCycleTest, VerdictRows) {
  // Codes are 1 not installed, 2 not active, 3 out of date, 4 firewall off, 5 detection failed.
  // failedAsViolation concerns the product query alone: without it a failed query moves on to the
  // firewall check or ends with no violation, while a failed firewall query gives 5 even then.
  struct Case {
    const char* name;
    bool installed, outOfDate, failedAsViolation, firewallCheck;
    std::vector<std::pair<int32_t, bool>> products;  // state; in SecurityCenter2
    bool failWmi;
    int16_t firewall;  // VARIANT_BOOL; 1: the firewall query fails
    const char* line;
    // The out-of-date check with nothing installed logs the out-of-date line but yields code 1, so
    // line and code are checked separately.
    uint32_t code;
  } cases[] = {
      {"1 not installed",
       true,
       false,
       false,
       false,
       {},
       false,
       -1,
       "Detect Result:AntiVirus Software Not Installed!",
       1},
      {"2 failed, as violation",
       true,
       false,
       true,
       false,
       {},
       true,
       -1,
       "Detect Result:AntiVirus Detect Failed!",
       5},
      {"3 not active",
       true,
       false,
       false,
       false,
       {{0, true}},
       false,
       -1,
       "Detect Result:AntiVirus Software is not enabled!",
       2},
      {"5 out of date",
       false,
       true,
       false,
       false,
       {{kActive | kOutOfDate, true}},
       false,
       -1,
       "Detect Result:AntiVirus Software Is Out of date!",
       3},
      {"5 out of date, nothing installed",
       false,
       true,
       false,
       false,
       {},
       false,
       -1,
       "Detect Result:AntiVirus Software Is Out of date!",
       1},
      {"6 up-to-date failed, as violation",
       false,
       true,
       true,
       false,
       {},
       true,
       -1,
       "Detect Result:AntiVirus Detect Failed!",
       5},
      {"7 firewall off",
       true,
       false,
       false,
       true,
       {{kActive, true}},
       false,
       0,
       "Detect Result:Firewall is not enabled!",
       4},
      {"failed detection falls through to the firewall",
       true,
       true,
       false,
       true,
       {},
       true,
       0,
       "Detect Result:Firewall is not enabled!",
       4},
      {"8 firewall failed, not as violation",
       true,
       false,
       false,
       true,
       {{kActive, true}},
       false,
       1,
       "Detect Result:Firewall Detect Failed!",
       5},
      {"none",
       true,
       true,
       false,
       true,
       {{kActive, true}},
       false,
       -1,
       "End Test Rule, No Violation!",
       0},
      {"failed detection, not as violation",
       true,
       true,
       false,
       false,
       {},
       true,
       -1,
       "End Test Rule, No Violation!",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine = std::make_unique<EngineUnderTest>();
    // SetUp must also empty the simulated product list: the row with nothing installed follows one
    // that added a product.
    SetUp();
    CQENPolicy& p = engine->policy;
    p.cvl_qen_scan_if_installed_and_started = c.installed;
    p.cvl_qen_scan_if_out_of_date = c.outOfDate;
    p.cvl_qen_handle_failed_as_uninstalled = c.failedAsViolation;
    p.cvl_qen_scan_if_fw_installed_and_started = c.firewallCheck;
    p.cvl_qen_opr = 0;
    for (const auto& [state, sc2] : c.products) AddProduct(u"Northwind AV", state);
    if (c.failWmi) sim::FailAlways(sim::Op::kExecQuery, platform::kEFail);
    // The manager cannot be created and both Security Center namespaces are gone, so the firewall
    // state has no source left to come from.
    if (c.firewall == 1) {
      sim::FailAlways(sim::Op::kCreateNetFwMgr, platform::kEFail);
      sim::RemoveWmiNamespace(kSc2);
      sim::RemoveWmiNamespace(u"root\\SecurityCenter");
    } else {
      // As a VARIANT_BOOL, -1 is true and 0 is false.
      sim::SetFirewallEnabled(c.firewall);
    }
    const std::vector<std::string> requests = Cycle();
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(c.code, engine->ViolationState());
    if (c.code == 0) {
      EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, requests);
      EXPECT_EQ(u"<none>", Info());
    } else {
      ASSERT_FALSE(requests.empty());
      EXPECT_EQ(kNoEnforcement, requests.back());  // report only
      EXPECT_NE(u"<none>", Info());
    }
  }
}

TEST_F(TestCycleTest, SameCodeTwiceUnderProhibitNotifiesOnceAndProhibitsTwice) {
  engine->policy.cvl_qen_client_prompt_enable = 1;
  const std::string text = "在您的计算机上未检测到任何防病毒软件!";
  const std::string reason = "未安装指定防病毒软件";
  const std::vector<std::string> first = Cycle();
  // The order is report 11, dialog, prohibition, report 1. The second cycle finds the same code
  // and repeats just the prohibition, so the user is not prompted and the host is not sent a
  // report again.
  ASSERT_EQ(4u, first.size());
  EXPECT_EQ(Report(reason, 11), first[0]);
  EXPECT_EQ(0u, first[1].find("1328/0 title=安全检测提示&content="));  // the default title
  EXPECT_EQ(Prohibit(text), first[2]);
  EXPECT_EQ(Report(reason, 1), first[3]);
  EXPECT_TRUE(Logged("Violation State Changed!"));
  EXPECT_EQ(std::vector<std::string>{Prohibit(text)}, Cycle());
  EXPECT_FALSE(Logged("Violation State Changed!"));
}

TEST_F(TestCycleTest, ChangedCodeIsHandledAgain) {
  engine->policy.remoteAppPath = u"\\\\server\\share\\fix.exe";
  engine->policy.cvl_qen_opr = 2;
  engine->policy.cvl_qen_opr_quarantine_crc = 77;
  engine->OnViolation(1);
  Requests();
  log->Clear();
  engine->OnViolation(2);
  const std::vector<std::string> requests = Requests();
  // The changed code brings the full sequence back: report 12 before the program is requested,
  // then the quarantine with crc 77, then report 13.
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ(Report("未启用指定防病毒软件自动防护功能", 12), requests[0]);
  EXPECT_EQ("1329/0 addr=\\\\server\\share\\fix.exe&privilege=service", requests[1]);
  EXPECT_EQ("1327/1 crc=77&type=14&reason=" + kName, requests[2]);
  EXPECT_EQ(Report("未启用指定防病毒软件自动防护功能", 13), requests[3]);
  EXPECT_TRUE(Logged("Violation State Changed!"));
  EXPECT_EQ(2u, engine->ViolationState());
}

TEST_F(TestCycleTest, ReportOnly) {
  engine->policy.cvl_qen_opr = 0;
  struct Case {
    uint32_t prompt;
    std::vector<int> actions;
  } cases[] = {{0, {8}}, {1, {11}}};
  for (const Case& c : cases) {
    engine->policy.cvl_qen_client_prompt_enable = c.prompt;
    engine->policy.titleText = u"T";
    engine->policy.contentText = u"C";
    // Forgets the last code; otherwise code 4 would count as unchanged in the second round and its
    // report would be skipped.
    engine->violationState = 0;
    engine->OnViolation(4);
    std::vector<std::string> requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Report("未启用防火墙", c.actions[0]), requests.front());
    EXPECT_EQ(kNoEnforcement, requests.back());
    // With the prompt: report 11, dialog, 1327/6. Without it: report 8, 1327/6.
    EXPECT_EQ(c.prompt ? 3u : 2u, requests.size());
  }
}

TEST_F(TestCycleTest, DefaultTitleAndViolationTextWithLegalNames) {
  engine->policy.cvl_qen_client_prompt_enable = 1;
  // With legal products named and no title or content set, the engine builds the text itself: the
  // default title, and a message for code 2 that ends with the product names.
  engine->policy.legalAvCrcs = {1001};
  engine->policy.legalAvNames = u"Sentinel Northwind";
  const std::u16string text =
      u"您未开启支持的防病毒软件自动防护!请安装指定的防病毒软件并启用自动防护,支持的防病毒软件列表:"
      u"Sentinel "
      u"Northwind";
  engine->OnViolation(2);
  EXPECT_EQ(text, Info());
  EXPECT_TRUE(Logged("Show Client Notification 安全检测提示:" + Utf8(text) + ":"));
  const std::vector<Post> posts = Collect();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(kMessageClientDialog, posts[1].message);
  EXPECT_EQ(0u, posts[1].Text().find("title=安全检测提示&content=")) << posts[1].Text();
}

TEST_F(TestCycleTest, ReleaseControlSuspendsEnforcementNotDetection) {
  engine->policy.cvl_qen_client_prompt_enable = 1;
  engine->policy.remoteAppPath = u"\\\\server\\share\\fix.exe";
  // Release control starts with parameter 1 and ends with 2.
  engine->NotifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 1, 0);
  const std::vector<std::string> requests = Cycle();
  EXPECT_TRUE(Logged("Now In Free Control State!"));
  EXPECT_TRUE(Logged("Prohibition but in free control state!Ignored!"));
  const std::string reason = "未安装指定防病毒软件";
  // Reports 11, 12 and 1 still go out, but the dialog, the program request and the prohibition
  // that would go with them are absent.
  EXPECT_EQ((std::vector<std::string>{Report(reason, 11), Report(reason, 12), kNoEnforcement,
                                      Report(reason, 1)}),
            requests);
  EXPECT_EQ(1u, engine->ViolationState());
  engine->NotifyModule(CORVALE_NOTIFY_RELEASE_CONTROL, 2, 0);
  // Ending release control resets the code, which makes the next cycle see a change. Its six posts
  // are report 11, dialog, report 12, program, prohibition, report 1.
  EXPECT_EQ(0u, engine->ViolationState());
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Requests());
  EXPECT_EQ(6u, Cycle().size());  // handled in full again: dialog and program included
}

TEST_F(TestCycleTest, RepairsOncePerHourWhenDetectionFails) {
  engine->policy.enable_service_repair = 1;
  engine->policy.cvl_qen_handle_failed_as_uninstalled = 1;
  struct Case {
    const char* name;
    std::vector<std::u16string> services;
  } cases[] = {{"listed service", {u"RepA"}}, {"empty list", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the starting value, so the first cycle of the second case repairs at once rather
    // than waiting out the hour begun by the first.
    engine->lastRepairTick = 0;
    engine->repairList.Clear();
    engine->repairList.AddServices(c.services);
    if (!c.services.empty()) sim::SetService(u"RepA", {});
    sim::FailAlways(sim::Op::kExecQuery, platform::kEFail);
    const uint32_t before = platform::GetTickCount();
    Cycle();
    // A repair advances the virtual clock by exactly 500 ms, with an empty list too.
    EXPECT_EQ(before + 500, platform::GetTickCount());
    EXPECT_TRUE(Logged("Try to Repair Services and detect again!"));
    EXPECT_TRUE(Logged("Detect Failed!Next Repair will be executed in 60 minutes"));
    EXPECT_TRUE(Logged("Detect Result:AntiVirus Detect Failed!"));
    if (!c.services.empty())
      EXPECT_EQ(platform::kServiceRunning, sim::GetService(u"RepA")->currentState);
    sim::SetTickCount(platform::GetTickCount() + 30 * 60000);
    Cycle();
    EXPECT_TRUE(Logged("Detect Failed!Next Repair will be executed in 30 minutes"));
    // The hour runs from the start of the first cycle, not from the end of its repair: this is one
    // millisecond past 3600000, and a repair is due again.
    sim::SetTickCount(before + 3600001);
    Cycle();
    EXPECT_TRUE(Logged("Try to Repair Services and detect again!"));
  }
}

}  // namespace

namespace {

// Adds an active product, so cycles end without a violation, and turns on the daily record. Record
// counts cycles until the record appears.
class DailyReportTest : public TestCycleTest {
 protected:
  void SetUp() override {
    TestCycleTest::SetUp();
    engine->policy.StatEnable = 1;
    AddProduct(u"Northwind AV", kActive);
  }
  // Runs cycles until one hands over a status record; its bytes, or empty after `limit`.
  std::vector<uint8_t> Record(uint32_t* cycles, uint32_t limit = 10) {
    // When no record comes the count ends at limit + 1, so 11 for the default; the count means
    // something only if the result is not empty.
    for (*cycles = 1; *cycles <= limit; ++*cycles) {
      engine->TestRule();
      for (const Post& p : Collect())
        if (p.message == kMessageReport) return p.bytes;
    }
    return {};
  }
  static void WriteUserKey(uint32_t key, uint32_t refreshed) {
    // The reader needs the third word to undo the XOR: key ^ mask ^ mask is key again. The mapping
    // is opened, not created, so it must exist by the time this runs.
    const uint32_t mask = 0x5A5A1234;
    const uint32_t words[3] = {key ^ mask, refreshed ^ mask, mask};
    platform::UniqueMapping mapping(platform::OpenFileMapping(CLumoBase::kRecordName));
    ASSERT_TRUE(mapping);
    platform::UniqueMappedView view(platform::MapViewOfFile(mapping.get(), sizeof(words)));
    ASSERT_TRUE(view);
    std::memcpy(view.get(), words, sizeof(words));
  }
  void SetGenuinenessKey(uint32_t key) {
    // The registry stores a DWORD low byte first: 0xC0FFEE becomes EE FF C0 00.
    sim::SetRegistryValue(kCorvaleKey, CQENBase::kUserKeyValue, platform::kRegDword,
                          std::vector<uint8_t>{uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16),
                                               uint8_t(key >> 24)});
  }
};

TEST_F(DailyReportTest, SixthEligibleCycleReportsOncePerDay) {
  uint32_t cycles = 0;
  const std::vector<uint8_t> record = Record(&cycles);
  // Five cycles count the delay down from 5, the sixth reports.
  EXPECT_EQ(6u, cycles);
  ASSERT_EQ(kStatusRecordBytes, record.size());
  std::vector<uint8_t> expected(kStatusRecordBytes, 0);
  // The explicit length keeps the zero bytes that would otherwise end the literal: 4 bytes of
  // text, then 01 00 00 00, then 03, so the names begin at byte 9.
  const std::string head = std::string("602 \x01\0\0\0\x03", 9) + "Northwind AV\n";
  std::memcpy(expected.data(), head.data(), head.size());
  EXPECT_EQ(expected, record);
  EXPECT_TRUE(engine->LastReportDate().IsSameDay(DateValue::Now()));
  const auto stored = sim::GetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue);
  ASSERT_TRUE(stored);
  EXPECT_EQ(platform::kRegQword, stored->type);
  EXPECT_TRUE(Record(&cycles, 20).empty());  // none after it that day
}

TEST_F(DailyReportTest, NoReportInTheFirstHourOfTheDay) {
  platform::SystemTime t = platform::GetLocalTime();
  t.hour = 0;
  t.minute = 30;
  sim::SetLocalTime(t);
  uint32_t cycles = 0;
  EXPECT_TRUE(Record(&cycles, 8).empty());
  // Eight cycles would be enough for a report later in the day; before 01:00 the countdown does
  // not even start, and at 01:00 it begins at 5.
  EXPECT_FALSE(Logged("Report Delay=5!"));
  t.hour = 1;
  t.minute = 0;
  sim::SetLocalTime(t);
  log->Clear();
  engine->TestRule();
  EXPECT_TRUE(Logged("Report Delay=5!"));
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // a fresh machine for each case
      TearDown();
      SetUp();
    }
    sim::AddWmiObject(kSc2, u"AntiVirusProduct",
                      {{u"displayName", c.product}, {u"productState", kActive}});
    uint32_t cycles = 0;
    const std::vector<uint8_t> record = Record(&cycles);
    ASSERT_EQ(kStatusRecordBytes, record.size());
    // Northwind AV and its newline take 13 of the 95 bytes, leaving 82. That is 82 letters, or 27
    // three-byte characters at 81 bytes; a 28th would need 84, so 94 bytes are kept and the rest
    // of the 96 is NUL.
    std::string expected = ("Northwind AV\n" + Utf8(c.product)).substr(0, c.kept);
    expected.resize(96, '\0');
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(record.data()) + 9, 96));
  }
}

TEST_F(DailyReportTest, UserKeyExemptsOnlyWithTheDeploymentsKeyWithinTheWindow) {
  // An age of 120000 ms still exempts and one more does not. Without a configured key, a record
  // key of 0 must not match the missing value.
  struct Case {
    const char* name;
    bool keySet;
    uint32_t recordKey;
    uint32_t age;
    bool exempt;
  } cases[] = {
      {"120000 ms", true, 0xC0FFEE, 120000, true},
      {"120001 ms", true, 0xC0FFEE, 120001, false},
      {"other key", true, 0xBAD, 10, false},
      {"no key set", false, 0, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty value of no type wipes the key left by the previous case, which matters for the
    // last one.
    sim::SetRegistryValue(kCorvaleKey, CQENBase::kUserKeyValue, platform::kRegNone, {});
    if (c.keySet) SetGenuinenessKey(0xC0FFEE);
    WriteUserKey(c.recordKey, platform::GetTickCount() - c.age);
    // A default date and no delay left make the record due in this very cycle instead of the
    // sixth.
    engine->lastReportDate = DateValue();
    engine->reportDelay = 0;
    log->Clear();
    engine->TestRule();
    bool reported = false;
    for (const Post& p : Collect()) reported |= p.message == kMessageReport;
    EXPECT_EQ(c.exempt, Logged("I'm LUMO VIP"));
    EXPECT_EQ(!c.exempt, reported);
    EXPECT_TRUE(engine->LastReportDate().IsSameDay(DateValue::Now()));  // reported either way
  }
}

TEST_F(DailyReportTest, MissingOrMistypedDateStartsTheCountdown) {
  sim::SetRegistryValue(kCorvaleKey, CQENBase::kReportDateValue, platform::kRegDword,
                        std::vector<uint8_t>{1, 2, 3, 4});
  engine->LoadLastReportDate();
  EXPECT_TRUE(Logged("reg.QueryQWORDValue failed!errno=13"));
  // The date falls back to the year 2000, long past, so a record is due and the usual six cycles
  // follow.
  EXPECT_EQ(2000, engine->LastReportDate().GetYear());
  uint32_t cycles = 0;
  EXPECT_FALSE(Record(&cycles).empty());
  EXPECT_EQ(6u, cycles);
}

}  // namespace
