// What only the sim shows of the query: the arguments its WMI calls carry, the strings it
// allocates and frees, and a BSTR that cannot be allocated.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/Com.h"
#include "platform/Wmi.h"
#include "platform/sim/Sim.h"
#include "query/QENQuery.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/sim/SimFixture.h"

namespace {

constexpr char16_t kSecurityCenter[] = u"root\\SecurityCenter";
constexpr char16_t kSecurityCenter2[] = u"root\\SecurityCenter2";

class QuerySimTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(platform::kSOk, platform::CoInitialize());
  }

  ModuleLogRecorder log;
  CQenQuery query;
};

TEST_F(QuerySimTest, QueriesAreForwardOnlyWqlThatReturnsAtOnce) {
  ASSERT_EQ(platform::kSOk, query.Open());
  sim::SetFirewallEnabled(platform::kVariantFalse);
  EXPECT_EQ(CQenQuery::Answer::kNo, query.CheckFirewall());
  EXPECT_TRUE(query.RefreshAntiVirusProduct(CKeywordMatcher()));
  const std::u16string expected[][2] = {{kSecurityCenter, u"SELECT * FROM FirewallProduct"},
                                        {kSecurityCenter2, u"SELECT * FROM FirewallProduct"},
                                        {kSecurityCenter, u"SELECT * FROM AntiVirusProduct"},
                                        {kSecurityCenter2, u"SELECT * FROM AntiVirusProduct"}};
  const std::vector<sim::WmiQuery> queries = sim::WmiQueries();
  ASSERT_EQ(4u, queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i][0], queries[i].nameSpace);
    EXPECT_EQ(expected[i][1], queries[i].query);
    EXPECT_EQ(u"WQL", queries[i].language);
    EXPECT_EQ(platform::kWbemFlagForwardOnly | platform::kWbemFlagReturnImmediately,
              queries[i].flags);
  }
}

// Every string the calls and the variants hold goes back, on the paths that read products and
// on those that skip them.
TEST_F(QuerySimTest, EveryStringIsFreed) {
  const size_t before = sim::LiveBstrs();
  sim::AddWmiObject(kSecurityCenter, u"AntiVirusProduct",
                    {{u"displayName", u"Northwind"},
                     {u"productUptoDate", true},
                     {u"onAccessScanningEnabled", u"text where a flag belongs"}});
  sim::AddWmiObject(kSecurityCenter2, u"AntiVirusProduct",
                    {{u"displayName", u"Northwind"}, {u"productState", u"4096"}});
  sim::AddWmiObject(kSecurityCenter2, u"AntiVirusProduct", {{u"displayName", u"Contoso"}});
  sim::AddWmiObject(kSecurityCenter2, u"FirewallProduct",
                    {{u"displayName", u"Contoso"}, {u"productState", 0x1000}});
  ASSERT_EQ(platform::kSOk, query.Open());
  sim::SetFirewallEnabled(platform::kVariantFalse);
  EXPECT_EQ(CQenQuery::Answer::kYes, query.CheckFirewall());
  EXPECT_TRUE(query.RefreshAntiVirusProduct(CKeywordMatcher({u"northwind"})));
  EXPECT_EQ(u"Northwind\n", query.GetAntiVirusProductNames());
  query.Disconnect();
  EXPECT_EQ(before, sim::LiveBstrs());
  EXPECT_EQ(0u, sim::LiveComObjects());
}

// CComBSTR's way: the operation ends with an exception, nothing it held is kept.
TEST_F(QuerySimTest, AStringThatCannotBeAllocatedEndsTheOperation) {
  const size_t before = sim::LiveBstrs();
  for (uint32_t passing : {0u, 1u}) {  // root\SecurityCenter's name, then SecurityCenter2's
    SCOPED_TRACE(passing);
    sim::FailAfter(sim::Op::kSysAllocString, passing, platform::kErrorNotEnoughMemory);
    EXPECT_THROW(query.Open(), std::bad_alloc);
    EXPECT_EQ(passing == 1, query.IsOpened());
    query.Disconnect();
    EXPECT_EQ(0u, sim::LiveComObjects());
  }
  ASSERT_EQ(platform::kSOk, query.Open());
  for (uint32_t passing : {0u, 1u}) {  // "WQL", then the query
    SCOPED_TRACE(passing);
    sim::FailAfter(sim::Op::kSysAllocString, passing, platform::kErrorNotEnoughMemory);
    EXPECT_THROW(query.RefreshAntiVirusProduct(CKeywordMatcher()), std::bad_alloc);
    EXPECT_EQ(2u, sim::LiveComObjects());  // the two connections, no enumerator
  }
  EXPECT_EQ(before, sim::LiveBstrs());
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
