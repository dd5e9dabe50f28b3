// What the query branches on in WMI and the firewall interface: a namespace that is not there,
// an enumeration that ends or has nothing, a property in its own type or missing, COM on a
// thread that never initialised it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/Automation.h"
#include "platform/Com.h"
#include "platform/ComPtr.h"
#include "platform/Firewall.h"
#include "platform/Wmi.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

// Gives each test an initialised COM thread, the names of a namespace with a one-object class and
// an empty class, and a locator to connect with. The helpers build on each other: TheObject uses
// Query, which uses Connect.
class WmiContract : public testing::Test {
 protected:
  void SetUp() override {
    contract::ResetPlatform();
    const int32_t hr = CoInitialize();
    // kSFalse counts as success: the thread may have been initialised already by an earlier test
    // in the same program.
    ASSERT_TRUE(hr == kSOk || hr == kSFalse) << hr;
    sample = contract::ProvideWmiSample();
    ASSERT_EQ(kSOk, CreateWbemLocator(locator.put()));
  }

  // Returns the code instead of checking it, so that a test can also expect a failure. The BSTR is
  // freed on return.
  int32_t Connect(const std::u16string& nameSpace, ComPtr<WbemServices>* services) {
    UniqueBstr name(SysAllocString(nameSpace.c_str()));
    return ConnectServer(locator.get(), name.get(), services->put());
  }
  // The connection is released on return, so the caller goes on with the enumerator alone. Errors
  // found here are recorded without stopping the test, which is why callers assert the pointer
  // before using it.
  ComPtr<WbemEnumerator> Query(const std::u16string& className) {
    ComPtr<WbemServices> services;
    EXPECT_EQ(kSOk, Connect(sample.nameSpace, &services));
    UniqueBstr language(SysAllocString(u"WQL"));
    UniqueBstr query(SysAllocString((u"SELECT * FROM " + className).c_str()));
    ComPtr<WbemEnumerator> enumerator;
    EXPECT_EQ(kSOk, ExecQuery(services.get(), language.get(), query.get(),
                              kWbemFlagForwardOnly | kWbemFlagReturnImmediately, enumerator.put()));
    return enumerator;
  }
  // Fetches the first object of the one-object class; the result is empty when Next gave none.
  ComPtr<WbemClassObject> TheObject() {
    ComPtr<WbemEnumerator> enumerator = Query(sample.oneObjectClass);
    ComPtr<WbemClassObject> object;
    uint32_t returned = 0;
    EXPECT_EQ(kSOk, Next(enumerator.get(), kWbemInfinite, object.put(), &returned));
    return object;
  }

  contract::WmiSample sample;
  ComPtr<WbemLocator> locator;
};

TEST_F(WmiContract, NamespacesAreFoundInAnyCaseAndAMissingOneIsInvalid) {
  ComPtr<WbemServices> services;
  EXPECT_EQ(kWbemEInvalidNamespace, Connect(u"root\\QenNoSuchNamespace", &services));
  // A failed connection must leave the pointer empty. The same variable then takes the good
  // connection.
  EXPECT_FALSE(services);
  EXPECT_EQ(kSOk, Connect(u"ROOT\\CIMV2", &services));
  EXPECT_TRUE(services);
}

TEST_F(WmiContract, AnEnumerationEndsWithSFalseAndNoObject) {
  struct Case {
    const char* name;
    std::u16string className;
    uint32_t objects;
  };
  const Case cases[] = {{"a class of one object", sample.oneObjectClass, 1},
                        {"a class without objects", sample.emptyClass, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<WbemEnumerator> enumerator = Query(c.className);
    ASSERT_TRUE(enumerator);
    // Takes exactly the objects the class should have, so the next call has to meet the end. For
    // the empty class the loop is skipped and the very first Next must report it.
    for (uint32_t i = 0; i < c.objects; ++i) {
      ComPtr<WbemClassObject> object;
      uint32_t returned = 0;
      EXPECT_EQ(kSOk, Next(enumerator.get(), kWbemInfinite, object.put(), &returned));
      EXPECT_EQ(1u, returned);
      EXPECT_TRUE(object);
    }
    for (int again = 0; again < 2; ++again) {  // the end stays the end
      ComPtr<WbemClassObject> object;
      // Starts at a value the call would not give, so that the 0 below proves Next wrote it.
      uint32_t returned = 7;
      EXPECT_EQ(kWbemSFalse, Next(enumerator.get(), kWbemInfinite, object.put(), &returned));
      EXPECT_EQ(0u, returned);
      EXPECT_FALSE(object);
    }
  }
}

// The query returns at once: Windows (and the sim) report a class the namespace lacks from the
// first Next, and again on every later one; Wine answers with an empty enumeration.
TEST_F(WmiContract, AQueryOfAClassTheNamespaceLacksFailsFromNext) {
  // Query itself expects ExecQuery to succeed, so a missing class must not show before the first
  // Next.
  ComPtr<WbemEnumerator> enumerator = Query(u"Qen_NoSuchClass");
  ASSERT_TRUE(enumerator);
  for (int again = 0; again < 2; ++again) {
    ComPtr<WbemClassObject> object;
    // The 7 tells the two behaviours apart: an error leaves it alone, while an empty enumeration
    // sets it to 0.
    uint32_t returned = 7;
    const int32_t hr = Next(enumerator.get(), kWbemInfinite, object.put(), &returned);
    if (contract::MissingClassFailsOnNext()) {
      EXPECT_EQ(kWbemEInvalidClass, hr);
      EXPECT_EQ(7u, returned);  // left as it was
    } else {
      EXPECT_EQ(kWbemSFalse, hr);
      EXPECT_EQ(0u, returned);
    }
    EXPECT_FALSE(object);
  }
}

// A connection and its enumerator are proxies of the apartment that made them on Windows (and
// in the sim): another thread's calls are refused. Wine's objects serve any thread.
TEST_F(WmiContract, AConnectionServesOnlyTheThreadThatMadeIt) {
  ComPtr<WbemServices> services;
  ASSERT_EQ(kSOk, Connect(sample.nameSpace, &services));
  UniqueBstr language(SysAllocString(u"WQL"));
  UniqueBstr query(SysAllocString((u"SELECT * FROM " + sample.oneObjectClass).c_str()));
  ComPtr<WbemEnumerator> enumerator;
  ASSERT_EQ(kSOk, ExecQuery(services.get(), language.get(), query.get(),
                            kWbemFlagForwardOnly | kWbemFlagReturnImmediately, enumerator.put()));
  int32_t queried = 0, fetched = 0;
  // Joined at once, so the locals captured by reference outlive the thread and both results can be
  // read afterwards without a lock.
  std::thread([&] {
    // The second thread needs COM of its own; without it a refusal could mean an uninitialised
    // thread rather than the wrong one.
    const int32_t initialised = CoInitialize();
    EXPECT_TRUE(initialised == kSOk || initialised == kSFalse) << initialised;
    ComPtr<WbemEnumerator> other;
    queried = ExecQuery(services.get(), language.get(), query.get(),
                        kWbemFlagForwardOnly | kWbemFlagReturnImmediately, other.put());
    ComPtr<WbemClassObject> object;
    uint32_t returned = 0;
    fetched = Next(enumerator.get(), kWbemInfinite, object.put(), &returned);
    // What this thread got it releases here; the first thread's objects go back there.
  }).join();
  if (contract::WmiConnectionsKeepToTheirThread()) {
    EXPECT_EQ(kRpcEWrongThread, queried);
    EXPECT_EQ(kRpcEWrongThread, fetched);
  } else {
    EXPECT_EQ(kSOk, queried);
    EXPECT_EQ(kSOk, fetched);
  }
}

TEST_F(WmiContract, APropertyComesInItsOwnTypeOrNotAtAll) {
  ComPtr<WbemClassObject> object = TheObject();
  ASSERT_TRUE(object);
  struct Case {
    const char16_t* name;
    int32_t hr;
    uint16_t vt;
  };
  // Caption is asked for in two spellings because property names ignore case. The three types
  // cover text, a flag and a number.
  const Case cases[] = {
      {u"Caption", kSOk, kVtBstr},
      {u"caption", kSOk, kVtBstr},
      {u"Primary", kSOk, kVtBool},
      {u"OSLanguage", kSOk, kVtI4},
      {u"QenNoSuchProperty", kWbemENotFound, kVtEmpty},  // the variant left as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // A new variant for each case, so the type seen cannot be left over from the property before.
    // For the missing property it must still be empty.
    UniqueVariant value;
    EXPECT_EQ(c.hr, Get(object.get(), c.name, value.put()));
    EXPECT_EQ(c.vt, value->vt);
  }
  UniqueVariant value;
  ASSERT_EQ(kSOk, Get(object.get(), u"Caption", value.put()));
  // Only checks that there is text, since the caption differs from one Windows to another.
  EXPECT_FALSE(BstrText(value->bstrVal).empty());
  ASSERT_EQ(kSOk, Get(object.get(), u"Primary", value.put()));
  EXPECT_EQ(kVariantTrue, value->boolVal);  // VARIANT_TRUE is -1
}

TEST_F(WmiContract, TheFirewallProfileSaysOnOrOff) {
  ComPtr<NetFwMgr> manager;
  ComPtr<NetFwPolicy> policy;
  ComPtr<NetFwProfile> profile;
  // 7 is neither kVariantTrue (-1) nor kVariantFalse (0), so a call that succeeds without writing
  // the flag fails the last check.
  int16_t enabled = 7;
  // Each step needs the object from the step before, hence the asserts. Whether the firewall is on
  // depends on the machine, so either answer passes.
  ASSERT_EQ(kSOk, CreateNetFwMgr(manager.put()));
  ASSERT_EQ(kSOk, GetLocalPolicy(manager.get(), policy.put()));
  ASSERT_EQ(kSOk, GetCurrentProfile(policy.get(), profile.put()));
  ASSERT_EQ(kSOk, GetFirewallEnabled(profile.get(), &enabled));
  EXPECT_TRUE(enabled == kVariantTrue || enabled == kVariantFalse) << enabled;
}

TEST_F(WmiContract, ObjectsAreMadeOnlyOnAThreadInAnApartment) {
  int32_t locatorBefore = 0, firewallBefore = 0, first = 0, second = 0, locatorAfter = 0;
  // Needs a thread of its own, as SetUp has already initialised the test's thread. The order
  // matters: both objects are tried before CoInitialize, and the locator again after it.
  std::thread([&] {
    ComPtr<WbemLocator> noLocator;
    ComPtr<NetFwMgr> noManager;
    locatorBefore = CreateWbemLocator(noLocator.put());
    firewallBefore = CreateNetFwMgr(noManager.put());
    first = CoInitialize();
    // A repeated call on the same thread succeeds with kSFalse, the other code that SetUp accepts.
    second = CoInitialize();
    ComPtr<WbemLocator> made;
    locatorAfter = CreateWbemLocator(made.put());
  }).join();
  EXPECT_EQ(kCoENotInitialized, locatorBefore);
  EXPECT_EQ(kCoENotInitialized, firewallBefore);
  EXPECT_EQ(kSOk, first);
  EXPECT_EQ(kSFalse, second);
  EXPECT_EQ(kSOk, locatorAfter);
}

}  // namespace
