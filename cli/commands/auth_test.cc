/*
 * Checks that rfc3339Seconds writes a local time in whole seconds with its tm_gmtoff offset as
 * ±hh:mm, or Z when the offset is zero, and pads years below 1000 to four digits.
 */
#include "commands/auth.h"

#include <gtest/gtest.h>

namespace {

// Takes the month from 1 and the year in full, and `offset` in seconds east of UTC; for example, 5
// * 3600 + 30 * 60 is written +05:30.
std::tm at(int year, int month, int day, int hour, int minute, int second, long offset) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_gmtoff = offset;
  return t;
}

}  // namespace

TEST(Rfc3339SecondsTest, WritesTheZoneOffsetOrZ) {
  struct Case {
    std::tm local;
    const char* want;
  } cases[] = {
      {at(2024, 5, 1, 9, 30, 0, 0), "2024-05-01T09:30:00Z"},
      {at(2024, 5, 1, 9, 30, 0, 5 * 3600 + 30 * 60), "2024-05-01T09:30:00+05:30"},
      {at(2024, 12, 31, 23, 59, 59, -(3 * 3600 + 30 * 60)), "2024-12-31T23:59:59-03:30"},
      {at(2024, 1, 2, 3, 4, 5, -10 * 3600), "2024-01-02T03:04:05-10:00"},
      {at(2024, 1, 2, 3, 4, 5, 14 * 3600), "2024-01-02T03:04:05+14:00"},
      {at(2024, 1, 2, 3, 4, 5, 5 * 3600 + 45 * 60), "2024-01-02T03:04:05+05:45"},
      {at(999, 1, 2, 3, 4, 5, 0), "0999-01-02T03:04:05Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339Seconds(c.local), c.want);
}
