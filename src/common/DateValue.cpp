#include "common/DateValue.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "platform/Clock.h"

namespace corvalelib {

namespace {

// Both conversions are computed in integers, the double operations of the Windows conversion
// reproduced bit for bit. x87 arithmetic in the 32-bit DLL rounds with whatever precision the
// host process has set (Direct3D, for one, sets single precision), so doubles would give
// other dates there than in the native build.

constexpr int64_t kSecondsPerDay = 86400;
// Day numbers (days since 1899-12-30) of 100-01-01 and 9999-12-31.
constexpr int64_t kFirstDay = -657434;
constexpr int64_t kLastDay = 2958465;
constexpr int kSignificandBits = 53;
constexpr uint64_t kHiddenBit = uint64_t{1} << 52;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0); }

// Days since 1899-12-30 of a date of the proleptic Gregorian calendar (month 1..12; the day
// may lie outside the month).
int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
  // Counted in years that begin on 1 March, so that the leap day ends the year.
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 0000-03-01 is day -693899.
  return era * 146097 + dayOfEra - 693899;
}

void CalendarDate(int64_t dayNumber, platform::SystemTime* time) {
  const int64_t days = dayNumber + 693899;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  time->year = static_cast<uint16_t>(yearOfEra + era * 400 + (month <= 2));
  time->month = static_cast<uint16_t>(month);
  time->day = static_cast<uint16_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  // 1899-12-30 was a Saturday.
  time->dayOfWeek = static_cast<uint16_t>(dayNumber - FloorDiv(dayNumber + 6, 7) * 7 + 6);
}

int BitLength(uint64_t value) { return 64 - std::countl_zero(value); }

// A non-negative binary number, significand * 2^exponent.
struct Binary {
  uint64_t significand;
  int exponent;
};

// Rounds to the 53 significant bits of a double, to nearest with ties to even, as an IEEE
// double operation rounds its exact result.
Binary RoundToDouble(Binary exact) {
  const int excess = BitLength(exact.significand) - kSignificandBits;
  if (excess <= 0) return exact;
  const uint64_t kept = exact.significand >> excess;
  const uint64_t rest = exact.significand & ((uint64_t{1} << excess) - 1);
  const uint64_t half = uint64_t{1} << (excess - 1);
  const bool up = rest > half || (rest == half && (kept & 1) != 0);
  return {kept + up, exact.exponent + excess};
}

// a + b as a double addition gives it; both at most 53 significant bits.
Binary Add(Binary a, Binary b) {
  if (a.significand == 0) return b;
  if (b.significand == 0) return a;
  // Both significands left-aligned at bit 61, which leaves room for the carry.
  const int shiftA = 61 - (BitLength(a.significand) - 1);
  const int shiftB = 61 - (BitLength(b.significand) - 1);
  Binary large{a.significand << shiftA, a.exponent - shiftA};
  Binary small{b.significand << shiftB, b.exponent - shiftB};
  if (small.exponent > large.exponent) std::swap(large, small);
  const int distance = large.exponent - small.exponent;
  // What is shifted out only matters as a sticky bit below the rounding position.
  uint64_t aligned = small.significand != 0;
  if (distance < 62) {
    const uint64_t lost = small.significand & ((uint64_t{1} << distance) - 1);
    aligned = (small.significand >> distance) | (lost != 0);
  }
  return RoundToDouble({large.significand + aligned, large.exponent});
}

// a * factor as a double multiplication gives it; factor below 2^10.
Binary Multiply(Binary a, uint64_t factor) {
  return RoundToDouble({a.significand * factor, a.exponent});
}

// The integer part of a, leaving the fraction in a (exact, as t - (int)t is).
uint64_t TakeIntegerPart(Binary* a) {
  if (a->exponent >= 0) {
    const uint64_t whole = a->significand << a->exponent;
    a->significand = 0;
    return whole;
  }
  const int shift = -a->exponent;
  if (shift >= 64) return 0;
  const uint64_t whole = a->significand >> shift;
  a->significand -= whole << shift;
  return whole;
}

bool AboveHalf(Binary a) {
  // a > 2^-1 <=> significand > 2^(-1 - exponent).
  const int bit = -1 - a.exponent;
  if (bit < 0) return a.significand != 0;
  return bit < 64 && a.significand > (uint64_t{1} << bit);
}

Binary FromPositiveDouble(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  const uint64_t fraction = bits & (kHiddenBit - 1);
  if (biased == 0) return {fraction, -1074};
  return {fraction | kHiddenBit, biased - 1075};
}

// Windows adds this much to the fraction of a day before it cuts the time into hours,
// minutes and seconds: a time less than 1e-11 day short of a half second rounds up.
constexpr double kFractionBias = 0.00000000001;

// The seconds of the day (0 to 86400) that the fraction rounds to.
int64_t RoundedSecondsOfDay(Binary fraction) {
  Binary time = Add(fraction, FromPositiveDouble(kFractionBias));
  // Within the bias of the next midnight, which the cut below would round up to anyway.
  if (TakeIntegerPart(&time) != 0) return kSecondsPerDay;
  time = Multiply(time, 24);
  const int64_t hours = static_cast<int64_t>(TakeIntegerPart(&time));
  time = Multiply(time, 60);
  const int64_t minutes = static_cast<int64_t>(TakeIntegerPart(&time));
  time = Multiply(time, 60);
  const int64_t seconds = static_cast<int64_t>(TakeIntegerPart(&time));
  return hours * 3600 + minutes * 60 + seconds + (AboveHalf(time) ? 1 : 0);
}

// The double nearest to numerator / 86400. Never a tie: the quotient either ends within 53
// bits or has an infinite binary expansion (86400 = 2^7 * 675).
double SecondsToDays(int64_t numerator) {
  if (numerator == 0) return 0.0;
  const bool negative = numerator < 0;
  const uint64_t magnitude = static_cast<uint64_t>(negative ? -numerator : numerator);
  constexpr uint64_t kDivisor = kSecondsPerDay;
  uint64_t quotient = magnitude / kDivisor;
  uint64_t remainder = magnitude % kDivisor;
  int exponent = 0;
  // Long division until the quotient has its 53 bits and one more for the rounding, at most
  // 46 bits a step: the remainder is below 2^17.
  while (BitLength(quotient) < kSignificandBits + 1) {
    const int step = std::min(46, kSignificandBits + 1 - BitLength(quotient));
    remainder <<= step;
    quotient = quotient << step | remainder / kDivisor;
    remainder %= kDivisor;
    exponent -= step;
  }
  const bool roundBit = (quotient & 1) != 0;
  quotient >>= 1;
  ++exponent;
  if (roundBit && (remainder != 0 || (quotient & 1) != 0)) ++quotient;
  if (quotient == kHiddenBit << 1) {
    quotient >>= 1;
    ++exponent;
  }
  const uint64_t biased = static_cast<uint64_t>(exponent + 52 + 1023);
  const uint64_t bits = (uint64_t{negative} << 63) | (biased << 52) | (quotient & (kHiddenBit - 1));
  return std::bit_cast<double>(bits);
}

int32_t DayOfYear(const platform::SystemTime& time) {
  return static_cast<int32_t>(DayNumber(time.year, time.month, time.day) -
                              DayNumber(time.year, 1, 1) + 1);
}

}  // namespace

bool SystemTimeToOleDate(const platform::SystemTime& time, double* date) {
  if (time.year > 9999 || time.month < 1 || time.month > 12 || time.day > 31) return false;
  int64_t year = time.year;
  if (year < 50) {
    year += 2000;
  } else if (year < 100) {
    year += 1900;
  }
  const int64_t seconds = (DayNumber(year, time.month, 1) + time.day - 1) * kSecondsPerDay +
                          static_cast<int16_t>(time.hour) * int64_t{3600} +
                          static_cast<int16_t>(time.minute) * int64_t{60} +
                          static_cast<int16_t>(time.second);
  const int64_t dayNumber = FloorDiv(seconds, kSecondsPerDay);
  const int64_t secondsOfDay = seconds - dayNumber * kSecondsPerDay;
  if (dayNumber < kFirstDay || dayNumber > kLastDay) return false;
  // Before 1899-12-30 the time of day still counts forward, away from zero.
  *date =
      SecondsToDays(dayNumber * kSecondsPerDay + (dayNumber < 0 ? -secondsOfDay : secondsOfDay));
  return true;
}

bool OleDateToSystemTime(double date, platform::SystemTime* time) {
  const uint64_t bits = std::bit_cast<uint64_t>(date);
  const bool negative = (bits >> 63) != 0;
  if ((bits >> 52 & 0x7FF) == 0x7FF) return false;  // NaN or infinity
  Binary magnitude = FromPositiveDouble(std::bit_cast<double>(bits & ~(uint64_t{1} << 63)));
  // From 2^22 days on the date is far out of range, and the shift below would overflow.
  if (magnitude.exponent > 22 - kSignificandBits) return false;
  const int64_t wholeDays = static_cast<int64_t>(TakeIntegerPart(&magnitude));
  int64_t dayNumber = negative ? -wholeDays : wholeDays;
  if (dayNumber < kFirstDay || dayNumber > kLastDay) return false;
  int64_t secondsOfDay = RoundedSecondsOfDay(magnitude);
  if (secondsOfDay == kSecondsPerDay) {
    ++dayNumber;
    secondsOfDay = 0;
  }
  if (dayNumber > kLastDay) return false;
  CalendarDate(dayNumber, time);
  time->hour = static_cast<uint16_t>(secondsOfDay / 3600);
  time->minute = static_cast<uint16_t>(secondsOfDay / 60 % 60);
  time->second = static_cast<uint16_t>(secondsOfDay % 60);
  time->milliseconds = 0;
  return true;
}

DateValue::DateValue() : DateValue(36526.0) {}

DateValue::DateValue(double date) : DateValue(date, kValid) {}

DateValue::DateValue(double date, int32_t status) : date(date), status(status) {}

DateValue DateValue::FromFields(int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, int32_t second) {
  const int32_t fields[] = {year, month, day, hour, minute, second};
  for (int32_t field : fields) {
    if (field < 0 || field > 0xFFFF) return DateValue(0.0, kInvalid);
  }
  const auto word = [](int32_t field) { return static_cast<uint16_t>(field); };
  const platform::SystemTime time{word(year),   word(month),  0, word(day), word(hour),
                                  word(minute), word(second), 0};
  double converted;
  platform::SystemTime back;
  // The conversion normalises what it does not reject (February 30, hour 24, year 99), so
  // only a date that comes back as it went in is the date that was asked for.
  if (!SystemTimeToOleDate(time, &converted) || !OleDateToSystemTime(converted, &back) ||
      back.year != year || back.month != month || back.day != day || back.hour != hour ||
      back.minute != minute || back.second != second) {
    return DateValue(0.0, kInvalid);
  }
  return DateValue(converted, kValid);
}

DateValue DateValue::Now() {
  const platform::SystemTime now = platform::GetLocalTime();
  return FromFields(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

DateValue DateValue::FromBytes(std::span<const uint8_t, 8> bytes) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
  return DateValue(std::bit_cast<double>(bits));
}

std::array<uint8_t, 8> DateValue::GetBytes() const {
  std::array<uint8_t, 8> bytes;
  uint64_t bits = std::bit_cast<uint64_t>(date);
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
  return bytes;
}

bool DateValue::Fields(platform::SystemTime* time) const {
  return IsValid() && OleDateToSystemTime(date, time);
}

int32_t DateValue::Field(uint16_t platform::SystemTime::*field) const {
  platform::SystemTime time;
  return Fields(&time) ? time.*field : -1;
}

int32_t DateValue::GetDayOfYear() const {
  platform::SystemTime time;
  return OleDateToSystemTime(date, &time) ? DayOfYear(time) : -1;
}

// Each date is converted once; the same year and day of the year is the same calendar date.
bool DateValue::IsSameDay(const DateValue& other) const {
  platform::SystemTime mine;
  platform::SystemTime theirs;
  return Fields(&mine) && other.Fields(&theirs) && mine.year == theirs.year &&
         mine.month == theirs.month && mine.day == theirs.day;
}

}  // namespace corvalelib
