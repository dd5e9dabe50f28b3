// A day of the module's job through its exports, on both seams: a compliant machine and its
// daily status record, real-time protection switched off, release control, compliant again;
// and the verdicts a host sees for each kind of finding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QEN.h"
#include "common/DateValue.h"
#include "platform/Registry.h"
#include "tests/core/ScenarioFixture.h"

using namespace scenario;
using corvalelib::DateValue;

namespace {

const std::string kReasonNotEnabled = "未启用指定防病毒软件自动防护功能";
const std::string kTextNotEnabled =
    "您未开启支持的防病毒软件自动防护!请安装指定的防病毒软件并启用自动防护,支持的防病毒软件列表:";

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
  uint32_t type = 0;
  const auto stored = GetValue(u"QenReportDate", &type);
  if (firstHour) {
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(stored.has_value());
  } else {
    ASSERT_EQ(1u, records.size());
    std::vector<uint8_t> expected(QEN_STATUS_RECORD_BYTES, 0);
    const std::string head =
        std::string("602 \x01\0\0\0\x03", 9) + "Northwind Endpoint Protection\n";
    std::memcpy(expected.data(), head.data(), head.size());
    EXPECT_EQ(expected, records[0]);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(platform::kRegQword, type);
    ASSERT_EQ(8u, stored->size());
    double date = 0;
    std::memcpy(&date, stored->data(), sizeof(date));
    EXPECT_TRUE(DateValue(date).IsSameDay(DateValue::Now()));
  }
  EXPECT_EQ(u"<none>", Module().ViolationInfo());

  // Real-time protection off: violation 2, with the legal product named.
  Script().Clear();
  AddProduct(u"Northwind Endpoint Protection", 0);
  std::vector<std::string> requests = Cycle();
  EXPECT_TRUE(Logged("Detect Result:AntiVirus Software is not enabled!"));
  EXPECT_TRUE(Logged("Violation State Changed!"));
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ(Report(kReasonNotEnabled, 11), requests[0]);
  EXPECT_EQ(0u, requests[1].find("1328/0 title=安全检测提示&content=")) << requests[1];
  // The content escaped as a URL part, the legal product's name at its end.
  EXPECT_NE(std::string::npos, requests[1].find("Northwind%20Endpoint%20Protection&url=&"))
      << requests[1];
  EXPECT_EQ(0u, requests[2].find(Prohibit(kTextNotEnabled).substr(0, 20))) << requests[2];
  EXPECT_NE(std::string::npos, requests[2].find(kTextNotEnabled + "Northwind Endpoint Protection"));
  EXPECT_EQ(Report(kReasonNotEnabled, 1), requests[3]);
  const std::u16string info = Module().ViolationInfo();
  EXPECT_EQ(0u, info.find(u"您未开启支持的防病毒软件自动防护!"));
  // The same violation again: prohibited again, nothing else.
  requests = Cycle();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(0u, requests[0].find("1327/2 "));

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

}  // namespace
