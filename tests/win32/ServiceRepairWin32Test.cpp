// Service repair against the real service control manager and registry: the tests' own
// service is installed, run, stopped and disabled, and the repair code switches it to
// automatic start and starts it. The service is removed whatever the outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/DateValue.h"
#include "common/RegKey.h"
#include "repair/SecurityCenterService.h"
#include "repair/ServiceRepairList.h"
#include "tests/support/ModuleLogRecorder.h"
#include "tests/support/win32/TestServices.h"

using corvalelib::DateValue;

namespace {

constexpr DWORD kStartTimeoutMs = 15000;
// Stops before the function's name, which each expected line adds along with the closing bracket,
// colon and tab.
const std::string kPrefix = "SecurityCenterService.cpp(CSecurityCenterService::";

// The part of a service's configuration that the tests compare. If the query fails, startType
// stays 0 and the name empty, neither of which a test expects.
struct Config {
  DWORD startType = 0;
  std::wstring displayName;
};

Config QueryConfig(const std::wstring& name) {
  Config config;
  const testservice::Opened opened(name, SERVICE_QUERY_CONFIG);
  DWORD needed = 0;
  // The first call has no buffer and is meant to fail, reporting in needed how many bytes the
  // second one takes.
  if (opened.service && !QueryServiceConfigW(opened.service, nullptr, 0, &needed) &&
      GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // The strings lie behind the structure in the same buffer, so it needs more than one element;
    // the element type keeps it aligned. The + 1 makes up for the division rounding down: with a
    // 64-byte structure, 200 bytes give 3 + 1 elements, 256 bytes.
    std::vector<QUERY_SERVICE_CONFIGW> buffer(needed / sizeof(QUERY_SERVICE_CONFIGW) + 1);
    if (QueryServiceConfigW(opened.service, buffer.data(),
                            static_cast<DWORD>(buffer.size() * sizeof(buffer[0])), &needed)) {
      config.startType = buffer[0].dwStartType;
      // Copied into the wstring here, because the pointer leads into the buffer, which ends with
      // this block.
      config.displayName = buffer[0].lpDisplayName;
    }
  }
  return config;
}

bool Exists(const std::wstring& name) {
  // A service that can't be opened, for whatever reason, counts as absent.
  return testservice::Opened(name, SERVICE_QUERY_STATUS).service != nullptr;
}

// Installs the tests' service, runs it, stops it and disables it.
void InstallStoppedAndDisabled(const std::wstring& name) {
  // Installed as demand start because Windows refuses to start a disabled service; disabling has
  // to come last. A failed ASSERT leaves only this function, so callers check HasFatalFailure
  // before they go on.
  ASSERT_TRUE(testservice::Install(name, L"QEN repair test service", SERVICE_DEMAND_START, false))
      << GetLastError();
  const testservice::Opened opened(name, SERVICE_ALL_ACCESS);
  ASSERT_NE(nullptr, opened.service) << GetLastError();
  EXPECT_TRUE(StartServiceW(opened.service, 0, nullptr)) << GetLastError();
  // A service that is still starting may refuse the stop control, so the running state is awaited
  // first.
  EXPECT_EQ(DWORD{SERVICE_RUNNING},
            testservice::WaitForState(name, SERVICE_RUNNING, kStartTimeoutMs));
  SERVICE_STATUS status;
  EXPECT_TRUE(ControlService(opened.service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // Once it is known to be stopped, a running service later in the test can only be the repair's
  // work.
  EXPECT_EQ(DWORD{SERVICE_STOPPED},
            testservice::WaitForState(name, SERVICE_STOPPED, kStartTimeoutMs));
  // SERVICE_NO_CHANGE and the null pointers leave everything but the start type as installed.
  EXPECT_TRUE(ChangeServiceConfigW(opened.service, SERVICE_NO_CHANGE, SERVICE_DISABLED,
                                   SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr))
      << GetLastError();
  EXPECT_EQ(DWORD{SERVICE_DISABLED}, QueryConfig(name).startType);
}

TEST(ServiceRepairWin32Test, ARuleLoadEnablesAndStartsTheSecurityCenterServiceOncePerDay) {
  // The repair class is given no name, so the test service has to stand under this one. A service
  // with the test's own display name, left by an earlier run, doesn't cause a skip.
  const std::wstring name = L"wscsvc";
  // Wine has no Security Center; on a Windows that has one the test leaves it alone.
  if (Exists(name) && QueryConfig(name).displayName != L"QEN repair test service")
    GTEST_SKIP() << "this Windows has its own Security Center service";
  // Created after the skip, so that its cleanup can't touch a real Security Center, and before the
  // installation, so that it also covers the early return.
  testservice::Installed installed(name);
  InstallStoppedAndDisabled(name);
  if (HasFatalFailure()) return;
  const wchar_t* const key = testwin::W(corvalelib::kCorvaleKeyPath);
  // With the key gone no check date is stored, so the repair is due and the log reports the key as
  // missing. The results are ignored, as the key may not exist.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);

  ModuleLogRecorder log;
  {
    CSecurityCenterService securityCenter;
    ASSERT_TRUE(securityCenter.Open()) << GetLastError();
    ASSERT_TRUE(securityCenter.CheckIfNeedRepair());
    EXPECT_TRUE(securityCenter.TryRepair()) << GetLastError();
  }
  EXPECT_EQ(DWORD{SERVICE_AUTO_START}, QueryConfig(name).startType);
  EXPECT_EQ(DWORD{SERVICE_RUNNING},
            testservice::WaitForState(name, SERVICE_RUNNING, kStartTimeoutMs));
  EXPECT_EQ(
      (std::vector<std::string>{
          "[D] " + kPrefix +
              "CheckIfNeedRepair):\tSoftware\\Quillon\\Corvale doesn't exist,try to create one!",
          "[I] " + kPrefix + "TryRepair):\tSC service started!"}),
      log.Lines());

  // In Wine's registry: eight bytes of REG_QWORD, the double of today's date.
  DWORD type = 0;
  BYTE bytes[16] = {};
  DWORD size = sizeof(bytes);
  // Accepts any type, so that the type can be checked by itself. The buffer is larger than the
  // eight bytes expected, and size returns what was really stored.
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, key, L"QenSCCheckDate", RRF_RT_ANY,
                                        &type, bytes, &size));
  EXPECT_EQ(DWORD{REG_QWORD}, type);
  ASSERT_EQ(8u, size);
  double stored = 0;
  std::memcpy(&stored, bytes, sizeof(stored));
  // The casts drop the fraction, so only whole days are compared: 45000.25 and 45000.75 both give
  // 45000.
  EXPECT_EQ(static_cast<int>(DateValue::Now().GetDate()), static_cast<int>(stored));

  // The second rule load of the day checks nothing.
  log.Clear();
  // A new object, so what holds back the second repair isn't a member set in the first.
  CSecurityCenterService again;
  ASSERT_TRUE(again.Open());
  // False means here that nothing is due, not that the check failed; the log line tells which.
  EXPECT_FALSE(again.CheckIfNeedRepair());
  EXPECT_EQ(std::vector<std::string>{"[I] " + kPrefix +
                                     "CheckIfNeedRepair):\tSC service has been checked "
                                     "today!skip repairing!"},
            log.Lines());
}

TEST(ServiceRepairWin32Test, TheRepairListEnablesAndStartsAListedService) {
  const std::wstring name = L"QenRepairTestSvc";
  testservice::Installed installed(name);
  InstallStoppedAndDisabled(name);
  if (HasFatalFailure()) return;
  CServiceRepairList list;
  // The name that isn't installed comes first: it must neither keep the next service from being
  // repaired nor turn the result false.
  const std::vector<std::u16string> names{u"QenRepairNoSuchService", u"QenRepairTestSvc"};
  list.AddServices(names);
  EXPECT_TRUE(list.RepairServices()) << GetLastError();
  EXPECT_EQ(DWORD{SERVICE_AUTO_START}, QueryConfig(name).startType);
  EXPECT_EQ(DWORD{SERVICE_RUNNING},
            testservice::WaitForState(name, SERVICE_RUNNING, kStartTimeoutMs));
  // Running now, it is counted without a second start.
  EXPECT_TRUE(list.RepairServices());
}

}  // namespace
