// Security Center reads that fail, as a host sees the module take them, on both seams: a failed
// read is never taken for a machine without antivirus or firewall, the service repair runs for
// it, and no status record says "not installed" because of it. And test cycles on threads of
// their own, each detecting through connections of its own thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/DateValue.h"
#include "platform/Com.h"
#include "platform/Types.h"
#include "platform/Wmi.h"
#include "tests/support/ScenarioFixture.h"

using namespace scenario;
using sctest::kSecurityCenter;
using sctest::kSecurityCenter2;
using sctest::SecurityCenterScript;
using sctest::Step;

namespace {

constexpr char16_t kNorthwind[] = u"Northwind Endpoint Protection";  // legal
constexpr char16_t kSentinel[] = u"Sentinel Antivirus";              // known, not legal
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);

const std::string kNoViolation = "End Test Rule, No Violation!";
const std::string kAvFailed = "Detect Result:AntiVirus Detect Failed!";
const std::string kFirewallFailed = "Detect Result:Firewall Detect Failed!";
const std::string kRepairing = "Try to Repair Services and detect again!";

class QueryFailureTest : public ScenarioTest {
 protected:
  // Detection with failed reads as violations, the firewall check, the daily report, and the
  // service repair as asked (no services listed: a repair succeeds at once).
  void StartWith(bool repair) {
    Start({{"cvl_tstat_av_info_stats_enable", "1"},
           {"cvl_qen_scan_if_out_of_date", "1"},
           {"cvl_qen_scan_if_fw_installed_and_started", "1"},
           {"cvl_qen_handle_failed_as_uninstalled", "1"},
           {"cvl_qen_legal_av_count", "1"},
           {"cvl_qen_legal_av0", "2002"}},
          std::string("[QEN]\r\nenable_service_repair=") + (repair ? "1" : "0") +
              "\r\nservice_count=0\r\n");
  }
};

// Each read that fails, on the cycle that would send the day's status record. A read that
// fails decides nothing but what the products read decide; a detection that failed is repaired
// and run again when the repair is on (the failure armed once is then gone, the one of a class
// the namespace lacks stays).
TEST_F(QueryFailureTest, AFailedReadIsNeverANoProduct) {
  struct Case {
    const char* name;
    std::vector<std::u16string> products;  // root\SecurityCenter2's, all active and up to date
    std::function<void(SecurityCenterScript&)> arm;
    std::string verdict;  // without repair
    bool detectionFailed;
    bool stays;  // the failure outlives a repair
  };
  const Case cases[] = {
      {"root\\SecurityCenter's antivirus query fails from its first Next",
       {kNorthwind},
       [](SecurityCenterScript& s) { s.Fail(Step::kNext, platform::kWbemEInvalidClass); },
       kNoViolation,
       false,
       false},
      {"root\\SecurityCenter2's antivirus query fails from its first Next",
       {kNorthwind},
       [](SecurityCenterScript& s) { s.Fail(Step::kNext, platform::kWbemEInvalidClass, 1); },
       kAvFailed,
       true,
       false},
      {"root\\SecurityCenter2 lacks AntiVirusProduct",
       {kNorthwind},
       [](SecurityCenterScript& s) { s.RemoveClass(kSecurityCenter2, u"AntiVirusProduct"); },
       kAvFailed,
       true,
       true},
      {"a Next fails after the legal active product",
       {kNorthwind, kSentinel},
       [](SecurityCenterScript& s) { s.Fail(Step::kNext, platform::kWbemEFailed, 2); },
       kNoViolation,
       false,
       false},
      {"a Next fails after a foreign product",
       {kSentinel, kNorthwind},
       [](SecurityCenterScript& s) { s.Fail(Step::kNext, platform::kWbemEFailed, 2); },
       kAvFailed,
       true,
       false},
      {"the legal product's name cannot be read",
       {kNorthwind},
       [](SecurityCenterScript& s) { s.Fail(Step::kGet, platform::kWbemEFailed); },
       kAvFailed,
       true,
       false},
      {"both firewall queries fail from their first Next, Windows Firewall cannot be asked",
       {kNorthwind},
       [](SecurityCenterScript& s) {
         s.RemoveClass(kSecurityCenter, u"FirewallProduct");
         s.RemoveClass(kSecurityCenter2, u"FirewallProduct");
         s.Fail(Step::kCreateFirewallManager, kClassNotRegistered, 0, 100);
       },
       kFirewallFailed,
       true,
       true},
  };
  const bool firstHour = corvalelib::DateValue::Now().GetHour() == 0;
  for (const bool repair : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (repair ? ", repair on" : ", repair off"));
      coretest::RemoveRegistryKey(kCorvaleKey);
      Script().Clear();
      records.clear();
      StartWith(repair);
      for (const std::u16string& name : c.products) AddProduct(name, kStateActive);
      for (int cycle = 1; cycle <= 5; ++cycle)
        EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());

      c.arm(Script());
      Cycle();
      EXPECT_EQ(repair && c.detectionFailed, Logged(kRepairing));
      const std::string verdict = repair && !c.stays ? kNoViolation : c.verdict;
      EXPECT_TRUE(Logged(verdict)) << verdict;
      EXPECT_FALSE(Logged("Detect Result:AntiVirus Software Not Installed!"));
      EXPECT_FALSE(Logged("Detect Result:Firewall is not enabled!"));
      for (const std::vector<uint8_t>& record : records) {
        ASSERT_GT(record.size(), 8u);
        EXPECT_NE(1, record[8]) << "a status record that says not installed";
      }
      // The day's record goes out when what was read allows it.
      if (!firstHour && (!c.detectionFailed || (repair && !c.stays))) {
        EXPECT_TRUE(Logged("Report 105 Bytes AVStatus To Sever,Status=3!"));
      }
    }
  }
}

// The host may run cycles on any thread: a cycle on a second thread detects through
// connections of its own, and the first thread's next cycle through its own again.
TEST_F(QueryFailureTest, CyclesOnTwoThreadsBothDetect) {
  StartWith(false);
  AddProduct(kNorthwind, kStateActive);
  Script().SetFirewallEnabled(platform::kVariantFalse);
  Script().Add(kSecurityCenter2, u"FirewallProduct",
               {{u"displayName", u"Contoso Firewall"}, {u"productState", kStateActive}});
  EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
  EXPECT_TRUE(Logged(kNoViolation));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t mark = LogLines().size();
    std::thread([&] {
      ASSERT_TRUE(platform::Succeeded(platform::CoInitialize()));
      const auto served = Script().ServeThisThread();
      Module().Api().testRule();
    }).join();
    EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Requests());
    const std::vector<std::string> lines = LogLines();
    std::vector<std::string> messages;
    for (size_t i = mark; i < lines.size(); ++i) {
      const size_t tab = lines[i].find("}:\t");
      if (tab != std::string::npos) messages.push_back(lines[i].substr(tab + 3));
    }
    EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(), kNoViolation));
    for (const std::string& message : messages)
      EXPECT_EQ(std::string::npos, message.find("8001010E")) << message;

    EXPECT_EQ(std::vector<std::string>{kNoEnforcement}, Cycle());
    EXPECT_TRUE(Logged(kNoViolation));
    EXPECT_FALSE(Logged("Already Opened!"));
  }
}

}  // namespace
