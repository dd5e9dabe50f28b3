// The module's whole log over full scenarios on the sim, line by line against the record in
// tests/data/golden/: a day with a violation, the other enforcements, every read of Security
// Center failing in turn, and a repair. Each line is compared as the recorder keeps it (level,
// file, function and message; the time, the source line and the thread left out), in the log
// file's own bytes. QEN_UPDATE_GOLDEN=1 writes the record anew instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "QEN.h"
#include "platform/Types.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/ScenarioFixture.h"

using sctest::kSecurityCenter;
using sctest::kSecurityCenter2;
using sctest::Step;

namespace {

constexpr int16_t kFirewallOff = 0;

class GoldenLogTest : public ScenarioTest {
 protected:
  // The lines since the mark, as the recorder keeps them, with what changes from build to
  // build and run to run (the build's date, the policy folder's name) put as a placeholder.
  std::vector<std::string> LinesSince(size_t mark) const {
    static const std::regex kBuilt("Build Date: .*$");
    static const std::regex kFolder("qen-policy-[0-9]+");
    const std::vector<std::string> lines = LogLines();
    std::vector<std::string> out;
    for (size_t i = mark; i < lines.size(); ++i) {
      std::string line = ModuleLogRecorder::Stable(lines[i]);
      line = std::regex_replace(line, kBuilt, "Build Date: <date>");
      out.push_back(std::regex_replace(line, kFolder, "qen-policy-<folder>"));
    }
    return out;
  }

  // Every product and firewall in both namespaces, and Windows Firewall off: each query of a
  // cycle runs and reads each of its properties.
  void AddEverything() {
    Script().Add(kSecurityCenter, u"AntiVirusProduct",
                 {{u"displayName", u"Sentinel Antivirus"},
                  {u"productUptoDate", true},
                  {u"onAccessScanningEnabled", true}});
    Script().Add(kSecurityCenter, u"FirewallProduct",
                 {{u"displayName", u"Sentinel Firewall"}, {u"enabled", false}});
    Script().Add(kSecurityCenter2, u"AntiVirusProduct",
                 {{u"displayName", u"Northwind Endpoint Protection"}, {u"productState", 0x1000}});
    Script().Add(kSecurityCenter2, u"AntiVirusProduct",
                 {{u"displayName", u"Sentinel Antivirus"}, {u"productState", 0x1010}});
    Script().Add(kSecurityCenter2, u"FirewallProduct",
                 {{u"displayName", u"Northwind Firewall"}, {u"productState", 0x1000}});
    Script().SetFirewallEnabled(kFirewallOff);
  }

  const Keys kEveryCheck = {{"cvl_tstat_av_info_stats_enable", "1"},
                            {"cvl_qen_scan_if_out_of_date", "1"},
                            {"cvl_qen_scan_if_fw_installed_and_started", "1"},
                            {"cvl_qen_handle_failed_as_uninstalled", "1"},
                            {"cvl_qen_legal_av_count", "1"},
                            {"cvl_qen_legal_av0", "2002"}};
};

TEST_F(GoldenLogTest, FullScenariosLogAsRecorded) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case kCases[] = {
      {"a day: compliant, protection off, released, compliant again",
       [this] {
         Start({{"cvl_tstat_av_info_stats_enable", "1"},
                {"cvl_qen_scan_if_fw_installed_and_started", "1"},
                {"cvl_qen_legal_av_count", "1"},
                {"cvl_qen_legal_av0", "2002"},
                {"cvl_qen_client_prompt_enable", "1"}});
         AddProduct(u"Northwind Endpoint Protection", 0x1000);
         for (int cycle = 0; cycle < 6; ++cycle) Cycle();
         Script().Clear();
         AddProduct(u"Northwind Endpoint Protection", 0);
         Cycle();
         Cycle();
         Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 1);
         Cycle();
         Notify(CORVALE_NOTIFY_RELEASE_CONTROL, 2);
         Script().Clear();
         AddProduct(u"Northwind Endpoint Protection", 0x1000);
         Cycle();
       }},
      {"isolation with a notification and a remediation program, then report only",
       [this] {
         Start({{"cvl_qen_legal_av_count", "1"},
                {"cvl_qen_legal_av0", "2002"},
                {"cvl_qen_client_prompt_enable", "1"},
                {"cvl_qen_run_remote_app", "1"},
                {"cvl_qen_remote_app_path", "C:\\Tools\\FixAv.exe"},
                {"cvl_qen_opr", "2"},
                {"cvl_qen_opr_quarantine_crc", "77"}});
         Cycle();
         Script().Clear();
         Start({{"cvl_qen_opr", "0"}, {"cvl_qen_scan_if_fw_installed_and_started", "1"}});
         AddProduct(u"Sentinel Antivirus", 0x1000);
         Script().SetFirewallEnabled(kFirewallOff);
         Cycle();
       }},
      {"every query of a cycle read in full",
       [this] {
         Start(kEveryCheck);
         AddEverything();
         Cycle();
       }},
      {"each read failing in turn",
       [this] {
         // Each Get of the cycle in turn, then each other step; the module is loaded anew for
         // each, so that it connects again.
         for (uint32_t passing = 0; passing < 14; ++passing) {
           Script().Clear();
           Start(kEveryCheck);
           AddEverything();
           Script().Fail(Step::kGet, platform::kWbemEFailed, passing);
           Cycle();
         }
         const struct {
           Step step;
           int32_t hr;
           uint32_t passing;
         } kSteps[] = {{Step::kCreateLocator, platform::kEFail, 0},
                       {Step::kConnect, platform::kWbemEAccessDenied, 0},
                       {Step::kConnect, platform::kWbemEInvalidNamespace, 1},
                       {Step::kConnect, platform::kWbemEAccessDenied, 1},
                       {Step::kQuery, platform::kWbemEFailed, 0},
                       {Step::kQuery, platform::kWbemEFailed, 1},
                       {Step::kQuery, platform::kWbemEFailed, 2},
                       {Step::kQuery, platform::kWbemEFailed, 3},
                       {Step::kNext, platform::kWbemEFailed, 0},
                       {Step::kNext, platform::kWbemEFailed, 1},
                       {Step::kNext, platform::kWbemEFailed, 3},
                       {Step::kNext, platform::kWbemEFailed, 5},
                       {Step::kNext, platform::kWbemEFailed, 6},
                       {Step::kCreateFirewallManager, platform::kEFail, 0},
                       {Step::kLocalPolicy, platform::kEFail, 0},
                       {Step::kCurrentProfile, platform::kEFail, 0},
                       {Step::kFirewallEnabled, platform::kEFail, 0}};
         for (const auto& s : kSteps) {
           Script().Clear();
           Start(kEveryCheck);
           AddEverything();
           Script().Fail(s.step, s.hr, s.passing);
           Cycle();
         }
       }},
      {"a failed detection repaired and detected again, then one within the hour",
       [this] {
         Start(kEveryCheck, "[QEN]\r\nenable_service_repair=1\r\nservice_count=0\r\n");
         AddProduct(u"Northwind Endpoint Protection", 0x1000);
         Script().Fail(Step::kNext, platform::kWbemEFailed, 0, 2);
         Cycle();
         Script().Fail(Step::kNext, platform::kWbemEFailed, 0, 2);
         Cycle();
       }},
  };

  std::vector<std::string> got;
  for (const Case& c : kCases) {
    Script().Clear();
    const size_t mark = LogLines().size();
    c.run();
    got.push_back(std::string("== ") + c.name);
    for (const std::string& line : LinesSince(mark)) got.push_back(line);
  }

  const std::string path = QEN_TEST_DATA_DIR "/golden/scenarios.log";
  if (const char* update = std::getenv("QEN_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : got) out << line << '\n';
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream golden(path, std::ios::binary);
  ASSERT_TRUE(golden.is_open()) << path;
  std::vector<std::string> want;
  for (std::string line; std::getline(golden, line);) want.push_back(line);
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i)
    EXPECT_EQ(want[i], got[i]) << "line " << i + 1;
  EXPECT_EQ(want.size(), got.size());
}

}  // namespace
