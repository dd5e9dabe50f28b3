// The portable date conversions against oleaut32's SystemTimeToVariantTime and
// VariantTimeToSystemTime: the same success, the same bits of the date, the same fields.
//
// Where Wine's oleaut32 departs from the documented conversion, the portable one keeps to the
// documentation, and these tests accept exactly that departure and nothing near it:
// - month 0 is accepted as December of the year before (the documentation: invalid months
//   are an error);
// - fields whose date lies outside 100-01-01 .. 9999-12-31, and a date that rounds up into
//   10000-01-01, are converted (the documented range ends there);
// - NaN converts to 1899-12-30;
// - a roll past the end of November lands a month late, in January: 2023-11-31, 2023-11-30
//   24:00 and a date that rounds up from 2023-11-30 23:59:59.5 all convert as 2024-01-01;
// - the weekday is not moved on when the rounding reaches the next day.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/DateValue.h"
#include "tests/support/win32/Windows.h"
// After Win32.h, which leaves OLE out of windows.h.
#include <float.h>  // _controlfp
#include <oleauto.h>

using corvalelib::DateValue;
using corvalelib::OleDateToSystemTime;
using corvalelib::SystemTimeToOleDate;
using platform::SystemTime;

namespace {

constexpr double kUntouched = -12345.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

SystemTime Fields(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                  uint16_t minute = 0, uint16_t second = 0, uint16_t milliseconds = 0) {
  return SystemTime{year, month, 0, day, hour, minute, second, milliseconds};
}

SYSTEMTIME ToApi(const SystemTime& t) {
  return SYSTEMTIME{t.year, t.month,  t.dayOfWeek, t.day,
                    t.hour, t.minute, t.second,    t.milliseconds};
}

std::string Text(const SYSTEMTIME& t) {
  std::ostringstream out;
  out << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute << ":"
      << t.wSecond << "." << t.wMilliseconds << " weekday " << t.wDayOfWeek;
  return out.str();
}

std::string Text(double date) {
  std::ostringstream out;
  out.precision(17);
  out << date << " (0x" << std::hex << std::bit_cast<uint64_t>(date) << ")";
  return out.str();
}

bool OutsideTheDocumentedRange(double date) { return date <= -657435.0 || date >= 2958466.0; }

testing::AssertionResult SameAsApi(const SystemTime& fields) {
  const SYSTEMTIME input = ToApi(fields);
  double api = kUntouched;
  double portable = kUntouched;
  const bool apiConverts = ::SystemTimeToVariantTime(const_cast<SYSTEMTIME*>(&input), &api);
  const bool converts = SystemTimeToOleDate(fields, &portable);
  if (apiConverts == converts && std::bit_cast<uint64_t>(api) == std::bit_cast<uint64_t>(portable))
    return testing::AssertionSuccess();
  const bool departure = apiConverts && !converts && portable == kUntouched &&
                         (fields.month == 0 || OutsideTheDocumentedRange(api));
  const bool novemberRoll = apiConverts && converts && fields.month == 11 && api == portable + 31;
  if (departure || novemberRoll) return testing::AssertionSuccess();
  return testing::AssertionFailure() << Text(input) << ": API " << apiConverts << " " << Text(api)
                                     << ", portable " << converts << " " << Text(portable);
}

bool SameFields(const SYSTEMTIME& a, const SystemTime& b) {
  return a.wYear == b.year && a.wMonth == b.month && a.wDay == b.day && a.wHour == b.hour &&
         a.wMinute == b.minute && a.wSecond == b.second && a.wMilliseconds == b.milliseconds;
}

bool IsMidnight(const SYSTEMTIME& t) { return t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0; }

testing::AssertionResult SameAsApi(double date) {
  SYSTEMTIME api;
  std::memset(&api, 0xAB, sizeof api);
  SystemTime portable;
  std::memset(&portable, 0xAB, sizeof portable);
  const bool apiConverts = ::VariantTimeToSystemTime(date, &api);
  const bool converts = OleDateToSystemTime(date, &portable);
  const SYSTEMTIME got = ToApi(portable);
  // Rounded up to midnight, the API keeps the weekday of the day before.
  const bool weekdayKept = IsMidnight(api) && (api.wDayOfWeek + 1) % 7 == portable.dayOfWeek;
  bool same = apiConverts == converts && SameFields(api, portable) &&
              (api.wDayOfWeek == portable.dayOfWeek || weekdayKept);
  if (!same && apiConverts && !converts) {
    same = std::isnan(date) || api.wYear == 10000;
  } else if (!same && apiConverts && converts) {
    // Up from 30 November.
    same = portable.month == 12 && portable.day == 1 && IsMidnight(got) &&
           api.wYear == portable.year + 1 && api.wMonth == 1 && api.wDay == 1 && IsMidnight(api);
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << Text(date) << ": API " << apiConverts << " " << Text(api)
                                     << ", portable " << converts << " " << Text(got);
}

double ApiDate(const SystemTime& fields) {
  SYSTEMTIME input = ToApi(fields);
  double date = kUntouched;
  ::SystemTimeToVariantTime(&input, &date);
  return date;
}

TEST(DateValueWin32Test, FieldsConvertAsTheApiConvertsThem) {
  const SystemTime cases[] = {
      Fields(1899, 12, 30),
      Fields(1900, 1, 1),
      Fields(2023, 1, 1, 12),
      Fields(2023, 1, 1, 23, 59, 59),
      Fields(2023, 1, 1, 12, 0, 0, 999),
      Fields(1899, 12, 29, 6),
      Fields(1899, 12, 29, 18),
      Fields(1899, 12, 29, 23, 59, 59),
      Fields(1800, 1, 1, 12),
      Fields(100, 1, 1),
      Fields(100, 1, 1, 12),
      Fields(9999, 12, 31, 23, 59, 59),
      Fields(0, 1, 1),
      Fields(1, 1, 1),
      Fields(29, 1, 1),
      Fields(30, 1, 1),
      Fields(49, 1, 1),
      Fields(50, 1, 1),
      Fields(99, 1, 1),
      Fields(1900, 2, 29),
      Fields(2000, 2, 29),
      Fields(2100, 2, 29),
      Fields(2023, 2, 29),
      Fields(2023, 2, 30),
      Fields(2023, 2, 31),
      Fields(2024, 2, 30),
      Fields(2023, 4, 31),
      Fields(2024, 3, 0),
      Fields(2023, 1, 0),
      Fields(2023, 1, 1, 24),
      Fields(2023, 1, 1, 25),
      Fields(2023, 1, 1, 0, 60),
      Fields(2023, 1, 1, 0, 0, 60),
      Fields(2023, 1, 1, 0xFFFF),
      Fields(2023, 1, 1, 0, 0xFFFF),
      Fields(2023, 1, 1, 0, 0, 0xFFFF),
      Fields(2023, 1, 1, 0xFFFF, 0xFFFF, 0xFFFF),
      Fields(1899, 12, 29, 24),
      Fields(1899, 12, 29, 25),
      Fields(1899, 12, 28, 48),
      Fields(2023, 1, 1, 1000),
      Fields(2023, 12, 31, 24),
      Fields(2023, 13, 1),
      Fields(2023, 1, 32),
      Fields(10000, 1, 1),
      Fields(32768, 1, 1),
      Fields(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF),
      Fields(2023, 0, 1),
      Fields(100, 1, 0),
      Fields(9999, 12, 31, 24),
      Fields(100, 0, 1),
  };
  for (const SystemTime& fields : cases) EXPECT_TRUE(SameAsApi(fields));
}

TEST(DateValueWin32Test, DatesConvertAsTheApiConvertsThem) {
  const double cases[] = {
      0.0,
      -0.0,
      5e-324,
      -5e-324,
      1e-12,
      -1e-12,
      0.25,
      -0.25,
      -0.5,
      -1.0,
      -1.25,
      -1.75,
      1.5,
      2.5,
      45000.123456789,
      -45000.123456789,
      1.0 / 256,
      3.0 / 256,
      -1000 - 1.0 / 256,
      1000 + 1.0 / 256,
      0.5 / 86400,
      0.4999 / 86400,
      -0.5 / 86400,
      0.011579861101111111,
      0.011579861101111109,
      0.9999942,
      0.9999943,
      0.99999999,
      std::nextafter(1.0, 0.0),
      -std::nextafter(1.0, 0.0),
      -1.9999999,
      2059937.9999999932,
      -657434.0,
      -657434.5,
      -657434.99999,
      -657434.999995,
      std::nextafter(-657435.0, 0.0),
      -657435.0,
      2958465.0,
      2958465.5,
      2958465.99999,
      2958465.999994,
      2958465.999995,
      std::nextafter(2958466.0, 0.0),
      2958466.0,
      1e10,
      -1e10,
      kInfinity,
      -kInfinity,
      kNaN,
  };
  for (double date : cases) EXPECT_TRUE(SameAsApi(date));
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Each day of some years at several times of day, both ways, and the dates half a second
// (and a little less) after those times.
TEST(DateValueWin32Test, EveryDayOfSomeYears) {
  std::mt19937 random(20240229);
  const int years[] = {100,  101,  1600, 1752, 1899, 1900, 1901, 1970,
                       2000, 2023, 2024, 2038, 2100, 9998, 9999};
  const double halfSecond = 0.5 / 86400;
  for (int year : years) {
    SCOPED_TRACE(year);
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        const uint32_t second = random() % 86400;
        const uint16_t times[][3] = {
            {0, 0, 0},
            {0, 0, 1},
            {6, 0, 0},
            {12, 0, 0},
            {23, 59, 59},
            {static_cast<uint16_t>(second / 3600), static_cast<uint16_t>(second / 60 % 60),
             static_cast<uint16_t>(second % 60)}};
        for (const auto& time : times) {
          const SystemTime fields = Fields(year, month, day, time[0], time[1], time[2]);
          ASSERT_TRUE(SameAsApi(fields));
          const double date = ApiDate(fields);
          ASSERT_TRUE(SameAsApi(date));
          const double later = date < 0 ? date - halfSecond : date + halfSecond;
          ASSERT_TRUE(SameAsApi(later));
          ASSERT_TRUE(SameAsApi(std::nextafter(later, 0.0)));
          ASSERT_TRUE(SameAsApi(date < 0 ? later + 1e-11 : later - 1e-11));
        }
      }
    }
  }
}

// Seeded random fields, out-of-range ones among them: every field a little beyond its range
// on either side, time fields also negative as 16-bit values.
TEST(DateValueWin32Test, RandomFields) {
  std::mt19937 random(1899);
  const auto between = [&random](int low, int high) {
    return static_cast<uint16_t>(low + static_cast<int>(random() % (high - low + 1)));
  };
  for (int i = 0; i < 300000; ++i) {
    const uint16_t year = i % 10 == 0   ? between(0, 120)
                          : i % 10 == 1 ? between(9980, 10010)
                                        : between(100, 9999);
    SystemTime fields = Fields(year, between(0, 13), between(0, 33), between(-30, 50),
                               between(-90, 150), between(-90, 150), between(0, 1200));
    fields.dayOfWeek = between(0, 8);
    ASSERT_TRUE(SameAsApi(fields));
  }
}

// Seeded random dates: anywhere in and around the range, near half seconds, near midnight.
TEST(DateValueWin32Test, RandomDates) {
  std::mt19937_64 random(1000000007);
  const auto uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  const auto anyDay = [&random] { return static_cast<int64_t>(random() % 3615902) - 657435; };
  for (int i = 0; i < 300000; ++i) {
    ASSERT_TRUE(SameAsApi(-657436.0 + uniform() * 3615903.0));
    // Within 20 units in the last place of a half second.
    const int64_t day = anyDay();
    const double half = (static_cast<double>(random() % 86400) + 0.5) / 86400;
    double date = day < 0 ? day - half : day + half;
    const int steps = static_cast<int>(random() % 41) - 20;
    for (int step = 0; step < std::abs(steps); ++step)
      date = std::nextafter(date, steps > 0 ? kInfinity : -kInfinity);
    ASSERT_TRUE(SameAsApi(date));
    // Within a few microseconds of midnight, from either side.
    const double off = static_cast<double>(random() % 100000) * 1e-16 * (1 + random() % 1000);
    ASSERT_TRUE(SameAsApi(day < 0 ? day - (1 - off) : day + (1 - off)));
    ASSERT_TRUE(SameAsApi(day < 0 ? day - off : day + off));
  }
}

// The date of now is the API's date of the local time, milliseconds ignored.
TEST(DateValueWin32Test, NowIsTheLocalTime) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SYSTEMTIME before;
    SYSTEMTIME after;
    ::GetLocalTime(&before);
    const DateValue now = DateValue::Now();
    ::GetLocalTime(&after);
    if (before.wSecond != after.wSecond) continue;  // the clock ticked in between
    double date = kUntouched;
    ASSERT_TRUE(::SystemTimeToVariantTime(&before, &date));
    EXPECT_TRUE(now.IsValid());
    EXPECT_EQ(Text(date), Text(now.GetDate()));
    EXPECT_EQ(before.wYear, now.GetYear());
    EXPECT_EQ(before.wHour, now.GetHour());
    return;
  }
  FAIL() << "the clock kept ticking";
}

// A host may run the x87 unit at another precision (single precision after Direct3D has
// set it, extended in some runtimes): the conversions give the same results all the same.
TEST(DateValueWin32Test, ConversionsIgnoreTheFpuPrecision) {
  std::mt19937 random(4087);
  std::vector<SystemTime> fields;
  std::vector<double> dates;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t second = random() % 86400;
    fields.push_back(Fields(100 + random() % 9900, 1 + random() % 12, 1 + random() % 28,
                            second / 3600, second / 60 % 60, second % 60));
    dates.push_back(static_cast<double>(random()) / 4294967296.0 * 3615900.0 - 657434.0);
    dates.push_back(static_cast<int>(random() % 3615900) - 657434 +
                    (random() % 86400 + 0.5) / 86400);
  }
  // Bits and packed fields only: formatting them might itself depend on the precision.
  const auto convert = [&] {
    std::vector<uint64_t> out;
    for (const SystemTime& time : fields) {
      double date = kUntouched;
      SystemTimeToOleDate(time, &date);
      out.push_back(std::bit_cast<uint64_t>(date));
    }
    for (double date : dates) {
      SystemTime t{};
      OleDateToSystemTime(date, &t);
      out.push_back(((((t.year * 16ull + t.month) * 32 + t.day) * 32 + t.hour) * 64 + t.minute) *
                        64 +
                    t.second);
    }
    return out;
  };
  const std::vector<uint64_t> usual = convert();
  const unsigned saved = _controlfp(0, 0);
  for (unsigned precision : {_PC_24, _PC_53, _PC_64}) {
    SCOPED_TRACE(precision);
    _controlfp(precision, _MCW_PC);
    const std::vector<uint64_t> converted = convert();
    _controlfp(saved, _MCW_PC);
    ASSERT_EQ(usual.size(), converted.size());
    for (size_t i = 0; i < usual.size(); ++i) ASSERT_EQ(usual[i], converted[i]) << i;
  }
}

}  // namespace
