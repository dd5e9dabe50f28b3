/*
 * Exercises the service control functions on a test service that is installed, queried,
 * reconfigured, started and removed again. SetUp opens the service manager, and Install adds the
 * service and opens it through that handle with the chosen rights. Failures are told apart by the
 * last error, so the test bodies clear it just before a call that is meant to fail and read it
 * just after. State, WaitWhileStarting and Config wrap the repeated queries and report their own
 * failures without ending the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Services.h"
#include "tests/contract/Environment.h"

using namespace platform;

namespace {

constexpr char16_t kService[] = u"QenContractSvc";
constexpr char16_t kDisplayName[] = u"QEN contract service";
// Windows starts a service in its own process: the state may take this long to reach running.
constexpr uint32_t kStartTimeoutMs = 15000;

class ServicesContract : public testing::Test {
 protected:
  void SetUp() override {
    contract::ResetPlatform();
    manager.reset(OpenSCManager(kServicesActiveDatabase, kScManagerAllAccess));
    // A fatal failure here skips the test body, so the tests can use the manager without checking
    // it; TearDown still runs.
    ASSERT_TRUE(manager) << GetLastError();
  }
  void TearDown() override {
    if (installed) contract::RemoveTestService(kService);
  }

  // Installs the test's service and opens it with the rights.
  UniqueServiceHandle Install(bool pendingStart, uint32_t access = kServiceAllAccess) {
    // Set before the attempt, so that TearDown also cleans up after an install that failed
    // halfway.
    installed = true;
    EXPECT_TRUE(contract::InstallTestService(kService, kDisplayName, pendingStart));
    UniqueServiceHandle service(OpenService(manager.get(), kService, access));
    EXPECT_TRUE(service) << GetLastError();
    return service;
  }

  static uint32_t State(ServiceHandle service) {
    ServiceStatus status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status)) << GetLastError();
    return status.currentState;
  }
  // Polls every 50 ms, at most 300 times for the 15000 ms. It counts its sleeps, not the clock, so
  // slow queries lengthen the wait. When time runs out it returns kServiceStartPending and leaves
  // the verdict to the caller.
  static uint32_t WaitWhileStarting(ServiceHandle service) {
    uint32_t state = State(service);
    for (uint32_t waited = 0; state == kServiceStartPending && waited < kStartTimeoutMs;
         waited += 50) {
      Sleep(50);
      state = State(service);
    }
    return state;
  }

  // The configuration through the two-call protocol.
  static std::vector<ServiceConfig> Config(ServiceHandle service) {
    uint32_t needed = 0;
    EXPECT_FALSE(QueryServiceConfig(service, nullptr, 0, &needed));
    EXPECT_EQ(kErrorInsufficientBuffer, GetLastError());
    // Rounds up to whole records, which gives room enough and the alignment a ServiceConfig needs.
    // If a record took 64 bytes and 200 were needed, this would make 4 records, or 256 bytes.
    std::vector<ServiceConfig> buffer((needed + sizeof(ServiceConfig) - 1) / sizeof(ServiceConfig));
    EXPECT_TRUE(QueryServiceConfig(service, buffer.data(),
                                   static_cast<uint32_t>(buffer.size() * sizeof(ServiceConfig)),
                                   &needed))
        << GetLastError();
    // The record's text pointers point into this buffer. Returning the vector keeps its storage,
    // so they stay valid as long as the caller holds the result; a copy of the vector would still
    // point into the first one.
    return buffer;
  }

  UniqueServiceHandle manager;
  bool installed = false;
};

TEST_F(ServicesContract, AMissingServiceOrDatabaseDoesNotExist) {
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenService(manager.get(), u"QenContractNoSuchService", kServiceAllAccess));
  EXPECT_EQ(kErrorServiceDoesNotExist, GetLastError());
  // Wine (8.0) answers ERROR_INVALID_NAME, as the sim does; Windows documents
  // ERROR_DATABASE_DOES_NOT_EXIST.
  constexpr uint32_t kErrorDatabaseDoesNotExist = 1065;
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenSCManager(u"QenContractNoSuchDatabase", kScManagerAllAccess));
  const uint32_t error = GetLastError();
  // Either answer passes, because the platforms differ here.
  EXPECT_TRUE(error == kErrorInvalidName || error == kErrorDatabaseDoesNotExist) << error;
}

TEST_F(ServicesContract, TheConfigurationComesInTwoCalls) {
  UniqueServiceHandle service = Install(false);
  ASSERT_TRUE(service);
  EXPECT_EQ(kServiceStopped, State(service.get()));

  uint32_t needed = 0;
  SetLastError(0);
  EXPECT_FALSE(QueryServiceConfig(service.get(), nullptr, 0, &needed));
  EXPECT_EQ(kErrorInsufficientBuffer, GetLastError());
  ASSERT_GT(needed, sizeof(ServiceConfig));  // the record and its texts

  // One byte short is still too small, and names the same size.
  std::vector<ServiceConfig> buffer(needed / sizeof(ServiceConfig) + 1);
  uint32_t again = 0;
  SetLastError(0);
  // The buffer itself is large enough; only the size passed is one byte short, so the refusal must
  // come from the stated size.
  EXPECT_FALSE(QueryServiceConfig(service.get(), buffer.data(), needed - 1, &again));
  EXPECT_EQ(kErrorInsufficientBuffer, GetLastError());
  EXPECT_EQ(needed, again);

  ASSERT_TRUE(QueryServiceConfig(service.get(), buffer.data(), needed, &again)) << GetLastError();
  const ServiceConfig& config = buffer.front();
  EXPECT_EQ(kServiceWin32OwnProcess, config.serviceType);
  EXPECT_EQ(kServiceDemandStart, config.startType);
  EXPECT_EQ(std::u16string(kDisplayName), config.displayName);
  // The texts lie in the caller's buffer.
  const auto* begin = reinterpret_cast<const char*>(buffer.data());
  const auto* path = reinterpret_cast<const char*>(config.binaryPathName);
  // Pointers into the buffer mean the caller has no texts to free, but must keep the buffer while
  // it reads them.
  EXPECT_TRUE(path >= begin && path < begin + needed);
  EXPECT_NE(std::u16string::npos,
            std::u16string(config.binaryPathName).find(u"qen_test_service.exe"));
}

TEST_F(ServicesContract, OnlyTheStartTypeChangesAndADisabledServiceDoesNotStart) {
  UniqueServiceHandle service = Install(false);
  ASSERT_TRUE(service);
  // Copied into a string at once: the vector that holds the text is gone at the end of this
  // statement.
  const std::u16string path = Config(service.get()).front().binaryPathName;

  ASSERT_TRUE(ChangeServiceConfig(service.get(), kServiceDisabled)) << GetLastError();
  std::vector<ServiceConfig> config = Config(service.get());
  EXPECT_EQ(kServiceDisabled, config.front().startType);
  EXPECT_EQ(kServiceWin32OwnProcess, config.front().serviceType);
  // The call passes nothing but a start type, so the path, the name and the service type must come
  // through unchanged.
  EXPECT_EQ(path, config.front().binaryPathName);
  EXPECT_EQ(std::u16string(kDisplayName), config.front().displayName);
  SetLastError(0);
  EXPECT_FALSE(StartService(service.get()));
  EXPECT_EQ(kErrorServiceDisabled, GetLastError());
  EXPECT_EQ(kServiceStopped, State(service.get()));

  ASSERT_TRUE(ChangeServiceConfig(service.get(), kServiceAutoStart)) << GetLastError();
  EXPECT_EQ(kServiceAutoStart, Config(service.get()).front().startType);
}

TEST_F(ServicesContract, AServiceThatRunsOrIsStartingDoesNotStartAgain) {
  // Both rounds use the same service name, so the first must remove its service before the second
  // can install its own.
  for (const bool pendingStart : {false, true}) {
    SCOPED_TRACE(pendingStart ? "start pending" : "running");
    UniqueServiceHandle service = Install(pendingStart);
    ASSERT_TRUE(service);
    ASSERT_TRUE(StartService(service.get())) << GetLastError();
    if (pendingStart) {
      EXPECT_EQ(kServiceStartPending, State(service.get()));
    } else {
      EXPECT_EQ(kServiceRunning, WaitWhileStarting(service.get()));
    }
    SetLastError(0);
    EXPECT_FALSE(StartService(service.get()));
    EXPECT_EQ(kErrorServiceAlreadyRunning, GetLastError());
    // The handle is closed first, since Windows keeps a deleted service in its database until the
    // last handle to it is closed.
    service.reset();
    contract::RemoveTestService(kService);
  }
}

TEST_F(ServicesContract, AServiceGrantsTheRightsItWasOpenedWithAndIsFoundInAnyCase) {
  // The handle with full rights is a temporary and closes within this statement; the service stays
  // installed for the narrower open below.
  ASSERT_TRUE(Install(false));
  UniqueServiceHandle service(OpenService(manager.get(), u"QENCONTRACTSVC", kServiceQueryStatus));
  ASSERT_TRUE(service) << GetLastError();
  EXPECT_EQ(kServiceStopped, State(service.get()));
  uint32_t needed = 0;
  struct Case {
    const char* name;
    bool (*call)(ServiceHandle, uint32_t*);
  };
  // None of these calls is covered by the right to query the status. The first also passes no
  // buffer, so access denied shows that the rights are checked before the size. Lambdas without
  // captures convert to the plain function pointer in Case.
  const Case cases[] = {
      {"query the configuration",
       [](ServiceHandle s, uint32_t* n) { return QueryServiceConfig(s, nullptr, 0, n); }},
      {"change the start type",
       [](ServiceHandle s, uint32_t*) { return ChangeServiceConfig(s, kServiceAutoStart); }},
      {"start", [](ServiceHandle s, uint32_t*) { return StartService(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_FALSE(c.call(service.get(), &needed));
    EXPECT_EQ(kErrorAccessDenied, GetLastError());
  }
  // The refused start had no effect either.
  EXPECT_EQ(kServiceStopped, State(service.get()));
}

}  // namespace
