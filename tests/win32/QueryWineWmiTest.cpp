// The query against the machine's own WMI and firewall manager, with no test class in the way.
// Wine has neither Security Center namespace, so the query takes the path of a Windows without
// root\SecurityCenter; its firewall manager answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Com.h"
#include "platform/Wmi.h"
#include "query/QENQuery.h"
#include "tests/support/ModuleLogRecorder.h"

namespace {

// Builds one expected log entry. The tests compare whole vectors of these, so wording, order and
// number of entries must all match: Line("E", "Open", "x") gives "[E]
// QENQuery.cpp(CQenQuery::Open):", a tab and "x".
std::string Line(const char* tag, const char* function, const std::string& message) {
  return std::string("[") + tag + "] QENQuery.cpp(CQenQuery::" + function + "):\t" + message;
}

class QueryWineWmiTest : public testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE means that COM was already initialised on this thread, as after an earlier test, and
    // serves as well as S_OK.
    const int32_t hr = platform::CoInitialize();
    ASSERT_TRUE(hr == platform::kSOk || hr == platform::kSFalse) << hr;
  }

  ModuleLogRecorder log;
  CQenQuery query;
};

// Both namespaces are tried, each failing as absent; nothing is opened.
TEST_F(QueryWineWmiTest, WithoutSecurityCenterTheQueryIsNotOpened) {
  for (int attempt = 0; attempt < 2; ++attempt) {  // each test cycle tries again
    // Emptied each round, so that the second attempt has to log both failures anew.
    log.Clear();
    EXPECT_EQ(platform::kWbemEInvalidNamespace, query.Open());
    EXPECT_FALSE(query.IsOpened());
    const std::vector<std::string> want = {
        Line("E", "Open",
             "pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER)), NULL, "
             "NULL, 0, NULL, 0, 0, &m_pWbemSecurityCenter ) failed!errno:8004100E"),
        Line("E", "Open",
             "pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER2)), NULL, "
             "NULL, 0, NULL, 0, 0, &m_pWbemSecurityCenter2 ) failed!errno:8004100E")};
    EXPECT_EQ(want, log.Lines());
  }
  log.Clear();
  EXPECT_FALSE(query.RefreshAntiVirusProduct(CKeywordMatcher()));
  // kFailed, not kNo: with no source to ask, the absence of a product isn't claimed.
  EXPECT_EQ(CQenQuery::Answer::kFailed, query.IsAntiVirusWareInstalled());
  // The two calls together leave just these three lines.
  const std::vector<std::string> want = {
      Line("D", "RefreshAntiVirusProductBySC", "m_pWbemSecurityCenter not opened!"),
      Line("D", "RefreshAntiVirusProductBySC2", "m_pWbemSecurityCenter2 not opened!"),
      Line("E", "RefreshAntiVirusProduct", "Can't Get Av info!")};
  EXPECT_EQ(want, log.Lines());
}

TEST_F(QueryWineWmiTest, TheFirewallManagerAloneGivesTheVerdict) {
  // The open has to fail here, or Security Center could share in the verdict; its error lines are
  // then cleared.
  ASSERT_NE(platform::kSOk, query.Open());
  log.Clear();
  using Answer = CQenQuery::Answer;
  const Answer windowsFirewall = query.IsWindowsFireWallEnabled();
  // The test doesn't set the machine's firewall, so either verdict will do, but not a failed
  // query. The lines expected below follow from the one found.
  ASSERT_TRUE(windowsFirewall == Answer::kNo || windowsFirewall == Answer::kYes)
      << static_cast<int32_t>(windowsFirewall);
  const std::string state = windowsFirewall == Answer::kYes ? "Enabled!" : "Disabled!";
  EXPECT_EQ(
      std::vector<std::string>{Line("D", "IsWindowsFireWallEnabled", "Windows FireWall:" + state)},
      log.Lines());
  log.Clear();
  EXPECT_EQ(windowsFirewall, query.CheckFirewall());
  std::vector<std::string> want = {
      Line("D", "IsWindowsFireWallEnabled", "Windows FireWall:" + state)};
  // A yes from the firewall manager settles CheckFirewall with one line. After a no it also turns
  // to both namespaces, which adds two lines and leaves the verdict at no.
  if (windowsFirewall == Answer::kNo) {
    want.push_back(Line("D", "CheckFirewallBySC", "m_pWbemSecurityCenter Not Opened!"));
    want.push_back(Line("D", "CheckFirewallBySC2", "m_pWbemSecurityCenter2 Not Opened!"));
  }
  EXPECT_EQ(want, log.Lines());
}

}  // namespace
