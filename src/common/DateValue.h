// The date value: an OLE Automation date (days since 1899-12-30 00:00 local time, the fraction
// being the time of day) with its validity, and the two conversions between such a date and
// calendar fields.
//
//   const DateValue today = DateValue::Now();
//   if (!today.IsSameDay(lastReport)) ...
//   registryBytes = today.GetBytes();  // REG_QWORD: the double, little-endian
//
// A date before 1899-12-30 is negative; its integer part is the day and its fraction still
// counts forward from that day's midnight: -1.25 is 1899-12-29 06:00.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/Types.h"

namespace corvalelib {

// Calendar fields to a date, resolved to the second, as SystemTimeToVariantTime converts:
// - milliseconds and dayOfWeek are ignored;
// - a year above 9999 fails; 0 to 49 mean 2000 to 2049, 50 to 99 mean 1950 to 1999;
// - a month outside 1..12 and a day above 31 fail; day 0 is the last day of the month before,
//   a day beyond the month's length runs into the next month (February 30 is March 2 or 1);
// - hour, minute and second are read as signed 16-bit values and added to the date: hour 24
//   is midnight of the next day, 0xFFFF hours one hour before the date's midnight;
// - a result before 100-01-01 00:00:00 or after 9999-12-31 23:59:59 fails.
// On failure *date is left untouched.
bool SystemTimeToOleDate(const platform::SystemTime& time, double* date);

// A date to calendar fields, as VariantTimeToSystemTime converts: rounded to the nearest
// second (the fraction raised by 1e-11 day first, so a time less than that short of a half
// second rounds up), milliseconds 0. Fails for NaN, for infinities and for dates outside
// 100-01-01 .. 9999-12-31 23:59:59 once rounded; then *time is left untouched.
bool OleDateToSystemTime(double date, platform::SystemTime* time);

class DateValue {
 public:
  // The default date, 2000-01-01 00:00:00, valid.
  DateValue();
  // The given date, valid (as a date read back from the registry is).
  explicit DateValue(double date);

  // Valid only when the fields convert and the date converts back to the same six fields;
  // an invalid date holds 0.0.
  static DateValue FromFields(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute, int32_t second);
  // The local time of the clock, without its milliseconds, as FromFields takes it.
  static DateValue Now();
  // The eight bytes of a REG_QWORD value: the double, little-endian. Valid.
  static DateValue FromBytes(std::span<const uint8_t, 8> bytes);

  double GetDate() const { return date; }
  bool IsValid() const { return status == kValid; }
  std::array<uint8_t, 8> GetBytes() const;

  // The field of the date converted to calendar time; -1 when the date is invalid or does not
  // convert.
  int32_t GetYear() const { return Field(&platform::SystemTime::year); }
  int32_t GetMonth() const { return Field(&platform::SystemTime::month); }
  int32_t GetDay() const { return Field(&platform::SystemTime::day); }
  int32_t GetHour() const { return Field(&platform::SystemTime::hour); }
  // 1 for 1 January; -1 when the date does not convert. The status is not consulted.
  int32_t GetDayOfYear() const;
  // The same year and day of the year. A date without a year (invalid, or not convertible)
  // is on no day, so two of them never match.
  bool IsSameDay(const DateValue& other) const;

 private:
  static constexpr int32_t kValid = 0;
  static constexpr int32_t kInvalid = 1;

  DateValue(double date, int32_t status);
  // The fields of a valid, convertible date.
  bool Fields(platform::SystemTime* time) const;
  // One of those fields, -1 without them.
  int32_t Field(uint16_t platform::SystemTime::*field) const;

  double date;
  int32_t status;
};

}  // namespace corvalelib
