// The security product query against a scripted Security Center and Windows Firewall: on the
// sim, and under Wine through real COM and the test classes registered in-process. Each case
// asserts the answers, the inventory and the log lines, and that every object handed out was
// released once the connections are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Com.h"
#include "platform/Wmi.h"
#include "query/QENQuery.h"
#include "tests/support/CoreTest.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/SecurityCenterScript.h"

using sctest::kSecurityCenter;
using sctest::kSecurityCenter2;
using sctest::Object;
using sctest::Step;

namespace {

// An answer as the number the host tools print it as.
int32_t Value(CQenQuery::Answer answer) { return static_cast<int32_t>(answer); }

// The query's log prints HRESULTs as eight upper-case hex digits without a prefix, so kEFail is
// expected as "80004005" and kAccessDenied as "80041003" in the lines below.
constexpr int32_t kEFail = platform::kEFail;
constexpr int32_t kAccessDenied = platform::kWbemEAccessDenied;
// The literal is above INT32_MAX and therefore unsigned, so it is cast to the signed type that the
// query returns and the script takes.
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);  // REGDB_E_CLASSNOTREG

// The lines the query writes, as the recorder keeps them.
std::string Line(const char* tag, const char* function, const std::string& message) {
  return std::string("[") + tag + "] QENQuery.cpp(CQenQuery::" + function + "):\t" + message;
}

const std::string kNotOpened = "m_pWbemSecurityCenter not opened!";
const std::string kNotOpened2 = "m_pWbemSecurityCenter2 not opened!";
// The expected line is this text with the hex code of the failing Next appended directly, without
// a space.
const std::string kNextFailed =
    "pEnumerator->Next( WBEM_INFINITE, 1, &pWbemClsObj, &ulRet ) failed!errno:";

using coretest::Utf8;

// AntiVirusProduct of root\SecurityCenter and of root\SecurityCenter2, FirewallProduct of both,
// with the property names in the case Windows gives them.
Object Av1(const std::u16string& name, bool upToDate, bool active) {
  // The antivirus reader asks for "DisplayName", "ProductUptoDate" and "OnAccessScanningEnabled",
  // as its error lines show. These objects spell the first letters small, so they are found only
  // if property lookup ignores case.
  return {
      {u"displayName", name}, {u"productUptoDate", upToDate}, {u"onAccessScanningEnabled", active}};
}
Object Av2(const std::u16string& name, int32_t state) {
  return {{u"displayName", name}, {u"productState", state}};
}
// The flag is a script value and not a bool, so that a case can also hand over a number, or
// std::monostate for a property without a value.
Object Fw1(const std::u16string& name, sctest::Value enabled) {
  return {{u"displayName", name}, {u"enabled", enabled}};
}
Object Fw2(const std::u16string& name, int32_t state) {
  return {{u"displayName", name}, {u"productState", state}};
}

// ProductState's bits as Windows sets them, written out: a wrong constant in the code fails.
constexpr int32_t kActive = 0x1000;
// This bit is negative: set means old signatures. A state of 0 therefore reads as inactive but up
// to date, which many cases below rely on.
constexpr int32_t kOutOfDate = 0x10;

// Shared set-up for the cases. A case normally fills the script, opens the query, refreshes or
// checks, and then compares answers, log lines and live objects. The object count is what ties the
// cases together: TearDown checks it after every one of them.
class QueryTest : public CoreTest {
 protected:
  // COM has to be initialised before the script is made. S_FALSE is accepted because it only means
  // that COM was already initialised on this thread.
  void SetUp() override {
    CoreTest::SetUp();
    const int32_t hr = platform::CoInitialize();
    ASSERT_TRUE(hr == platform::kSOk || hr == platform::kSFalse) << hr;
    script.emplace();
  }
  // The order matters: the query lets go of its connections, then the script counts what is still
  // held, and only then is the script itself destroyed. Resetting the script first would leave
  // nothing to count with.
  void TearDown() override {
    // Whatever a case did, dropping the connections leaves nothing held.
    query.Disconnect();
    // leftOver is 0 unless a case sets it, so an object leaked by any ordinary case fails here
    // even if the case never looks at the count.
    EXPECT_EQ(leftOver, script->LiveObjects());
    script.reset();
    CoreTest::TearDown();
  }

  std::vector<std::string> Lines() const { return log.Lines(); }
  // Opens the query and forgets what that logged.
  void Opened() {
    // A failed ASSERT in a helper returns from the helper only, so the case would go on and report
    // its own failures too. The call also succeeds with only one namespace connected, since Open
    // needs just one.
    ASSERT_EQ(platform::kSOk, query.Open());
    log.Clear();
  }
  // Without an argument the keyword set is empty, and then every product with a name counts as a
  // match.
  bool Refresh(const std::set<std::u16string>& keywords = {}) {
    return query.RefreshAntiVirusProduct(CKeywordMatcher(keywords));
  }
  // The order is installed, active, up to date, and each is 1 for yes, 0 for no or -1 for
  // undetermined. Reading them sends no WMI query; they come from the last refresh, so a case must
  // call Refresh first to see new products.
  std::vector<int32_t> Results() const {
    return {Value(query.IsAntiVirusWareInstalled()), Value(query.IsAntiVirusWareActive()),
            Value(query.IsAntiVirusUpToDate())};
  }

  ModuleLogRecorder log;
  std::optional<sctest::SecurityCenterScript> script;  // made once COM is there
  CQenQuery query;
  size_t leftOver = 0;  // objects a case means to leave
};

// --- Open and Disconnect ----------------------------------------------------------------------

TEST_F(QueryTest, OpenConnectsBothNamespacesAndKeepsOnlyTheConnections) {
  EXPECT_FALSE(query.IsOpened());
  EXPECT_EQ(platform::kSOk, query.Open());
  EXPECT_TRUE(query.IsOpened());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(2u, script->LiveObjects());  // the locator went back
  // A 0 shows that the second connection is really in use: connected, asked, and without a
  // firewall product. Without the connection the answer would be -1.
  EXPECT_EQ(0, Value(query.CheckFirewallBySC2()));
}

TEST_F(QueryTest, OpenOnAnOpenedQuerySaysSoAndConnectsNothing) {
  Opened();
  // Both failures are armed so that an Open which tried to connect again would return an error.
  // Getting kSOk with the same two live objects proves that it stopped at the check for an open
  // query.
  script->Fail(Step::kCreateLocator, kEFail);
  script->Fail(Step::kConnect, kEFail);
  EXPECT_EQ(platform::kSOk, query.Open());
  EXPECT_EQ(std::vector<std::string>{Line("I", "Open", "Already Opened!")}, Lines());
  EXPECT_EQ(2u, script->LiveObjects());
  EXPECT_EQ(0, Value(query.CheckFirewallBySC2()));
}

TEST_F(QueryTest, SecurityCenter2IsOptional) {
  const std::string kConnect2Failed =
      "pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER2)), NULL, NULL, "
      "0, NULL, 0, 0, &m_pWbemSecurityCenter2 ) failed!errno:";
  // When missing is set the namespace is removed from the script and hr plays no part; otherwise
  // connecting fails with hr. The absent namespace gives one line, any other failure a second one
  // that says what is used instead.
  struct Case {
    const char* name;
    bool missing;
    int32_t hr;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"missing: expected, one line", true, 0, {Line("E", "Open", kConnect2Failed + "8004100E")}},
      {"another failure: said why it is not used",
       false,
       kAccessDenied,
       {Line("E", "Open", kConnect2Failed + "80041003"),
        Line("D", "Open",
             "Open root\\SecurityCenter2 failed!Just use root\\SecurityCenter to detect!")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Open returns early on an opened query, so the connections of the previous case have to go
    // before the next one can test connecting.
    query.Disconnect();
    log.Clear();
    script->Clear();
    if (c.missing) {
      script->RemoveNamespace(kSecurityCenter2);
    } else {
      // The last argument is the number of calls that succeed first. Open connects
      // root\SecurityCenter before root\SecurityCenter2, so letting one call pass makes the second
      // connection the one that fails.
      script->Fail(Step::kConnect, c.hr, 1);
    }
    EXPECT_EQ(platform::kSOk, query.Open());
    EXPECT_TRUE(query.IsOpened());
    EXPECT_EQ(c.lines, Lines());
    EXPECT_EQ(1u, script->LiveObjects());
    log.Clear();
    // With the namespace not connected the source answers -1, undetermined, and not 0, which would
    // claim that it looked and found no firewall on.
    EXPECT_EQ(-1, Value(query.CheckFirewallBySC2()));
    EXPECT_EQ(std::vector<std::string>{Line("D", "CheckFirewallBySC2",
                                            "m_pWbemSecurityCenter2 Not Opened!")},
              Lines());
  }
}

// root\SecurityCenter unavailable: root\SecurityCenter2 is connected all the same and its
// sources answer; only a query that connects neither fails to open.
TEST_F(QueryTest, WithoutSecurityCenterSecurityCenter2IsUsed) {
  const std::string kConnectFailed =
      "pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER)), NULL, NULL, 0, "
      "NULL, 0, 0, &m_pWbemSecurityCenter ) failed!errno:";
  // As above, missing removes the namespace, while hr makes the connection fail although the
  // namespace exists. The difference decides the results at the end of the loop.
  struct Case {
    const char* name;
    bool missing;
    int32_t hr;
    std::string line;
  };
  const Case cases[] = {
      {"no root\\SecurityCenter", true, 0, kConnectFailed + "8004100E"},
      {"access denied", false, kAccessDenied, kConnectFailed + "80041003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query.Disconnect();
    script->Clear();
    log.Clear();
    script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Northwind", kActive));
    if (c.missing) {
      script->RemoveNamespace(kSecurityCenter);
    } else {
      // Only one call fails, and it is the first, for root\SecurityCenter. The connection to
      // root\SecurityCenter2 that follows succeeds, so Open as a whole does too.
      script->Fail(Step::kConnect, c.hr);
    }
    EXPECT_EQ(platform::kSOk, query.Open());
    EXPECT_TRUE(query.IsOpened());
    EXPECT_EQ(std::vector<std::string>{Line("E", "Open", c.line)}, Lines());
    EXPECT_EQ(1u, script->LiveObjects());
    EXPECT_EQ(0, Value(query.CheckFirewallBySC2()));
    // The two firewall sources are judged on their own: the connected one says 0 for no product,
    // the other -1 because it could not be asked.
    EXPECT_EQ(-1, Value(query.CheckFirewallBySC()));
    EXPECT_TRUE(Refresh({u"northwind"}));
    // The state has the active bit and lacks the out-of-date bit, so the one product gives all
    // three yeses. A yes stands even though the other namespace could not be read.
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), Results());
    // Nothing read says no while a namespace that is there could not be asked.
    script->Clear();
    // Clear has taken the product away and put the namespace back, so an absent one has to be
    // removed again.
    if (c.missing) script->RemoveNamespace(kSecurityCenter);
    EXPECT_TRUE(Refresh({u"northwind"}));
    // A namespace that does not exist cannot hide a product, so an empty list elsewhere is a real
    // no. One that denied access might hold products, so the same empty list leaves all three
    // undetermined.
    EXPECT_EQ(c.missing ? (std::vector<int32_t>{0, 0, 0}) : (std::vector<int32_t>{-1, -1, -1}),
              Results());
  }
}

TEST_F(QueryTest, WithoutEitherNamespaceNothingIsOpened) {
  const std::string kConnectFailed =
      "pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER)), NULL, NULL, 0, "
      "NULL, 0, 0, &m_pWbemSecurityCenter ) failed!errno:";
  const std::string kConnect2Failed =
      "pWbemLocator->ConnectServer( CComBSTR(TEXT(WBEM_NAMESPACE_SECURITYCENTER2)), NULL, NULL, "
      "0, NULL, 0, 0, &m_pWbemSecurityCenter2 ) failed!errno:";
  // The step and code are given for all cases, but the first is told apart by its code and
  // scripted by removing both namespaces instead of failing a call.
  struct Case {
    const char* name;
    Step step;
    int32_t hr;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no Security Center namespace",
       Step::kConnect,
       platform::kWbemEInvalidNamespace,
       {Line("E", "Open", kConnectFailed + "8004100E"),
        Line("E", "Open", kConnect2Failed + "8004100E")}},
      // The second says nothing of using the first, which is not there.
      {"access denied",
       Step::kConnect,
       kAccessDenied,
       {Line("E", "Open", kConnectFailed + "80041003"),
        Line("E", "Open", kConnect2Failed + "80041003")}},
      {"no locator",
       Step::kCreateLocator,
       kClassNotRegistered,
       {Line("E", "Open",
             "pWbemLocator.CoCreateInstance(CLSID_WbemLocator) failed!errno:80040154")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    script->Clear();
    if (c.hr == platform::kWbemEInvalidNamespace) {
      script->RemoveNamespace(kSecurityCenter);
      script->RemoveNamespace(kSecurityCenter2);
    } else {
      // Two failures are armed to cover both connections. Without a locator there is nothing to
      // connect with, so that case makes a single failing call and logs a single line.
      script->Fail(c.step, c.hr, 0, 2);
    }
    EXPECT_EQ(c.hr, query.Open());
    EXPECT_FALSE(query.IsOpened());
    EXPECT_EQ(c.lines, Lines());
    // Nothing stays held after a failed Open, including the locator in the cases where it was made
    // before the connections failed.
    EXPECT_EQ(0u, script->LiveObjects());
    EXPECT_EQ(-1, Value(query.CheckFirewallBySC2()));
  }
  // The next cycle tries again.
  script->Clear();
  // A failed Open leaves no state that blocks a later one: on the same object, with the failures
  // cleared, it connects normally.
  EXPECT_EQ(platform::kSOk, query.Open());
  EXPECT_TRUE(query.IsOpened());
}

TEST_F(QueryTest, DisconnectReleasesBothAndOpenConnectsAfresh) {
  Opened();
  query.Disconnect();
  EXPECT_FALSE(query.IsOpened());
  EXPECT_EQ(0u, script->LiveObjects());
  // After Disconnect the source answers as on a query never opened, and no longer through the
  // released connection.
  EXPECT_EQ(-1, Value(query.CheckFirewallBySC()));
  EXPECT_EQ(platform::kSOk, query.Open());
  EXPECT_EQ(2u, script->LiveObjects());
}

TEST_F(QueryTest, DestructionForgetsTheConnectionsWithoutReleasing) {
  {
    // The inner block makes the destructor run before the count below, while the script is still
    // there to do the counting.
    CQenQuery dropped;
    ASSERT_EQ(platform::kSOk, dropped.Open());
  }
  // Both connections are still alive, so the destructor did not release them. A caller who wants
  // them released must call Disconnect before the object goes.
  EXPECT_EQ(2u, script->LiveObjects());
  leftOver = 2;  // on the sim the machine's reset frees them, under Wine the process's end
}

TEST_F(QueryTest, OnAThreadWithoutComNothingIsMade) {
  int32_t opened = 0;
  int32_t firewall = 0;
  // The thread deliberately skips CoInitialize. It only stores its answers; the join makes them
  // visible here, and all checks run on the test's own thread.
  std::thread([&] {
    CQenQuery other;
    opened = other.Open();
    // The Windows Firewall check makes its own COM object and does not go through the WMI
    // connections, so it can be called although Open has just failed. Here it fails for the same
    // reason, with its own code in the log.
    firewall = Value(other.IsWindowsFireWallEnabled());
  }).join();
  EXPECT_EQ(platform::kCoENotInitialized, opened);
  EXPECT_EQ(-1, firewall);
  const std::vector<std::string> want = {
      Line("E", "Open", "pWbemLocator.CoCreateInstance(CLSID_WbemLocator) failed!errno:800401F0"),
      Line("E", "IsWindowsFireWallEnabled",
           "pNetFwMgr.CoCreateInstance(CLSID_NetFwMgr) failed!errno:800401F0"),
      Line("D", "IsWindowsFireWallEnabled", "Windows FireWall Detect failed!")};
  EXPECT_EQ(want, Lines());
}

// --- Firewall ----------------------------------------------------------------------------------

// Any value but VARIANT_FALSE is logged as enabled, and so it counts as enabled.
TEST_F(QueryTest, WindowsFirewallOnAnswersWithoutAWmiQuery) {
  Opened();
  // VARIANT_TRUE is -1, so a comparison with it would turn the second value, 1, into a no. Testing
  // for anything but VARIANT_FALSE takes both as yes.
  for (int16_t on : {platform::kVariantTrue, int16_t{1}}) {
    SCOPED_TRACE(on);
    log.Clear();
    script->SetFirewallEnabled(on);
    EXPECT_EQ(1, Value(query.CheckFirewall()));
    EXPECT_EQ(std::vector<std::string>{Line("D", "IsWindowsFireWallEnabled",
                                            "Windows FireWall:Enabled!")},
              Lines());
  }
  // A yes from the Windows Firewall settles the verdict, so the Security Center namespaces are not
  // queried although both are connected.
  EXPECT_TRUE(script->Queries().empty());
}

TEST_F(QueryTest, FirewallOffEverywhereIsNo) {
  Opened();
  script->SetFirewallEnabled(platform::kVariantFalse);
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Contoso Firewall", false));
  // 0x2000 does not contain the enabled bit 0x1000, so this product is read as off, the same
  // answer as the false flag in root\SecurityCenter.
  script->Add(kSecurityCenter2, u"FirewallProduct", Fw2(u"Contoso Firewall", 0x2000));
  // The sources are asked in turn, Windows Firewall, root\SecurityCenter, root\SecurityCenter2,
  // until one says yes. All three answered no, so the result is 0 and the log shows each of them
  // once.
  EXPECT_EQ(0, Value(query.CheckFirewall()));
  const std::vector<std::string> want = {
      Line("D", "IsWindowsFireWallEnabled", "Windows FireWall:Disabled!"),
      Line("D", "CheckFirewallBySC", "Detect FireWall Contoso Firewall Enable:No"),
      Line("D", "CheckFirewallBySC2", "Detect FireWall Contoso Firewall Enable:No")};
  EXPECT_EQ(want, Lines());
  // The text is the same for both namespaces, so the two entries stand for one query on each
  // connection.
  const std::vector<std::u16string> queries = {u"SELECT * FROM FirewallProduct",
                                               u"SELECT * FROM FirewallProduct"};
  EXPECT_EQ(queries, script->Queries());
}

// Each step of the firewall interface failing, with both namespaces down (-1) and with one
// source answering no (0).
TEST_F(QueryTest, FirewallIsUndeterminedOnlyWhenEverySourceFailed) {
  // The steps are in the order in which the interface is walked: manager, policy, profile, flag.
  // Each depends on the object from the one before, so a failure ends the walk and gives a single
  // error line.
  struct Case {
    Step step;
    std::string line;
  };
  const Case cases[] = {
      {Step::kCreateFirewallManager,
       "pNetFwMgr.CoCreateInstance(CLSID_NetFwMgr) failed!errno:80040154"},
      {Step::kLocalPolicy, "pNetFwMgr->get_LocalPolicy(&pNetFwPolicy) failed!errno:80040154"},
      {Step::kCurrentProfile,
       "pNetFwPolicy->get_CurrentProfile(&pNetFwProfile) failed!errno:80040154"},
      {Step::kFirewallEnabled,
       "pNetFwProfile->get_FirewallEnabled(&vbEnabled) failed!errno:80040154"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    log.Clear();
    script->Fail(c.step, kClassNotRegistered);
    // The query has not been opened in this loop, so the two namespace sources cannot answer
    // either. With all three undetermined the verdict is -1.
    EXPECT_EQ(-1, Value(query.CheckFirewall()));
    const std::vector<std::string> want = {
        Line("E", "IsWindowsFireWallEnabled", c.line),
        Line("D", "IsWindowsFireWallEnabled", "Windows FireWall Detect failed!"),
        Line("D", "CheckFirewallBySC", "m_pWbemSecurityCenter Not Opened!"),
        Line("D", "CheckFirewallBySC2", "m_pWbemSecurityCenter2 Not Opened!")};
    EXPECT_EQ(want, Lines());
    EXPECT_EQ(0u, script->LiveObjects());  // what the interface gave went back
  }
  // One source that answers is enough for an answer.
  script->SetFirewallEnabled(platform::kVariantFalse);
  // Now the firewall interface says off while the namespaces are still not connected: -1 from two
  // sources does not outweigh one real no.
  EXPECT_EQ(0, Value(query.CheckFirewall()));
  // This is armed before opening and still waiting afterwards, because Open does not create the
  // firewall manager. The next check uses it up.
  script->Fail(Step::kCreateFirewallManager, kClassNotRegistered);
  Opened();
  // The reverse of the step above: the interface fails, but both namespaces are connected and list
  // no firewall product, which makes the verdict 0.
  EXPECT_EQ(0, Value(query.CheckFirewall()));
}

TEST_F(QueryTest, FirewallQueriesThatFailAreUndetermined) {
  Opened();
  script->Fail(Step::kCreateFirewallManager, kClassNotRegistered);
  // Two failures starting with the first call, so the query in each namespace fails once. Together
  // with the failed manager, no source is left that could say no.
  script->Fail(Step::kQuery, kAccessDenied, 0, 2);
  EXPECT_EQ(-1, Value(query.CheckFirewall()));
  const std::string query1 =
      "m_pWbemSecurityCenter->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT * FROM "
      "FirewallProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, NULL, "
      "&pEnumerator ) failed!errno:80041003";
  const std::string query2 =
      "m_pWbemSecurityCenter2->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT * FROM "
      "FirewallProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, NULL, "
      "&pEnumerator ) failed!errno:80041003";
  const std::vector<std::string> want = {
      Line("E", "IsWindowsFireWallEnabled",
           "pNetFwMgr.CoCreateInstance(CLSID_NetFwMgr) failed!errno:80040154"),
      Line("D", "IsWindowsFireWallEnabled", "Windows FireWall Detect failed!"),
      Line("E", "CheckFirewallBySC", query1), Line("E", "CheckFirewallBySC2", query2)};
  EXPECT_EQ(want, Lines());
}

TEST_F(QueryTest, ProductStateBit0x1000AloneSaysEnabled) {
  struct Case {
    int32_t state;
    int32_t enabled;
  };
  // Only bit 0x1000 counts. The second state is 0x103010 and still on in spite of its other bits;
  // -1 has every bit set and is on; 0x0FFF | 0x2000 is 0x2FFF, all the bits around 0x1000 but not
  // that one, so it is off.
  const Case cases[] = {{0x1000, 1},
                        {0x1000 | 0x10 | 0x2000 | 0x100000, 1},
                        {-1, 1},
                        {0x2000, 0},
                        {0x0FFF | 0x2000, 0},
                        {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The previous connections are dropped so that Opened really connects again; it also clears
    // the log, which leaves only the line of this product to compare.
    query.Disconnect();
    script->Clear();
    script->Add(kSecurityCenter2, u"FirewallProduct", Fw2(u"Northwind Firewall", c.state));
    Opened();
    EXPECT_EQ(c.enabled, Value(query.CheckFirewallBySC2()));
    EXPECT_EQ(
        std::vector<std::string>{Line("D", "CheckFirewallBySC2",
                                      std::string("Detect FireWall Northwind Firewall Enable:") +
                                          (c.enabled ? "Yes" : "No"))},
        Lines());
  }
}

TEST_F(QueryTest, EveryFirewallProductIsVisitedAfterOneIsEnabled) {
  script->SetFirewallEnabled(platform::kVariantFalse);
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"First", false));
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Second", true));
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Third", false));
  Opened();
  // The second product makes the answer yes. The third, read later and switched off, must not turn
  // it back, yet it is still logged.
  EXPECT_EQ(1, Value(query.CheckFirewall()));
  const std::vector<std::string> want = {
      Line("D", "IsWindowsFireWallEnabled", "Windows FireWall:Disabled!"),
      Line("D", "CheckFirewallBySC", "Detect FireWall First Enable:No"),
      Line("D", "CheckFirewallBySC", "Detect FireWall Second Enable:Yes"),
      Line("D", "CheckFirewallBySC", "Detect FireWall Third Enable:No")};
  EXPECT_EQ(want, Lines());
  EXPECT_EQ(1u, script->Queries().size());  // a yes ends the verdict: SC2 is not asked
}

// What a product is read as when a property is not there, has no value or another type.
TEST_F(QueryTest, FirewallProductPropertiesOfAnotherKind) {
  // Without a name property the read fails with 80041002, not found, and the product is skipped
  // although its flag says on. The next one lacks the flag and is skipped the same way.
  script->Add(kSecurityCenter, u"FirewallProduct", {{u"enabled", true}});
  script->Add(kSecurityCenter, u"FirewallProduct", {{u"displayName", u"No flag"}});
  // The number -1 has the bit pattern of VARIANT_TRUE but is not a boolean, so the flag is read as
  // off. A flag without a value is read as off as well; neither is an error.
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Flag as a number", int32_t{-1}));
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Flag without value", std::monostate{}));
  // A name without a value counts as an empty name and not as a failed read. That is why its log
  // line has two spaces before "Enable".
  script->Add(kSecurityCenter, u"FirewallProduct",
              {{u"displayName", std::monostate{}}, {u"enabled", true}});
  // The text spells 0x1000 in decimal, but productState must be a number. It is not converted: the
  // read fails with 80041005, type mismatch.
  script->Add(kSecurityCenter2, u"FirewallProduct",
              {{u"displayName", u"State as text"}, {u"productState", u"4096"}});
  Opened();
  // The yes comes from the last product, whose name is empty. It stands although two products
  // before it could not be read.
  EXPECT_EQ(1, Value(query.CheckFirewallBySC()));
  // The one product of root\SecurityCenter2 could not be read: not a no.
  EXPECT_EQ(-1, Value(query.CheckFirewallBySC2()));
  const std::vector<std::string> want = {
      Line("E", "CheckFirewallBySC",
           "pWbemClsObj->Get(L\"displayName\", 0, &vtProp, 0, 0) failed!errno:80041002"),
      Line("E", "CheckFirewallBySC",
           "pWbemClsObj->Get(L\"enabled\", 0, &vtProp, 0, 0) failed!errno:80041002"),
      Line("D", "CheckFirewallBySC", "Detect FireWall Flag as a number Enable:No"),
      Line("D", "CheckFirewallBySC", "Detect FireWall Flag without value Enable:No"),
      Line("D", "CheckFirewallBySC", "Detect FireWall  Enable:Yes"),
      Line("E", "CheckFirewallBySC2",
           "pWbemClsObj->Get(L\"ProductState\", 0, &vtProp, 0, 0) failed!errno:80041005")};
  EXPECT_EQ(want, Lines());
}

TEST_F(QueryTest, FirewallAnswersFromTheProductsSeenBeforeAFetchFailed) {
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Seen", true));
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Never seen", false));
  Opened();
  // One Next succeeds and delivers "Seen"; the second fails, so "Never seen" is not fetched and
  // gets no log line.
  script->Fail(Step::kNext, kEFail, 1);
  // A yes already found cannot be undone by products that were not fetched. Had "Seen" been off,
  // the failure would have left the answer open.
  EXPECT_EQ(1, Value(query.CheckFirewallBySC()));
  const std::vector<std::string> want = {
      Line("D", "CheckFirewallBySC", "Detect FireWall Seen Enable:Yes"),
      Line("E", "CheckFirewallBySC", kNextFailed + "80004005")};
  EXPECT_EQ(want, Lines());
}

// --- Antivirus inventory -----------------------------------------------------------------------

TEST_F(QueryTest, NoProductAtAllIsThreeNoes) {
  Opened();
  // Reading two empty lists is a successful refresh. This is what separates the three noes here
  // from the -1 of a refresh that could not read anything.
  EXPECT_TRUE(Refresh({u"northwind"}));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), Results());
  EXPECT_EQ(u"", query.GetAntiVirusProductNames());
  EXPECT_TRUE(Lines().empty());
  const std::vector<std::u16string> queries = {u"SELECT * FROM AntiVirusProduct",
                                               u"SELECT * FROM AntiVirusProduct"};
  EXPECT_EQ(queries, script->Queries());
}

TEST_F(QueryTest, ARefreshWithoutAnyNamespaceIsUndetermined) {
  // Until something has been refreshed the results are undetermined, so asking too early is not
  // mistaken for a machine without antivirus.
  EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), Results());  // before the first refresh
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"Northwind", true, true));
  Opened();
  ASSERT_TRUE(Refresh());
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), Results());
  log.Clear();

  // Both queries have to fail. With a single failure the other namespace would still be read and
  // the refresh would return true.
  script->Fail(Step::kQuery, kAccessDenied, 0, 2);
  EXPECT_FALSE(Refresh());
  EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), Results());
  // The failed refresh drops the product found by the one before. Old entries are not carried
  // over, so a list that is empty here goes with results of -1 and a return value of false.
  EXPECT_TRUE(query.Products().empty());
  const std::vector<std::string> failed = {
      Line("E", "RefreshAntiVirusProductBySC",
           "m_pWbemSecurityCenter->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT * "
           "FROM AntiVirusProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, "
           "NULL, &pEnumerator ) failed!errno:80041003"),
      Line("E", "RefreshAntiVirusProductBySC2",
           "m_pWbemSecurityCenter2->ExecQuery( CComBSTR(TEXT(\"WQL\")), CComBSTR(TEXT(\"SELECT * "
           "FROM AntiVirusProduct\")), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, "
           "NULL, &pEnumerator ) failed!errno:80041003"),
      Line("E", "RefreshAntiVirusProduct", "Can't Get Av info!")};
  EXPECT_EQ(failed, Lines());
  log.Clear();

  query.Disconnect();
  // On a closed query each source logs only that it is not opened, as a D line, and the refresh
  // ends with the same error line as when both queries fail.
  EXPECT_FALSE(Refresh());
  const std::vector<std::string> closed = {
      Line("D", "RefreshAntiVirusProductBySC", kNotOpened),
      Line("D", "RefreshAntiVirusProductBySC2", kNotOpened2),
      Line("E", "RefreshAntiVirusProduct", "Can't Get Av info!")};
  EXPECT_EQ(closed, Lines());
}

TEST_F(QueryTest, OneNamespaceIsEnoughForTheResults) {
  script->RemoveNamespace(kSecurityCenter2);
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"Northwind", false, true));
  Opened();
  EXPECT_TRUE(Refresh());
  // The product is active but has old signatures. The last result is a firm 0 and not -1, because
  // a namespace that does not exist leaves no products unread.
  EXPECT_EQ((std::vector<int32_t>{1, 1, 0}), Results());
  // The note on the second namespace comes before the "Add" line: products are first collected
  // from both namespaces, and the duplicates are filtered afterwards.
  const std::vector<std::string> want = {
      Line("D", "RefreshAntiVirusProductBySC2", kNotOpened2),
      Line("D", "FilterAntiVirusProduct", "Add AV:Northwind UpToDate:0 Active:1")};
  EXPECT_EQ(want, Lines());
}

TEST_F(QueryTest, AProductInBothNamespacesIsTheSecurityCenter2One) {
  // Two entries in one namespace whose names differ only in case. The entry from
  // root\SecurityCenter2 has exactly the spelling of the first, so it replaces that one and leaves
  // the other alone.
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"Northwind Endpoint", true, false));
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"northwind endpoint", false, false));
  script->Add(kSecurityCenter2, u"AntiVirusProduct",
              Av2(u"Northwind Endpoint", kActive | kOutOfDate));
  Opened();
  EXPECT_TRUE(Refresh({u"northwind"}));
  // The filter goes through the entries in the order read: the first gives way to its namesake
  // from SC2, the lower-case one is kept, and the SC2 entry is kept when its own turn comes.
  const std::vector<std::string> want = {
      Line("D", "FilterAntiVirusProduct",
           "AV:Northwind Endpoint UpToDate:1 Active:0 from SC1 is replaced by AV:Northwind "
           "Endpoint UpToDate:0 Active:1 from SC2"),
      Line("D", "FilterAntiVirusProduct", "Add AV:northwind endpoint UpToDate:0 Active:0"),
      Line("D", "FilterAntiVirusProduct", "Add AV:Northwind Endpoint UpToDate:0 Active:1")};
  EXPECT_EQ(want, Lines());
  // Three entries were read and two remain. The survivor from SC2 keeps its own place after the
  // entries of root\SecurityCenter, so it is at index 1.
  ASSERT_EQ(2u, query.Products().size());
  EXPECT_EQ(CQenQuery::kSourceSecurityCenter2, query.Products()[1].source);
  // Names differing in case are two products, in the order read.
  EXPECT_EQ(u"northwind endpoint\nNorthwind Endpoint\n", query.GetAntiVirusProductNames());
  // Both names match the keyword once folded. Active comes from the SC2 entry. The only entry with
  // current signatures was the one replaced, so up to date is 0, which shows that the replaced
  // flags are not merged.
  EXPECT_EQ((std::vector<int32_t>{1, 1, 0}), Results());
}

TEST_F(QueryTest, OneEntryOfANameStaysAlsoWhenANamespaceListsItTwice) {
  // The two entries differ in the active bit, so the log shows which one survives. Within one
  // namespace it is the first read, here the inactive one, and the later active entry is dropped.
  script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Twice", 0));
  script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Twice", kActive));
  Opened();
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(u"Twice\n", query.GetAntiVirusProductNames());
  const std::vector<std::string> want = {
      Line("D", "FilterAntiVirusProduct", "Add AV:Twice UpToDate:1 Active:0"),
      Line("D", "FilterAntiVirusProduct",
           "AV:Twice UpToDate:1 Active:1 from SC2 is replaced by AV:Twice UpToDate:1 Active:0 "
           "from SC2")};
  EXPECT_EQ(want, Lines());
}

TEST_F(QueryTest, KeywordsMatchTheNameFoldedInAsciiOnly) {
  struct Case {
    std::u16string name;
    std::set<std::u16string> keywords;
    int32_t installed;
  };
  // A keyword matches anywhere in the name, so "virus" is found in "Contoso Antivirus", and one
  // match out of several keywords is enough. Only the product name is folded to lower case; the
  // keyword is compared as given.
  const Case cases[] = {
      {u"NORTHWIND Endpoint", {u"northwind"}, 1},
      {u"Contoso Antivirus", {u"northwind", u"virus"}, 1},
      {u"Contoso Antivirus", {u"northwind", u"shield"}, 0},
      {u"\u00C9lan Antivirus", {u"\u00E9lan"}, 0},  // no folding beyond ASCII
      {u"\u00E9lan Antivirus", {u"\u00E9lan"}, 1},
      {u"\u6740\u6BD2 Suite", {u"\u6740\u6BD2"}, 1},
      {u"Contoso", {u"Contoso"}, 0},  // a capital in a keyword never meets a folded name
      {u"Contoso", {}, 1},            // no keywords: every named product counts
      {u"", {}, 0},                   // an empty name never counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    query.Disconnect();
    script->Clear();
    script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(c.name, kActive));
    Opened();
    EXPECT_TRUE(Refresh(c.keywords));
    EXPECT_EQ(c.installed, Value(query.IsAntiVirusWareInstalled()));
    // All products here are active, so the active answer has to follow the match. An active
    // product that does not match must not count.
    EXPECT_EQ(c.installed, Value(query.IsAntiVirusWareActive()));
    // Even an empty name is listed, as a line of its own, so the expected text for the last case
    // is a single newline.
    EXPECT_EQ(c.name + u"\n", query.GetAntiVirusProductNames());  // listed, matched or not
  }
}

TEST_F(QueryTest, ActiveAndUpToDateCombine) {
  struct Case {
    const char* name;
    std::vector<Object> products;  // of root\SecurityCenter2
    bool upToDateOnly;
    std::vector<int32_t> results;  // installed, active, up to date
  };
  // Normally a single product must be both active and up to date to give the last yes. "AV one" is
  // active but old and "AV two" current but inactive, so the result is 0; when up to date alone
  // counts, "AV two" is enough and it becomes 1.
  const Case cases[] = {
      {"inactive, current signatures", {Av2(u"AV", 0)}, false, {1, 0, 0}},
      {"inactive, current signatures, up to date alone counts", {Av2(u"AV", 0)}, true, {1, 0, 1}},
      {"active, old signatures", {Av2(u"AV", kActive | kOutOfDate)}, true, {1, 1, 0}},
      {"active, current signatures", {Av2(u"AV", kActive)}, false, {1, 1, 1}},
      {"one active and old, one inactive and new",
       {Av2(u"AV one", kActive | kOutOfDate), Av2(u"AV two", 0)},
       false,
       {1, 1, 0}},
      {"the same, up to date alone counts",
       {Av2(u"AV one", kActive | kOutOfDate), Av2(u"AV two", 0)},
       true,
       {1, 1, 1}},
      {"no legal product", {Av2(u"Other", kActive)}, true, {0, 0, 0}},
      {"an unnamed product", {Av2(u"", kActive)}, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query.Disconnect();
    script->Clear();
    for (const Object& product : c.products)
      script->Add(kSecurityCenter2, u"AntiVirusProduct", product);
    Opened();
    // The setting belongs to the query and would carry over from one case to the next, so it is
    // set anew every time, before the refresh whose results depend on it.
    query.SetDetectUpToDateOnly(c.upToDateOnly);
    EXPECT_EQ(Line("D", "SetDetectUpToDateOnly",
                   std::string("Detect Up To Date Only : ") + (c.upToDateOnly ? "Yes" : "No")),
              Lines().at(0));
    // "AV", "AV one" and "AV two" contain the keyword after folding; "Other" and the empty name do
    // not, so they give three noes even though they are active.
    EXPECT_TRUE(Refresh({u"av"}));
    EXPECT_EQ(c.results, Results());
  }
}

TEST_F(QueryTest, SecurityCenterFlagsAreTrueOnlyAsVariantTrue) {
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"Both", true, true));
  // Neither -1 nor 1 counts when stored as a number: the type must be boolean as well. Both flags
  // read as 0, and the product stays in the inventory.
  script->Add(kSecurityCenter, u"AntiVirusProduct",
              {{u"displayName", u"Numbers"},
               {u"productUptoDate", int32_t{-1}},
               {u"onAccessScanningEnabled", int32_t{1}}});
  // Flags without a value also read as false. This differs from a flag property that is absent,
  // which drops the whole product in the next case.
  script->Add(kSecurityCenter, u"AntiVirusProduct",
              {{u"displayName", u"No values"},
               {u"productUptoDate", std::monostate{}},
               {u"onAccessScanningEnabled", std::monostate{}}});
  Opened();
  EXPECT_TRUE(Refresh());
  const std::vector<std::string> want = {
      Line("D", "FilterAntiVirusProduct", "Add AV:Both UpToDate:1 Active:1"),
      Line("D", "FilterAntiVirusProduct", "Add AV:Numbers UpToDate:0 Active:0"),
      Line("D", "FilterAntiVirusProduct", "Add AV:No values UpToDate:0 Active:0")};
  EXPECT_EQ(want, Lines());
}

TEST_F(QueryTest, AProductWithAPropertyThatCannotBeReadIsLeftOut) {
  // Each incomplete product gives one error line, since reading it stops at the first property
  // that fails. "Whole" follows them and is still read, so one bad product does not end the
  // enumeration.
  script->Add(kSecurityCenter, u"AntiVirusProduct",
              {{u"productUptoDate", true}, {u"onAccessScanningEnabled", true}});
  script->Add(kSecurityCenter, u"AntiVirusProduct",
              {{u"displayName", u"No date"}, {u"onAccessScanningEnabled", true}});
  script->Add(kSecurityCenter, u"AntiVirusProduct",
              {{u"displayName", u"No scanning"}, {u"productUptoDate", true}});
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"Whole", false, false));
  script->Add(kSecurityCenter2, u"AntiVirusProduct", {{u"displayName", u"No state"}});
  script->Add(kSecurityCenter2, u"AntiVirusProduct",
              {{u"displayName", u"State as text"}, {u"productState", u"4096"}});
  // A name without a value is not a failed read: the product is kept with an empty name and its
  // state is decoded as usual.
  script->Add(kSecurityCenter2, u"AntiVirusProduct",
              {{u"displayName", std::monostate{}}, {u"productState", kActive}});
  Opened();
  EXPECT_TRUE(Refresh());
  const std::vector<std::string> want = {
      Line("E", "RefreshAntiVirusProductBySC",
           "pWbemClsObj->Get(L\"DisplayName\", 0, &vtProp, 0, 0) failed!errno:80041002"),
      Line("E", "RefreshAntiVirusProductBySC",
           "pWbemClsObj->Get(L\"ProductUptoDate\", 0, &vtProp, 0, 0) failed!errno:80041002"),
      Line(
          "E", "RefreshAntiVirusProductBySC",
          "pWbemClsObj->Get(L\"OnAccessScanningEnabled\", 0, &vtProp, 0, 0) failed!errno:80041002"),
      Line("E", "RefreshAntiVirusProductBySC2",
           "pWbemClsObj->Get(L\"ProductState\", 0, &vtProp, 0, 0) failed!errno:80041002"),
      Line("E", "RefreshAntiVirusProductBySC2",
           "pWbemClsObj->Get(L\"ProductState\", 0, &vtProp, 0, 0) failed!errno:80041005"),
      Line("D", "FilterAntiVirusProduct", "Add AV:Whole UpToDate:0 Active:0"),
      Line("D", "FilterAntiVirusProduct", "Add AV: UpToDate:1 Active:1")};
  EXPECT_EQ(want, Lines());
  // The empty name adds a bare newline, which is why the text ends in two.
  EXPECT_EQ(u"Whole\n\n", query.GetAntiVirusProductNames());
  // The unnamed one does not count; what the products left out might have said is not known.
  EXPECT_EQ((std::vector<int32_t>{1, -1, -1}), Results());
}

TEST_F(QueryTest, AFetchFailingMidwayKeepsTheProductsReadSoFar) {
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"First", true, true));
  script->Add(kSecurityCenter, u"AntiVirusProduct", Av1(u"Lost", true, true));
  script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Second", 0));
  Opened();
  // The first Next delivers "First" and the second fails, so "Lost" is not read. The failure ends
  // only this enumeration; root\SecurityCenter2 is then read in full.
  script->Fail(Step::kNext, kEFail, 1);
  EXPECT_TRUE(Refresh());
  EXPECT_EQ(u"First\nSecond\n", query.GetAntiVirusProductNames());
  EXPECT_EQ(Line("E", "RefreshAntiVirusProductBySC", kNextFailed + "80004005"), Lines().at(0));
}

TEST_F(QueryTest, NamesListEveryProductMatchedOrNot) {
  script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"A", kActive));
  script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"B", 0));
  Opened();
  EXPECT_TRUE(Refresh({u"b"}));
  EXPECT_EQ(u"A\nB\n", query.GetAntiVirusProductNames());
  // Only "B" matches the keyword. It is inactive, so active is 0, and its current signatures do
  // not count on their own. The active "A" is listed but has no say in the results.
  EXPECT_EQ((std::vector<int32_t>{1, 0, 0}), Results());
}

}  // namespace

// --- Failed reads ------------------------------------------------------------------------------

// The queries return at once, so a query that fails shows in the first Next: each of the four
// sources then fails as when its query fails, never answering no.
TEST_F(QueryTest, AFirstNextThatFailsIsNeverANo) {
  // Failures are counted over all Next calls, whichever namespace they come from. Both namespaces
  // are empty here, so the first one uses exactly one call, its end, and passing = 1 places the
  // failure on the first call of the second.
  struct Case {
    const char* name;
    bool firewall;
    uint32_t passing;  // Next calls that succeed first: SC's end before SC2's first
  };
  const Case cases[] = {{"antivirus by root\\SecurityCenter", false, 0},
                        {"antivirus by root\\SecurityCenter2", false, 1},
                        {"firewall by root\\SecurityCenter", true, 0},
                        {"firewall by root\\SecurityCenter2", true, 1}};
  const int32_t kInvalidClass = platform::kWbemEInvalidClass;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query.Disconnect();
    script->Clear();
    Opened();
    script->SetFirewallEnabled(platform::kVariantFalse);
    script->Fail(Step::kNext, kInvalidClass, c.passing);
    const std::string function =
        std::string(c.firewall ? "CheckFirewallBySC" : "RefreshAntiVirusProductBySC") +
        (c.passing ? "2" : "");
    if (c.firewall) {
      // The two sources are called in separate statements to fix their order. The position of the
      // armed failure depends on root\SecurityCenter being enumerated first.
      const int32_t securityCenter = Value(query.CheckFirewallBySC());
      const int32_t securityCenter2 = Value(query.CheckFirewallBySC2());
      // Only the source that failed turns to -1; the other read its empty list to the end and says
      // 0. With passing = 0 that is -1 and 0, with passing = 1 it is 0 and -1.
      EXPECT_EQ(c.passing ? 0 : -1, securityCenter);
      EXPECT_EQ(c.passing ? -1 : 0, securityCenter2);
    } else {
      // One namespace could be read, so the refresh itself succeeds. It found no product, however,
      // and the other namespace may hold one, which leaves all three results undetermined.
      EXPECT_TRUE(Refresh());
      EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), Results());
    }
    EXPECT_EQ(Line("E", function.c_str(), kNextFailed + "80041010"), Lines().at(0));
  }
}

// A query failing from its first Next in both namespaces read nothing: as when both queries
// fail, the refresh fails.
TEST_F(QueryTest, BothQueriesFailingFromTheirFirstNextIsNoInventory) {
  Opened();
  // Two failures in a row hit the first Next of each namespace, because the first failure already
  // ends the enumeration of root\SecurityCenter.
  script->Fail(Step::kNext, platform::kWbemEInvalidClass, 0, 2);
  EXPECT_FALSE(Refresh());
  EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), Results());
  const std::vector<std::string> want = {
      Line("E", "RefreshAntiVirusProductBySC", kNextFailed + "80041010"),
      Line("E", "RefreshAntiVirusProductBySC2", kNextFailed + "80041010"),
      Line("E", "RefreshAntiVirusProduct", "Can't Get Av info!")};
  EXPECT_EQ(want, Lines());
}

// A Next that fails after some products were read: a yes those products give stands, every
// other result is undetermined. In both namespaces, and for the firewall.
TEST_F(QueryTest, ANextFailingMidwayKeepsOnlyTheYesesOfWhatWasRead) {
  struct Case {
    const char* name;
    std::u16string nameSpace;
    Object first;  // read before the failing Next
    std::vector<int32_t> results;
  };
  // A 0 cannot come out of these cases, because the unread rest of the list might hold a better
  // product. With old signatures, for example, installed and active are proven while up to date
  // becomes -1. A foreign product proves nothing, so all three are -1.
  const Case cases[] = {
      {"a legal, active, up-to-date product decides all",
       kSecurityCenter2,
       Av2(u"Northwind", kActive),
       {1, 1, 1}},
      {"the same in root\\SecurityCenter",
       kSecurityCenter,
       Av1(u"Northwind", true, true),
       {1, 1, 1}},
      {"legal and active, old signatures",
       kSecurityCenter2,
       Av2(u"Northwind", kActive | kOutOfDate),
       {1, 1, -1}},
      {"legal, protection off", kSecurityCenter2, Av2(u"Northwind", 0), {1, -1, -1}},
      {"a foreign product decides nothing",
       kSecurityCenter2,
       Av2(u"Contoso", kActive),
       {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query.Disconnect();
    script->Clear();
    script->Add(c.nameSpace, u"AntiVirusProduct", c.first);
    // This product is placed behind the first so that there is something left to lose: it would be
    // delivered by the very Next that fails.
    script->Add(c.nameSpace, u"AntiVirusProduct", Av2(u"Never read", kActive));
    Opened();
    // Root\SecurityCenter's first product, or its end, and root\SecurityCenter2's first.
    script->Fail(Step::kNext, platform::kWbemEFailed, c.nameSpace == kSecurityCenter ? 1 : 2);
    EXPECT_TRUE(Refresh({u"northwind"}));
    EXPECT_EQ(c.results, Results());
    EXPECT_EQ(1u, query.Products().size());  // what was read is listed
  }
}

TEST_F(QueryTest, APropertyThatCannotBeReadIsNeverANo) {
  script->SetFirewallEnabled(platform::kVariantFalse);
  struct Case {
    const char* name;
    uint32_t passing;  // Get calls that succeed first
    std::vector<int32_t> results;
  };
  // Two products in root\SecurityCenter2: Northwind, active with old signatures, then Contoso.
  const Case cases[] = {
      {"Northwind's name", 0, {-1, -1, -1}},
      {"Northwind's state", 1, {-1, -1, -1}},
      {"Contoso's name, after Northwind was read", 2, {1, 1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query.Disconnect();
    script->Clear();
    script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Northwind", kActive | kOutOfDate));
    script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Contoso", 0));
    Opened();
    script->Fail(Step::kGet, platform::kWbemEFailed, c.passing);
    EXPECT_TRUE(Refresh({u"northwind"}));
    // In the last case Northwind proves installed and active, but its signatures are old and the
    // unread product might be current, so the third result is -1 and not 0.
    EXPECT_EQ(c.results, Results());
  }
  // A firewall product whose flag cannot be read: the source does not know.
  query.Disconnect();
  script->Clear();
  script->Add(kSecurityCenter, u"FirewallProduct", Fw1(u"Contoso Firewall", false));
  Opened();
  // One Get passes, for the name; the one for the flag fails. The product's flag is off in the
  // script, so a 0 here would mean that the failure had been ignored.
  script->Fail(Step::kGet, platform::kWbemEFailed, 1);
  EXPECT_EQ(-1, Value(query.CheckFirewallBySC()));
}

// A class the namespace lacks: Windows fails its query from the first Next.
TEST_F(QueryTest, AClassTheNamespaceLacksIsAFailedQuery) {
  // The two removals hit different namespaces, so for each class one source fails while its
  // counterpart is still readable and can be compared with it.
  script->RemoveClass(kSecurityCenter, u"AntiVirusProduct");
  script->RemoveClass(kSecurityCenter2, u"FirewallProduct");
  script->SetFirewallEnabled(platform::kVariantFalse);
  Opened();
  // The refresh succeeds on root\SecurityCenter2 alone. It has no product to offer, and the failed
  // query leaves open what the other namespace would have said, so the results below are -1.
  EXPECT_TRUE(Refresh());
  EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), Results());
  EXPECT_EQ(-1, Value(query.CheckFirewallBySC2()));
  // The class exists here and simply has no entries, so the answer is a real no, next to the -1 of
  // the namespace that lacks it.
  EXPECT_EQ(0, Value(query.CheckFirewallBySC()));
  const std::vector<std::string> want = {
      Line("E", "RefreshAntiVirusProductBySC", kNextFailed + "80041010"),
      Line("E", "CheckFirewallBySC2", kNextFailed + "80041010")};
  EXPECT_EQ(want, Lines());
}

// ProductState's other bits are not looked at: a mask compared as a whole value fails here.
TEST_F(QueryTest, ProductStateBitsBeyondTheTwoMasks) {
  struct Case {
    int32_t state;
    uint32_t active;
    uint32_t upToDate;
  };
  // Active is bit 0x1000, and up to date is the absence of bit 0x10. So 0x41010 is active but old,
  // 0x41000 is active and current, and 0x60100, which has neither bit, is inactive and current.
  const Case cases[] = {{0x2000, 0, 1},  {0x3000, 1, 1},  {0x41000, 1, 1},
                        {0x41010, 1, 0}, {0x60100, 0, 1}, {0x61100, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    query.Disconnect();
    script->Clear();
    script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Northwind", c.state));
    Opened();
    ASSERT_TRUE(Refresh());
    ASSERT_EQ(1u, query.Products().size());
    // The entry's own flags are checked here and not the combined results, where an inactive
    // product with current signatures would show up as 0 for up to date.
    EXPECT_EQ(c.active, query.Products()[0].Active);
    EXPECT_EQ(c.upToDate, query.Products()[0].UpToDate);
  }
}

// --- Threads -----------------------------------------------------------------------------------

// Connections belong to the thread that made them: a cycle on another thread connects anew and
// never calls into nor releases the first thread's; back on the first thread, its own serve.
TEST_F(QueryTest, EachThreadUsesConnectionsOfItsOwn) {
  script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Northwind", kActive));
  script->SetFirewallEnabled(platform::kVariantFalse);
  script->Add(kSecurityCenter2, u"FirewallProduct", Fw2(u"Contoso Firewall", kActive));
  Opened();
  ASSERT_TRUE(Refresh({u"northwind"}));
  // Runs one full cycle on the calling thread and returns it as a list: opened or not, the code
  // from Open only if it had to connect, the three antivirus results and the firewall verdict. A
  // cycle on open connections would be one element shorter, so the comparison also proves that
  // Open ran.
  const auto detect = [&] {
    std::vector<int32_t> seen = {query.IsOpened() ? 1 : 0};
    if (!query.IsOpened()) seen.push_back(query.Open());
    Refresh({u"northwind"});
    for (int32_t result : Results()) seen.push_back(result);
    seen.push_back(Value(query.CheckFirewall()));
    return seen;
  };
  std::vector<int32_t> other;
  size_t heldThere = 0;
  std::thread([&] {
    // A failed ASSERT leaves only this lambda. The list then stays empty, so the comparison after
    // the join fails as well.
    ASSERT_TRUE(platform::Succeeded(platform::CoInitialize()));
    // The returned object is kept in a variable so that it lasts until the lambda ends, which
    // covers both the detection and the Disconnect.
    const auto served = script->ServeThisThread();
    other = detect();
    // Counted while both threads hold their connections, hence 4. After this thread's Disconnect
    // the count must be back at 2, which shows that the first thread's pair was left alone.
    heldThere = script->LiveObjects();
    query.Disconnect();  // the other thread's own; the first thread's stay for it to release
  }).join();
  // Not opened, then a successful Open, three yeses from the antivirus product and a yes for the
  // firewall. That last one comes from root\SecurityCenter2, as Windows Firewall is off and
  // root\SecurityCenter lists no product.
  EXPECT_EQ((std::vector<int32_t>{0, platform::kSOk, 1, 1, 1, 1}), other);
  EXPECT_EQ(4u, heldThere);  // two connections per thread
  EXPECT_EQ(2u, script->LiveObjects());
  const std::vector<std::string> lines = Lines();
  // 8001010E is RPC_E_WRONG_THREAD, the error COM gives when an interface is used from a thread it
  // does not belong to. Its absence from the log shows that no logged call crossed threads.
  EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
              return line.find("8001010E") != std::string::npos;
            }));
  // Back on the first thread: a Disconnect on the other made its connections stale, so it
  // releases them here and connects anew.
  EXPECT_FALSE(query.IsOpened());
  EXPECT_EQ((std::vector<int32_t>{0, platform::kSOk, 1, 1, 1, 1}), detect());
  // The count is 2 and not 4, so the stale pair was released when the new one was made.
  EXPECT_EQ(2u, script->LiveObjects());
}

TEST_F(QueryTest, AThreadComingBackFindsItsConnections) {
  script->Add(kSecurityCenter2, u"AntiVirusProduct", Av2(u"Northwind", kActive));
  Opened();
  std::thread([&] {
    ASSERT_TRUE(platform::Succeeded(platform::CoInitialize()));
    const auto served = script->ServeThisThread();
    // The first thread has the query open, yet on this thread it counts as closed: the state is
    // kept per thread, and this one has to connect for itself.
    EXPECT_FALSE(query.IsOpened());
    EXPECT_EQ(platform::kSOk, query.Open());
    EXPECT_TRUE(Refresh({u"northwind"}));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), Results());
    // Left held for this thread: released by the machine's end, never from the first thread.
  }).join();
  // In contrast to the case before, the other thread did not call Disconnect, so this thread's
  // connections are still good and no new Open is needed.
  EXPECT_TRUE(query.IsOpened());
  log.Clear();
  EXPECT_EQ(platform::kSOk, query.Open());
  EXPECT_EQ(std::vector<std::string>{Line("I", "Open", "Already Opened!")}, Lines());
  EXPECT_TRUE(Refresh({u"northwind"}));
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), Results());
  // Two connections for each thread. The second Open on this thread added none, and the pair of
  // the finished thread is still held.
  EXPECT_EQ(4u, script->LiveObjects());
  // Forgets the connections without releasing any, this thread's included. All four therefore
  // remain, and the Disconnect in TearDown finds nothing to release, which is why leftOver is 4
  // and not 2.
  query.DropConnections();  // the other thread's cannot be released here
  leftOver = 4;
}
