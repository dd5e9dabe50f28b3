// The dates the module keeps in HKEY_LOCAL_MACHINE\Software\Quillon\Corvale: RegKey's REG_QWORD
// values, and the day of the Security Center's last check with the lines it logs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/DateValue.h"
#include "common/RegKey.h"
#include "platform/Registry.h"
#include "repair/SecurityCenterService.h"
#include "tests/support/CoreTest.h"
#include "tests/support/ModuleLogRecorder.h"

using corvalelib::DateValue;
using corvalelib::RegKey;
using platform::kHkeyLocalMachine;

namespace {

// A scratch key apart from the module's own. RegKeyTest removes it before and after each test, so
// no test sees a value left by another.
constexpr char16_t kTestKey[] = u"Software\\Quillon\\QenCoreTest";
constexpr uint32_t kReadWrite = corvalelib::kCorvaleKeyAccess;

std::vector<uint8_t> Bytes(const DateValue& date) {
  const auto bytes = date.GetBytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A value as it is stored, read past RegKey.
struct Stored {
  // The open's error if the key could not be opened, otherwise that of the last query made. In the
  // first case type stays kRegNone and bytes stays empty.
  uint32_t error;
  uint32_t type;
  std::vector<uint8_t> bytes;
};
Stored Read(const char16_t* key, const char16_t* name) {
  platform::UniqueRegKey opened;
  Stored stored{
      platform::RegOpenKeyEx(kHkeyLocalMachine, key, platform::kKeyRead, opened.put()).Value(),
      platform::kRegNone,
      {}};
  if (stored.error != platform::kErrorSuccess) return stored;
  uint32_t size = 0;
  // With no data buffer this query yields only the type and the size; the vector is then sized to
  // fit and a second query fills it.
  stored.error =
      platform::RegQueryValueEx(opened.get(), name, &stored.type, nullptr, &size).Value();
  stored.bytes.resize(size);
  if (stored.error == platform::kErrorSuccess && size > 0)
    stored.error =
        platform::RegQueryValueEx(opened.get(), name, nullptr, stored.bytes.data(), &size).Value();
  return stored;
}

// Stores any type with any bytes, creating the key if needed, so a test can plant values that
// SetQWORDValue would not write. A failed ASSERT leaves only this helper: the calling test records
// the failure and runs on.
void Write(const char16_t* key, const char16_t* name, uint32_t type,
           const std::vector<uint8_t>& bytes) {
  platform::UniqueRegKey opened;
  ASSERT_EQ(
      platform::kErrorSuccess,
      platform::RegCreateKeyEx(kHkeyLocalMachine, key, kReadWrite, opened.put(), nullptr).Value());
  ASSERT_EQ(platform::kErrorSuccess, platform::RegSetValueEx(opened.get(), name, type, bytes.data(),
                                                             static_cast<uint32_t>(bytes.size()))
                                         .Value());
}

class RegKeyTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    coretest::RemoveRegistryKey(kTestKey);
  }
  void TearDown() override {
    coretest::RemoveRegistryKey(kTestKey);
    CoreTest::TearDown();
  }
};

TEST_F(RegKeyTest, OpensOnlyAKeyThatExistsAndCreatesOneThatDoesNot) {
  RegKey reg;
  EXPECT_EQ(platform::kErrorFileNotFound,
            reg.Open(kHkeyLocalMachine, kTestKey, kReadWrite).Value());
  EXPECT_FALSE(reg.IsOpen());
  std::array<uint8_t, 8> bytes{};
  // After a failed Open there is no handle to query, so the error differs from the file-not-found
  // of an open key that lacks the value.
  EXPECT_EQ(platform::kErrorInvalidHandle, reg.QueryQWORDValue(u"Date", &bytes).Value());
  ASSERT_EQ(platform::kErrorSuccess, reg.Create(kHkeyLocalMachine, kTestKey, kReadWrite).Value());
  EXPECT_TRUE(reg.IsOpen());

  // All eight bytes differ, so a reversed, shifted or shortened value cannot compare equal.
  const std::array<uint8_t, 8> written{1, 2, 3, 4, 5, 6, 7, 0x80};
  ASSERT_EQ(platform::kErrorSuccess, reg.SetQWORDValue(u"Date", written).Value());
  // Reading past RegKey matters here: a mistake made alike in its writing and its reading would
  // cancel out.
  const Stored stored = Read(kTestKey, u"Date");
  EXPECT_EQ(platform::kRegQword, stored.type);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), stored.bytes);

  RegKey again;
  ASSERT_EQ(platform::kErrorSuccess, again.Open(kHkeyLocalMachine, kTestKey, kReadWrite).Value());
  // The value was written as "Date"; registry value names ignore case.
  EXPECT_EQ(platform::kErrorSuccess, again.QueryQWORDValue(u"date", &bytes).Value());
  EXPECT_EQ(written, bytes);
}

TEST_F(RegKeyTest, AQuadwordOfAnotherTypeOrSizeIsInvalidData) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
    uint32_t error;
  };
  // The first three values fit the eight-byte buffer and fail on type or size. The 20-byte text
  // does not fit, and that is reported as more data instead.
  const Case cases[] = {
      {"a doubleword", platform::kRegDword, {1, 2, 3, 4}, platform::kErrorInvalidData},
      {"four bytes as a quadword", platform::kRegQword, {1, 2, 3, 4}, platform::kErrorInvalidData},
      {"eight binary bytes",
       platform::kRegBinary,
       {1, 2, 3, 4, 5, 6, 7, 8},
       platform::kErrorInvalidData},
      {"a long text", platform::kRegSz, std::vector<uint8_t>(20, 'a'), platform::kErrorMoreData},
  };
  RegKey reg;
  ASSERT_EQ(platform::kErrorSuccess, reg.Create(kHkeyLocalMachine, kTestKey, kReadWrite).Value());
  std::array<uint8_t, 8> bytes{};
  EXPECT_EQ(platform::kErrorFileNotFound, reg.QueryQWORDValue(u"Date", &bytes).Value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(kTestKey, u"Date", c.type, c.bytes);
    // A filler that no case stores shows whether a failed query touched the caller's buffer; even
    // four bytes that would have fitted must not reach it.
    bytes.fill(0xEE);
    EXPECT_EQ(c.error, reg.QueryQWORDValue(u"Date", &bytes).Value());
    EXPECT_EQ((std::array<uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}), bytes);
  }
}

class SecurityCenterCheckTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The tests compare the whole log, so lines recorded during the base set-up have to go first.
    log.Clear();
  }
  static Stored CheckDate() {
    return Read(corvalelib::kCorvaleKeyPath, CSecurityCenterService::kCheckDateValue);
  }
  // The stored check date is a REG_QWORD of today, at about the time of the check.
  static void ExpectCheckedToday() {
    const Stored stored = CheckDate();
    ASSERT_EQ(platform::kErrorSuccess, stored.error);
    EXPECT_EQ(platform::kRegQword, stored.type);
    // The span below has a fixed extent of eight, so the size must be established before it is
    // built.
    ASSERT_EQ(8u, stored.bytes.size());
    const DateValue date =
        DateValue::FromBytes(std::span<const uint8_t, 8>(stored.bytes.data(), 8));
    const DateValue now = DateValue::Now();
    EXPECT_TRUE(date.IsSameDay(now));
    // Dates count in days, so 60.0 / 86400 is one minute, about 0.0007.
    EXPECT_LT(std::fabs(now.GetDate() - date.GetDate()), 60.0 / 86400);
  }

  ModuleLogRecorder log;
};

const char kSkipLine[] =
    "[I] SecurityCenterService.cpp(CSecurityCenterService::CheckIfNeedRepair):\tSC service has "
    "been checked today!skip repairing!";

TEST_F(SecurityCenterCheckTest, WithoutTheKeyItIsCreatedAndTodayRecorded) {
  coretest::RemoveRegistryKey(corvalelib::kCorvaleKeyPath);
  CSecurityCenterService securityCenter;
  EXPECT_TRUE(securityCenter.CheckIfNeedRepair());
  EXPECT_EQ(std::vector<std::string>{"[D] SecurityCenterService.cpp(CSecurityCenterService::"
                                     "CheckIfNeedRepair):\tSoftware\\Quillon\\Corvale doesn't "
                                     "exist,try to create one!"},
            log.Lines());
  ExpectCheckedToday();

  // Leaves only the second check's lines to compare. That check finds the date the first one
  // stored, so it returns false and logs the skip line.
  log.Clear();
  EXPECT_FALSE(securityCenter.CheckIfNeedRepair());
  EXPECT_EQ(std::vector<std::string>{kSkipLine}, log.Lines());
}

TEST_F(SecurityCenterCheckTest, AValueThatHoldsNoCheckOfTodayIsRewritten) {
  const DateValue today = DateValue::Now();
  const std::vector<uint8_t> todayBytes = Bytes(today);
  // Noon on 1 January of last year plus today's day number less one gives the same day number a
  // year back: on day 60, 59 days are added. A comparison of day numbers without the year would
  // wrongly match it.
  const DateValue firstOfLastYear = DateValue::FromFields(today.GetYear() - 1, 1, 1, 12, 0, 0);
  const DateValue sameDayLastYear(firstOfLastYear.GetDate() + today.GetDayOfYear() - 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The bytes of a NaN have the right type and size but name no day.
  std::vector<uint8_t> nanBytes(8);
  std::memcpy(nanBytes.data(), &nan, 8);
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  // Each value must count as no check today, whether its date is wrong, or its type or size is.
  // The binary case holds today's exact bytes, so only its type can rule it out.
  const Case cases[] = {
      {"yesterday", platform::kRegQword, Bytes(DateValue(today.GetDate() - 1))},
      {"this day of last year", platform::kRegQword, Bytes(sameDayLastYear)},
      {"no date", platform::kRegQword, nanBytes},
      {"today as binary bytes", platform::kRegBinary, todayBytes},
      {"today's first four bytes", platform::kRegQword,
       std::vector<uint8_t>(todayBytes.begin(), todayBytes.begin() + 4)},
      {"a doubleword", platform::kRegDword, {1, 0, 0, 0}},
      {"a text", platform::kRegSz, std::vector<uint8_t>(40, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(corvalelib::kCorvaleKeyPath, CSecurityCenterService::kCheckDateValue, c.type, c.bytes);
    log.Clear();
    // A new object for each case, so the result can come only from the stored value.
    CSecurityCenterService securityCenter;
    EXPECT_TRUE(securityCenter.CheckIfNeedRepair());
    // The key exists this time, so there is no creation line, and an unusable value is replaced
    // without a log line.
    EXPECT_TRUE(log.Lines().empty());
    ExpectCheckedToday();
    // The rewritten value must in turn be accepted, which shows that the replacement can be read
    // back as today's check.
    EXPECT_FALSE(securityCenter.CheckIfNeedRepair());
    EXPECT_EQ(std::vector<std::string>{kSkipLine}, log.Lines());
  }
}

}  // namespace
