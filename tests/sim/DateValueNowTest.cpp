// The date value of now, from the simulated clock.
#include <gtest/gtest.h>

#include "common/DateValue.h"
#include "tests/support/sim/SimFixture.h"

using corvalelib::DateValue;
using platform::SystemTime;

namespace {

class DateValueNowTest : public SimTest {};

TEST_F(DateValueNowTest, IsTheLocalTimeWithoutItsMilliseconds) {
  // 999 ms must not round the last second of a leap day into March.
  sim::SetLocalTime(SystemTime{2024, 2, 4, 29, 23, 59, 59, 999});
  const DateValue now = DateValue::Now();
  EXPECT_TRUE(now.IsValid());
  EXPECT_EQ(DateValue::FromFields(2024, 2, 29, 23, 59, 59).GetDate(), now.GetDate());
  EXPECT_EQ(29, now.GetDay());
  EXPECT_EQ(23, now.GetHour());
  EXPECT_EQ(60, now.GetDayOfYear());
}

TEST_F(DateValueNowTest, ALocalTimeThatIsNoDateIsInvalid) {
  // The virtual clock carries impossible fields (month 13, 29 February 2023, hour 24) into
  // a real date, as a clock does; a year past the range stays past it.
  const SystemTime cases[] = {
      {10000, 1, 0, 1, 0, 0, 0, 0},
      {12000, 6, 0, 15, 12, 0, 0, 0},
  };
  for (const SystemTime& time : cases) {
    SCOPED_TRACE(std::to_string(time.year) + "-" + std::to_string(time.month) + "-" +
                 std::to_string(time.day) + " " + std::to_string(time.hour));
    sim::SetLocalTime(time);
    const DateValue now = DateValue::Now();
    EXPECT_FALSE(now.IsValid());
    EXPECT_EQ(-1, now.GetYear());
    EXPECT_FALSE(now.IsSameDay(DateValue::Now()));
  }
}

}  // namespace
