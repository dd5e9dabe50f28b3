// The repair list on the simulated Windows: which services it touches, in which order, what
// it makes of them, and its lock against a refresh of the list.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/LastError.h"
#include "platform/Services.h"
#include "platform/sim/Sim.h"
#include "repair/ServiceRepairList.h"
#include "tests/support/sim/SimFixture.h"

namespace {

using Names = std::vector<std::u16string>;

// The names are Latin-1: one byte per unit.
std::string Latin1(std::u16string_view text) { return std::string(text.begin(), text.end()); }

class ServiceRepairListTest : public SimTest {
 protected:
  static sim::Service Get(const char16_t* name) { return sim::GetService(name).value(); }
  // "op:service" for the calls of one kind, in order.
  static std::vector<std::string> Calls(sim::Op op) {
    std::vector<std::string> out;
    for (const sim::ServiceCall& call : sim::ServiceCalls())
      if (call.op == op) out.push_back(Latin1(call.service));
    return out;
  }

  CServiceRepairList list;
};

TEST_F(ServiceRepairListTest, AnEmptyListIsRepairedWithoutTouchingAService) {
  InstallService(u"Stopped", platform::kServiceStopped, platform::kServiceDemandStart);
  EXPECT_TRUE(list.RepairServices());
  list.AddServices(Names{u"Stopped"});
  list.Clear();
  EXPECT_TRUE(list.RepairServices());
  EXPECT_TRUE(sim::ServiceCalls().empty());
  EXPECT_EQ(platform::kServiceStopped, Get(u"Stopped").currentState);
}

TEST_F(ServiceRepairListTest, ARepairSucceedsWhenOneListedServiceRuns) {
  struct Case {
    const char* name;
    Names names;
    bool repaired;
    uint32_t lastError;  // when not repaired
  };
  const Case cases[] = {
      {"one runs, one cannot start", {u"Running", u"Failing"}, true, 0},
      {"one that cannot start and no such service",
       {u"Failing", u"NoSuchService"},
       false,
       platform::kErrorServiceDoesNotExist},
      {"no such service alone", {u"NoSuchService"}, false, platform::kErrorServiceDoesNotExist},
      {"one that cannot start alone", {u"Failing"}, false, platform::kErrorServiceRequestTimeout},
      {"a stopped one that starts", {u"Stopped", u"NoSuchService"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InstallService(u"Running", platform::kServiceRunning, platform::kServiceDemandStart);
    InstallService(u"Failing", platform::kServiceStopped, platform::kServiceDisabled,
                   sim::StartOutcome::kFails, platform::kErrorServiceRequestTimeout);
    InstallService(u"Stopped", platform::kServiceStopped, platform::kServiceDemandStart);
    CServiceRepairList repairList;
    repairList.AddServices(c.names);
    platform::SetLastError(0);
    EXPECT_EQ(c.repaired, repairList.RepairServices());
    if (!c.repaired) {
      EXPECT_EQ(c.lastError, platform::GetLastError());
    }
  }
}

TEST_F(ServiceRepairListTest, EveryServiceThatDoesNotRunIsSetToAutomaticStartAndStarted) {
  InstallService(u"Running", platform::kServiceRunning, platform::kServiceDemandStart);
  InstallService(u"Demand", platform::kServiceStopped, platform::kServiceDemandStart);
  InstallService(u"Disabled", platform::kServiceStopped, platform::kServiceDisabled);
  InstallService(u"Failing", platform::kServiceStopped, platform::kServiceDemandStart,
                 sim::StartOutcome::kFails, platform::kErrorServiceRequestTimeout);
  list.AddServices(Names{u"Running", u"Demand", u"Disabled", u"Failing"});
  EXPECT_TRUE(list.RepairServices());

  EXPECT_EQ(platform::kServiceRunning, Get(u"Running").currentState);
  EXPECT_EQ(platform::kServiceDemandStart, Get(u"Running").startType);  // left alone
  for (const char16_t* name : {u"Demand", u"Disabled"}) {
    SCOPED_TRACE(Latin1(name));
    EXPECT_EQ(platform::kServiceRunning, Get(name).currentState);
    EXPECT_EQ(platform::kServiceAutoStart, Get(name).startType);
  }
  EXPECT_EQ(platform::kServiceStopped, Get(u"Failing").currentState);
  EXPECT_EQ(platform::kServiceAutoStart, Get(u"Failing").startType);
  EXPECT_EQ((std::vector<std::string>{"Demand", "Disabled", "Failing"}),
            Calls(sim::Op::kStartService));
}

TEST_F(ServiceRepairListTest, EachNameOnceInTheOrderOfItsCodeUnits) {
  // Windows finds "svc" and "Svc" as one service; the list keeps them apart.
  InstallService(u"Svc", platform::kServiceStopped, platform::kServiceDemandStart);
  InstallService(u"a", platform::kServiceStopped, platform::kServiceDemandStart);
  InstallService(u"\u00E9t\u00E9", platform::kServiceStopped, platform::kServiceDemandStart);
  list.AddServices(Names{u"svc", u"a", u"\u00E9t\u00E9", u"Svc", u"a"});
  list.AddServices(Names{u"a"});
  EXPECT_TRUE(list.RepairServices());
  EXPECT_EQ((std::vector<std::string>{"Svc", "a", "Svc", "\xE9t\xE9"}),
            Calls(sim::Op::kOpenService));
  // The second "Svc" found it running.
  EXPECT_EQ((std::vector<std::string>{"Svc", "a", "\xE9t\xE9"}), Calls(sim::Op::kStartService));
}

TEST_F(ServiceRepairListTest, AFailingCallSkipsOnlyWhatItMust) {
  struct Case {
    const char* name;
    sim::Op op;
    bool repaired;
    uint32_t stateAfter;
    uint32_t startTypeAfter;
  };
  const Case cases[] = {
      // Before an empty list is looked at, too.
      {"the manager", sim::Op::kOpenSCManager, false, platform::kServiceStopped,
       platform::kServiceDemandStart},
      {"the service", sim::Op::kOpenService, false, platform::kServiceStopped,
       platform::kServiceDemandStart},
      // A status that cannot be read counts as not running.
      {"the status", sim::Op::kQueryServiceStatus, true, platform::kServiceRunning,
       platform::kServiceAutoStart},
      {"the start type", sim::Op::kChangeServiceConfig, true, platform::kServiceRunning,
       platform::kServiceDemandStart},
      {"the start", sim::Op::kStartService, false, platform::kServiceStopped,
       platform::kServiceAutoStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InstallService(u"Stopped", platform::kServiceStopped, platform::kServiceDemandStart);
    CServiceRepairList repairList;
    repairList.AddServices(Names{u"Stopped"});
    sim::FailAlways(c.op, platform::kErrorAccessDenied);
    platform::SetLastError(0);
    EXPECT_EQ(c.repaired, repairList.RepairServices());
    if (!c.repaired) {
      EXPECT_EQ(platform::kErrorAccessDenied, platform::GetLastError());
    }
    EXPECT_EQ(c.stateAfter, Get(u"Stopped").currentState);
    EXPECT_EQ(c.startTypeAfter, Get(u"Stopped").startType);
    if (c.op == sim::Op::kOpenSCManager) {
      repairList.Clear();
      EXPECT_FALSE(repairList.RepairServices());
    }
  }
}

TEST_F(ServiceRepairListTest, ARefreshWaitsForTheRepairInProgress) {
  struct Case {
    const char* name;
    bool clearFirst;  // a rule load clears, then adds; each call takes the lock on its own
  };
  const Case cases[] = {{"clear and add", true}, {"add alone", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Reset();
    InstallService(u"First", platform::kServiceStopped, platform::kServiceDemandStart);
    InstallService(u"Second", platform::kServiceStopped, platform::kServiceDemandStart);
    InstallService(u"Later", platform::kServiceStopped, platform::kServiceDemandStart);
    CServiceRepairList repairList;
    repairList.AddServices(Names{u"First", u"Second"});

    // The repair stops in its first start until the refresh has had its chance.
    std::mutex mutex;
    std::condition_variable changed;
    bool inStart = false;
    bool release = false;
    sim::OnServiceStart([&](std::u16string_view service) {
      if (service != u"First") return;
      std::unique_lock lock(mutex);
      inStart = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
    std::thread repair([&] { EXPECT_TRUE(repairList.RepairServices()); });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return inStart; });
    }
    std::atomic<bool> refreshed{false};
    std::thread refresh([&] {
      if (c.clearFirst) repairList.Clear();
      repairList.AddServices(Names{u"Later"});
      refreshed = true;
    });
    // Until the refresh is either done or waiting for the lock the repair holds.
    while (!refreshed && sim::CriticalSectionWaits() == 0) std::this_thread::yield();
    EXPECT_FALSE(refreshed);
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
    repair.join();
    refresh.join();
    // The repair went through the list it started with.
    EXPECT_EQ((std::vector<std::string>{"First", "Second"}), Calls(sim::Op::kStartService));
    EXPECT_TRUE(repairList.RepairServices());
    EXPECT_EQ((std::vector<std::string>{"First", "Second", "Later"}),
              Calls(sim::Op::kStartService));
  }
}

// A repair goes through the list of one refresh, whole, or through the empty list between a
// refresh's Clear and its AddServices; never through part of a list.
TEST_F(ServiceRepairListTest, RepairsAndRefreshesOnTwoThreadsSeeWholeLists) {
  const Names lists[] = {{u"A", u"B", u"C", u"D", u"E", u"F"}, {u"G"}};
  // Services that never start: every repair tries each service of the list it sees, and the
  // hook hears which (on the repairing thread, this one).
  for (const Names& names : lists)
    for (const std::u16string& name : names)
      InstallService(name.c_str(), platform::kServiceStopped, platform::kServiceDemandStart,
                     sim::StartOutcome::kFails, platform::kErrorServiceRequestTimeout);
  std::string tried;
  sim::OnServiceStart([&](std::u16string_view service) { tried += Latin1(service); });

  std::atomic<bool> repairing{true};
  std::atomic<int> refreshes{0};
  // Two refreshes in sixteen hold their list until a repair has gone through it, so that each
  // list is seen whole however the threads are scheduled; the others race the repairs.
  std::atomic<bool> held{false};
  std::thread refresher([&] {
    for (int i = 0; repairing; ++i) {
      list.Clear();
      list.AddServices(lists[i % 2]);
      ++refreshes;
      if (i % 16 < 2) {
        held = true;
        while (held && repairing) std::this_thread::yield();
      }
    }
  });
  while (refreshes == 0) std::this_thread::yield();
  // At least 500 repairs, and until each list was seen whole.
  int wholeFirst = 0;
  int wholeSecond = 0;
  std::vector<std::string> parts;  // what repairs went through that was not a whole list
  for (int i = 0; i < 500 || wholeFirst == 0 || wholeSecond == 0; ++i) {
    tried.clear();
    const bool onHeldList = held;
    const bool repaired = list.RepairServices();
    if (onHeldList) held = false;
    EXPECT_EQ(tried.empty(), repaired) << tried;  // only an empty list counts as repaired
    if (tried == "ABCDEF")
      ++wholeFirst;
    else if (tried == "G")
      ++wholeSecond;
    else if (!tried.empty())
      parts.push_back(tried);
  }
  repairing = false;
  refresher.join();
  EXPECT_NE(0, wholeFirst);
  EXPECT_NE(0, wholeSecond);
  EXPECT_TRUE(parts.empty()) << "repaired part of a list, first " << parts.front();
}

}  // namespace
