/*
 * Tests the conversion between calendar fields and OLE dates in both directions, and the DateValue
 * class on top of it. An OLE date is a double that counts days from 1899-12-30, with the time of
 * day as its fraction. Fixed tables pin the edge cases first, then a sweep over the days of years
 * 100 to 9999 and a run of random doubles check that the two directions agree. The last tests
 * cover what DateValue adds: validity, field getters, same-day comparison and the eight-byte form.
 * The calendar helpers here are written out independently, so the conversion is not checked
 * against itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "common/DateValue.h"

using corvalelib::DateValue;
using corvalelib::OleDateToSystemTime;
using corvalelib::SystemTimeToOleDate;
using platform::SystemTime;

namespace {

// Preset in an output before a call, so that a refused conversion can be shown to have left it
// alone. No table row expects this number as a result.
constexpr double kUntouched = -12345.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Seventeen significant digits tell any two doubles apart, so the date in a failure message can be
// typed back exactly.
std::string Text(double date) {
  std::ostringstream out;
  out.precision(17);
  out << date;
  return out.str();
}

// Weekday and milliseconds are left out, so a test that compares these texts has to check those
// two fields itself.
std::string Text(const SystemTime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
         " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
         std::to_string(t.second);
}

// The third member of SystemTime is the weekday, which stands between month and day, hence the 0
// there. The parameters are unsigned 16-bit, so a row that means hour -1 passes 0xFFFF.
SystemTime Fields(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                  uint16_t minute = 0, uint16_t second = 0) {
  return SystemTime{year, month, 0, day, hour, minute, second, 0};
}

// Ignores the weekday, because Fields() sets it to 0 while a conversion back computes the real
// one.
bool SameFields(const SystemTime& a, const SystemTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table without a check.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

TEST(DateValueTest, FieldsToDate) {
  struct Case {
    const char* name;
    SystemTime fields;
    bool converts;
    double date;
  };
  // Neither field may influence the date: 999 ms must not round up to the next second, and 7 is
  // not even a weekday, as those run from 0 to 6.
  SystemTime withMilliseconds = Fields(2023, 1, 1, 12);
  withMilliseconds.milliseconds = 999;
  withMilliseconds.dayOfWeek = 7;
  // Before the origin the time of day is subtracted from the day number: 1899-12-29 is day -1, so
  // 06:00 gives -1.25 and 18:00 gives -1.75. Overflowing times are added to the moment, not to the
  // double: 25 hours after 1899-12-29 00:00 is 01:00 on day 0, or 1/24. An hour of 0xFFFF counts
  // as -1, so 44927 becomes 44927 - 1/24. Years 0 to 49 mean 2000 to 2049, and 50 to 99 mean 1950
  // to 1999.
  const Case cases[] = {
      {"origin", Fields(1899, 12, 30), true, 0.0},
      {"1900-01-01", Fields(1900, 1, 1), true, 2.0},
      {"noon", Fields(2023, 1, 1, 12), true, 44927.5},
      {"last second of a day", Fields(2023, 1, 1, 23, 59, 59), true, 44927.999988425923},
      {"milliseconds and weekday ignored", withMilliseconds, true, 44927.5},
      {"day before the origin, 06:00", Fields(1899, 12, 29, 6), true, -1.25},
      {"day before the origin, 18:00", Fields(1899, 12, 29, 18), true, -1.75},
      {"last second before the origin", Fields(1899, 12, 29, 23, 59, 59), true, -1.999988425925926},
      {"first day", Fields(100, 1, 1), true, -657434.0},
      {"noon of the first day", Fields(100, 1, 1, 12), true, -657434.5},
      {"last second", Fields(9999, 12, 31, 23, 59, 59), true, 2958465.999988426},
      {"two-digit year 0", Fields(0, 1, 1), true, 36526.0},
      {"two-digit year 49", Fields(49, 1, 1), true, 54424.0},
      {"two-digit year 50", Fields(50, 1, 1), true, 18264.0},
      {"two-digit year 99", Fields(99, 1, 1), true, 36161.0},
      {"1900 is no leap year", Fields(1900, 2, 29), true, 61.0},
      {"February 30 runs into March", Fields(2023, 2, 30), true, 44987.0},
      {"April 31", Fields(2023, 4, 31), true, 45047.0},
      {"day 0 is the last of the month before", Fields(2024, 3, 0), true, 45351.0},
      {"day 0 of January", Fields(2023, 1, 0), true, 44926.0},
      {"hour 24", Fields(2023, 1, 1, 24), true, 44928.0},
      {"minute 60", Fields(2023, 1, 1, 0, 60), true, 44927.041666666664},
      {"second 60", Fields(2023, 1, 1, 0, 0, 60), true, 44927.000694444447},
      {"hours are signed", Fields(2023, 1, 1, 0xFFFF), true, 44926.958333333336},
      {"seconds are signed", Fields(2023, 1, 1, 0, 0, 0xFFFF), true, 44926.999988425923},
      {"hours added before the origin", Fields(1899, 12, 29, 25), true, 0.041666666666666664},
      {"1000 hours", Fields(2023, 1, 1, 1000), true, 44968.666666666664},
      {"a year of hours", Fields(2023, 1, 1, 8760), true, 45292.0},
      {"month 13", Fields(2023, 13, 1), false, 0},
      {"month 0", Fields(2023, 0, 1), false, 0},
      {"day 32", Fields(2023, 1, 32), false, 0},
      {"year 10000", Fields(10000, 1, 1), false, 0},
      {"before the first day", Fields(100, 1, 0), false, 0},
      {"after the last second", Fields(9999, 12, 31, 24), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double date = kUntouched;
    ASSERT_EQ(c.converts, SystemTimeToOleDate(c.fields, &date));
    // Bit for bit: the date goes into the registry as its eight bytes.
    EXPECT_EQ(std::bit_cast<uint64_t>(c.converts ? c.date : kUntouched),
              std::bit_cast<uint64_t>(date))
        << date;
  }
}

TEST(DateValueTest, DateToFields) {
  struct Case {
    const char* name;
    double date;
    bool converts;
    SystemTime fields;
    uint16_t dayOfWeek;
  };
  // Times round to the nearest second. 1/256 of a day is 337.5 seconds, which becomes 00:05:38.
  // The fraction counts forward for negative dates as well, so -1.9999999 is just before the
  // midnight that ends day -1 and rounds into day 0. The 1e-11 day in the names is under a
  // microsecond of slack: it lifts a value a hair below a half second over it, but a sum of
  // exactly one half stays down.
  const Case cases[] = {
      {"origin", 0.0, true, Fields(1899, 12, 30), 6},
      {"negative zero", -0.0, true, Fields(1899, 12, 30), 6},
      {"smallest double", 5e-324, true, Fields(1899, 12, 30), 6},
      {"just below the origin", -1e-12, true, Fields(1899, 12, 30), 6},
      {"6:00", 0.25, true, Fields(1899, 12, 30, 6), 6},
      {"fraction of a negative date counts forward", -1.25, true, Fields(1899, 12, 29, 6), 5},
      {"18:00 before the origin", -1.75, true, Fields(1899, 12, 29, 18), 5},
      {"between -1 and 0 is the origin's day", -0.25, true, Fields(1899, 12, 30, 6), 6},
      {"1900-01-01 noon", 2.5, true, Fields(1900, 1, 1, 12), 1},
      {"seconds", 45000.123456789, true, Fields(2023, 3, 15, 2, 57, 47), 3},
      {"before 1900", -45000.123456789, true, Fields(1776, 10, 15, 2, 57, 47), 2},
      {"a half second rounds up", 1.0 / 256, true, Fields(1899, 12, 30, 0, 5, 38), 6},
      {"a half second before the origin", -1000 - 1.0 / 256, true, Fields(1897, 4, 4, 0, 5, 38), 0},
      {"1e-11 day below a half second rounds up", 0.011579861101111111, true,
       Fields(1899, 12, 30, 0, 16, 41), 6},
      {"further below rounds down", 0.011579861101111109, true, Fields(1899, 12, 30, 0, 16, 40), 6},
      {"exactly half a second with the 1e-11 day stays", 5.7870270370370369e-06, true,
       Fields(1899, 12, 30), 6},
      {"last half second rounds to the next day", 0.9999943, true, Fields(1899, 12, 31), 0},
      {"just before it", 0.9999942, true, Fields(1899, 12, 30, 23, 59, 59), 6},
      {"next day from before the origin", -1.9999999, true, Fields(1899, 12, 30), 6},
      {"rounding up from November 30", 2059937.9999999932, true, Fields(7539, 12, 1), 5},
      {"first day", -657434.0, true, Fields(100, 1, 1), 5},
      {"rounds into the second day", -657434.999995, true, Fields(100, 1, 2), 6},
      {"last day", 2958465.5, true, Fields(9999, 12, 31, 12), 5},
      {"last second", 2958465.99999, true, Fields(9999, 12, 31, 23, 59, 59), 5},
      {"would round into year 10000", 2958465.999995, false, {}, 0},
      {"after the last day", 2958466.0, false, {}, 0},
      {"before the first day", -657435.0, false, {}, 0},
      {"far out", 1e10, false, {}, 0},
      {"far out negative", -1e300, false, {}, 0},
      {"NaN", kNaN, false, {}, 0},
      {"infinity", kInfinity, false, {}, 0},
      {"negative infinity", -kInfinity, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each field starts with a different value, so a refused conversion that writes even one of
    // them is noticed, and a successful one has to overwrite them all.
    SystemTime fields{1, 2, 3, 4, 5, 6, 7, 8};
    const SystemTime untouched = fields;
    ASSERT_EQ(c.converts, OleDateToSystemTime(c.date, &fields));
    // For a refused row the expectation is the copy taken before the call, so the empty fields and
    // weekday 0 in the table are not used.
    const SystemTime& want = c.converts ? c.fields : untouched;
    EXPECT_EQ(Text(want), Text(fields));
    EXPECT_EQ(c.converts ? c.dayOfWeek : untouched.dayOfWeek, fields.dayOfWeek);
    EXPECT_EQ(want.milliseconds, fields.milliseconds);
  }
}

// Every day of the range, each at another time of day: the date falls on its day number,
// converts back to the same fields, and the weekdays follow one another.
TEST(DateValueTest, EveryDayConvertsBackToItsFields) {
  // The day number of 100-01-01. It is counted up beside the calendar loops and never derived from
  // the code under test.
  int64_t dayNumber = -657434;
  uint16_t dayOfWeek = 5;  // 100-01-01 was a Friday
  // Lets the first date pass the check that dates strictly increase.
  double previous = -kInfinity;
  for (int year = 100; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day, ++dayNumber) {
        // The remainder of a negative number is negative in C++, so 86400 is added and the
        // remainder taken again. Day -1 gives -7919, then 78481, which is 21:48:01. As 7919 and
        // 86400 have no common factor, any 86400 days in a row go through each second of the day
        // once.
        const int secondOfDay = static_cast<int>((dayNumber * 7919) % 86400 + 86400) % 86400;
        const SystemTime fields =
            Fields(year, month, day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
        double date = kUntouched;
        SystemTime back{};
        // One check per day keeps the sweep of 3.6 million days quick under the sanitizers.
        bool good = SystemTimeToOleDate(fields, &date);
        // Truncation toward zero yields the day number on both sides of the origin, because the
        // fraction always points away from zero: -1.25 belongs to day -1. Rounding down would give
        // -2.
        const double whole = std::trunc(date);
        // Near the last day neighbouring doubles lie about 0.00004 seconds apart, so the time
        // can't be met exactly and 0.0001 seconds are allowed.
        good = good && whole == dayNumber && previous < date &&
               std::fabs(std::fabs(date - whole) * 86400 - secondOfDay) < 1e-4;
        good = good && OleDateToSystemTime(date, &back) && SameFields(fields, back) &&
               back.dayOfWeek == dayOfWeek;
        // FAIL leaves the test, so the first bad day is reported and not millions after it.
        if (!good) {
          FAIL() << Text(fields) << " (day " << dayNumber << ", weekday " << dayOfWeek << ") gave "
                 << Text(date) << ", back " << Text(back) << " weekday " << back.dayOfWeek;
        }
        previous = date;
        dayOfWeek = (dayOfWeek + 1) % 7;
      }
    }
  }
  // One past 9999-12-31, as the counter steps on after the last day. A wrong month length or leap
  // year in the helpers would show here.
  EXPECT_EQ(2958466, dayNumber);
}

// The moment an OLE date stands for, in days from 1899-12-30 00:00.
double Moment(double date) {
  // Example: -1.25 is day -1 plus a quarter, so -0.75. Plain doubles can't be subtracted across
  // midnights before the origin: -1.99999 and 0.0 differ by almost 2 but are less than a second
  // apart.
  const double whole = std::trunc(date);
  return whole + std::fabs(date - whole);
}

// Any eight bytes, and any date of the range: a date that converts gives fields in their
// ranges, and those fields give back the date to within the half second it was rounded by.
TEST(DateValueTest, AnyDateConvertsToFieldsThatGiveItBack) {
  // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
  std::mt19937_64 random(36526);
  for (int i = 0; i < 200000; ++i) {
    // Even rounds take 64 random bits as a double, which brings in NaNs, infinities and extreme
    // sizes. Odd rounds scale 53 bits to a fraction below 1 and spread it from -657435 up to
    // 2958467, a little past both ends of the range.
    const double date = i % 2 == 0
                            ? std::bit_cast<double>(random())
                            : static_cast<double>(random() >> 11) * 0x1p-53 * 3615902.0 - 657435.0;
    SystemTime fields{};
    if (!OleDateToSystemTime(date, &fields)) {
      // A refusal is accepted only for these inputs. The upper bound lies 86399.48 seconds into
      // the last day, just short of the half second from which rounding would reach year 10000.
      ASSERT_TRUE(std::isnan(date) || date <= -657435.0 || date >= 2958465.999994) << Text(date);
      continue;
    }
    // The order matters: the month is checked before DaysInMonth uses it as an index.
    ASSERT_TRUE(fields.year >= 100 && fields.year <= 9999 && fields.month >= 1 &&
                fields.month <= 12 && fields.day >= 1 &&
                fields.day <= DaysInMonth(fields.year, fields.month) && fields.hour < 24 &&
                fields.minute < 60 && fields.second < 60 && fields.milliseconds == 0)
        << Text(date) << " gave " << Text(fields);
    double back = kUntouched;
    ASSERT_TRUE(SystemTimeToOleDate(fields, &back)) << Text(fields);
    // Rounding to whole seconds moves a date by half a second at most; the extra 0.0001 covers the
    // slack in rounding and the precision of the doubles.
    ASSERT_LE(std::fabs(Moment(back) - Moment(date)) * 86400, 0.5001)
        << Text(date) << " gave " << Text(fields);
  }
}

TEST(DateValueTest, DefaultDateIsTheFirstOf2000) {
  const DateValue date;
  EXPECT_TRUE(date.IsValid());
  EXPECT_EQ(36526.0, date.GetDate());
  EXPECT_EQ(2000, date.GetYear());
  EXPECT_EQ(1, date.GetMonth());
  EXPECT_EQ(1, date.GetDay());
  EXPECT_EQ(0, date.GetHour());
  EXPECT_EQ(1, date.GetDayOfYear());
}

// SystemTimeToOleDate turns 2023-02-29 into March 1 and year 99 into 1999. FromFields must call
// such results invalid, because the caller did not ask for those dates.
TEST(DateValueTest, FromFieldsIsValidOnlyForTheDateAskedFor) {
  struct Case {
    // Wider than the 16-bit members of SystemTime on purpose: 2023 + 65536 cut to 16 bits would be
    // 2023 again and look valid.
    int32_t year, month, day, hour, minute, second;
    bool valid;
    double date;
  };
  const Case cases[] = {
      {2024, 2, 29, 0, 0, 0, true, 45351.0},
      {2000, 2, 29, 0, 0, 0, true, 36585.0},
      {1899, 12, 29, 6, 0, 0, true, -1.25},
      {1899, 12, 30, 0, 0, 0, true, 0.0},
      {100, 1, 1, 0, 0, 0, true, -657434.0},
      {9999, 12, 31, 23, 59, 59, true, 2958465.999988426},
      {2023, 7, 14, 13, 45, 30, true, 45121.573263888888},
      // Normalised by the conversion, so not the date asked for.
      {2023, 2, 29, 0, 0, 0, false, 0.0},
      {1900, 2, 29, 0, 0, 0, false, 0.0},
      {2023, 4, 31, 0, 0, 0, false, 0.0},
      {2023, 3, 0, 0, 0, 0, false, 0.0},
      {2023, 1, 1, 24, 0, 0, false, 0.0},
      {2023, 1, 1, 0, 60, 0, false, 0.0},
      {2023, 1, 1, 0, 0, 60, false, 0.0},
      {99, 1, 1, 0, 0, 0, false, 0.0},
      {0, 1, 1, 0, 0, 0, false, 0.0},
      // Refused by the conversion.
      {2023, 0, 1, 0, 0, 0, false, 0.0},
      {2023, 13, 1, 0, 0, 0, false, 0.0},
      {10000, 1, 1, 0, 0, 0, false, 0.0},
      // Outside the fields' 16 bits: neither wrapped nor taken as a signed hour.
      {2023 + 65536, 1, 1, 0, 0, 0, false, 0.0},
      {2023, 1, 1, -1, 0, 0, false, 0.0},
      {2023, 1, 1, 65535, 0, 0, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute) + ":" + std::to_string(c.second));
    const DateValue date =
        DateValue::FromFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(c.valid, date.IsValid());
    // An invalid date holds 0.0, which is also the real date 1899-12-30, so the number alone does
    // not tell the two apart; IsValid does.
    EXPECT_EQ(c.date, date.GetDate());
    EXPECT_EQ(c.valid ? c.year : -1, date.GetYear());
    EXPECT_EQ(c.valid ? c.month : -1, date.GetMonth());
    EXPECT_EQ(c.valid ? c.day : -1, date.GetDay());
    EXPECT_EQ(c.valid ? c.hour : -1, date.GetHour());
  }
}

TEST(DateValueTest, FieldsOfADate) {
  struct Case {
    const char* name;
    DateValue date;
    int32_t year, month, day, hour, dayOfYear;
  };
  // March 1 is day 31 + 29 + 1 = 61 in a leap year and day 60 otherwise. 45291.9999999 lies under
  // a hundredth of a second before the end of 2023, so its fields, the day of the year included,
  // are those of 2024-01-01.
  const Case cases[] = {
      {"2024-03-01", DateValue::FromFields(2024, 3, 1, 17, 0, 0), 2024, 3, 1, 17, 61},
      {"2023-03-01", DateValue::FromFields(2023, 3, 1, 0, 0, 0), 2023, 3, 1, 0, 60},
      {"last day of a leap year", DateValue::FromFields(2024, 12, 31, 23, 59, 59), 2024, 12, 31, 23,
       366},
      {"last day of a year", DateValue::FromFields(2023, 12, 31, 0, 0, 0), 2023, 12, 31, 0, 365},
      {"before 1899-12-30", DateValue(-1.75), 1899, 12, 29, 18, 363},
      {"zero", DateValue(0.0), 1899, 12, 30, 0, 364},
      {"a fraction that rounds into the next year", DateValue(45291.9999999), 2024, 1, 1, 0, 1},
      // Without a valid status there are no fields; the day of the year still comes from
      // the date, which is 0.0 here.
      {"invalid", DateValue::FromFields(2023, 2, 29, 0, 0, 0), -1, -1, -1, -1, 364},
      {"valid but out of range", DateValue(3e6), -1, -1, -1, -1, -1},
      {"valid but NaN", DateValue(kNaN), -1, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.year, c.date.GetYear());
    EXPECT_EQ(c.month, c.date.GetMonth());
    EXPECT_EQ(c.day, c.date.GetDay());
    EXPECT_EQ(c.hour, c.date.GetHour());
    EXPECT_EQ(c.dayOfYear, c.date.GetDayOfYear());
  }
}

TEST(DateValueTest, SameDayIsTheSameYearAndDayOfTheYear) {
  // May 6 is day 127 of the leap year 2024, and May 7 is day 127 of 2023. The row with another
  // year therefore fails if only the day of the year is compared.
  const DateValue morning = DateValue::FromFields(2024, 5, 6, 0, 0, 0);
  struct Case {
    const char* name;
    DateValue a, b;
    bool same;
  };
  // Dates without fields report -1 for the year, so comparing the getters alone would make two of
  // them equal. The last three rows require that such a date matches nothing, not even one holding
  // the same 0.0.
  const Case cases[] = {
      {"same day, other time", morning, DateValue::FromFields(2024, 5, 6, 23, 59, 59), true},
      {"stored and now", DateValue::FromBytes(morning.GetBytes()),
       DateValue::FromFields(2024, 5, 6, 12, 0, 0), true},
      {"next day", morning, DateValue::FromFields(2024, 5, 7, 0, 0, 0), false},
      {"same day of another year", morning, DateValue::FromFields(2023, 5, 7, 0, 0, 0), false},
      {"invalid and the date it holds", DateValue::FromFields(2024, 2, 30, 0, 0, 0), DateValue(0.0),
       false},
      {"two invalid dates", DateValue::FromFields(2024, 2, 30, 0, 0, 0),
       DateValue::FromFields(2024, 13, 1, 0, 0, 0), false},
      {"two dates out of range", DateValue(kNaN), DateValue(1e10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asked both ways round, since the answer must not depend on which of the two dates is the
    // invalid one.
    EXPECT_EQ(c.same, c.a.IsSameDay(c.b));
    EXPECT_EQ(c.same, c.b.IsSameDay(c.a));
  }
}

TEST(DateValueTest, BytesAreTheDoubleLittleEndian) {
  const std::array<uint8_t, 8> kDefault = {0x00, 0x00, 0x00, 0x00, 0xC0, 0xD5, 0xE1, 0x40};
  EXPECT_EQ(kDefault, DateValue().GetBytes());
  const DateValue read = DateValue::FromBytes(kDefault);
  EXPECT_TRUE(read.IsValid());
  EXPECT_EQ(36526.0, read.GetDate());

  const std::array<uint8_t, 8> kMinusOneAndAQuarter = {0, 0, 0, 0, 0, 0, 0xF4, 0xBF};
  EXPECT_EQ(kMinusOneAndAQuarter, DateValue(-1.25).GetBytes());
  // Hour 6 shows that the sign survived the bytes and that the fraction still counts forward; read
  // as a plain number line, -1.25 would be 18:00.
  EXPECT_EQ(6, DateValue::FromBytes(kMinusOneAndAQuarter).GetHour());

  // Whatever a registry value holds is taken as a valid date; one that is not a date has no
  // fields.
  const std::array<uint8_t, 8> kNotADate = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const DateValue garbage = DateValue::FromBytes(kNotADate);
  EXPECT_TRUE(garbage.IsValid());
  EXPECT_EQ(-1, garbage.GetYear());
  EXPECT_EQ(-1, garbage.GetDayOfYear());
  // Compared as bytes because a NaN is not equal even to itself. Reading and writing back must not
  // alter the stored value.
  EXPECT_EQ(kNotADate, garbage.GetBytes());
}

}  // namespace
