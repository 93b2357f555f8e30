#include "state/wall_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WallTimeTest, FormatsWithTrimmedFractionAndOffset) {
  struct {
    WallTime t;
    std::string text;
  } cases[] = {
      {{1741924613, 589790000, 5 * 3600 + 30 * 60}, "2025-03-14T09:26:53.58979+05:30"},
      {{1741924613, 0, 0}, "2025-03-14T03:56:53Z"},
      {{1741924613, 1, 0}, "2025-03-14T03:56:53.000000001Z"},
      {{1741924613, 500000000, -7 * 3600}, "2025-03-13T20:56:53.5-07:00"},
      {{1741924613, 0, -(9 * 3600 + 30 * 60)}, "2025-03-13T18:26:53-09:30"},
      {{-1, 999999999, 0}, "1969-12-31T23:59:59.999999999Z"},
      {{1709208000, 0, 0}, "2024-02-29T12:00:00Z"},
      {{253402300799, 0, 0}, "9999-12-31T23:59:59Z"},
      {WallTime{}, "0001-01-01T00:00:00Z"},
      {{1704114245, 0, 14 * 3600}, "2024-01-02T03:04:05+14:00"},
      {{1704143945, 0, 5 * 3600 + 45 * 60}, "2024-01-02T03:04:05+05:45"},
      {{-30641662555, 0, 0}, "0999-01-02T03:04:05Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRFC3339(c.t), c.text);
}

TEST(WallTimeTest, ParsesWhatItFormats) {
  const char* texts[] = {"2025-03-14T09:26:53.58979+05:30", "2025-03-13T20:56:53.5-07:00",
                         "1969-12-31T23:59:59.999999999Z", "2024-02-29T12:00:00Z",
                         "0001-01-01T00:00:00Z"};
  for (const char* text : texts) {
    WallTime t;
    ASSERT_TRUE(parseRFC3339(text, t)) << text;
    EXPECT_EQ(formatRFC3339(t), text);
  }
}

TEST(WallTimeTest, ParsesToTheSameMoment) {
  WallTime a, b, c;
  ASSERT_TRUE(parseRFC3339("2025-03-14T09:26:53.58979+05:30", a));
  ASSERT_TRUE(parseRFC3339("2025-03-14T03:56:53.589790000Z", b));
  // Digits past the ninth are dropped, not rounded.
  ASSERT_TRUE(parseRFC3339("2025-03-13T23:56:53.5897900009-04:00", c));
  for (const WallTime& t : {a, b, c}) {
    EXPECT_EQ(t.seconds, 1741924613);
    EXPECT_EQ(t.nanos, 589790000);
  }
  EXPECT_EQ(a.offset, 19800);
  EXPECT_TRUE(isZero(WallTime{}));
  WallTime zero;
  ASSERT_TRUE(parseRFC3339("0001-01-01T05:30:00+05:30", zero));
  EXPECT_TRUE(isZero(zero));
}

TEST(WallTimeTest, RefusesWhatIsNotRfc3339) {
  const char* texts[] = {
      "",
      "2025-03-14",
      "2025-03-14T09:26:53",          // no zone
      "2025-03-14 09:26:53Z",         // space for T
      "2025-03-14t09:26:53Z",         // lower-case t
      "2025-03-14T09:26:53z",         // lower-case z
      "2025-03-14T09:26:53.Z",        // point without digits
      "2025-03-14T09:26:53+0530",     // offset without colon
      "2025-03-14T09:26:53+24:00",    // offset hours out of range
      "2025-03-14T09:26:53+05:60",    // offset minutes out of range
      "2025-03-14T24:00:00Z",         // hour out of range
      "2025-03-14T09:60:00Z",         // minute out of range
      "2025-03-14T09:26:60Z",         // leap second
      "2025-02-29T09:26:53Z",         // not a leap year
      "1900-02-29T09:26:53Z",         // not a leap year either
      "2025-13-01T00:00:00Z",         // month out of range
      "2025-04-31T00:00:00Z",         // day out of range
      "2025-03-14T09:26:53Z ",        // trailing space
      "+2025-03-14T09:26:53Z",        // sign on the year
      "2025-03-14T09:26:5aZ",         // not a digit
      "2025-03-14T09:26:53.5+05:30x"  // trailing text
  };
  for (const char* text : texts) {
    WallTime t{42, 7, 60};
    EXPECT_FALSE(parseRFC3339(text, t)) << text;
    EXPECT_EQ(t.seconds, 42) << text;
  }
}

TEST(WallTimeTest, WithinSecondsCountsToTheNanosecond) {
  const WallTime from{1000, 999999999, 0};
  struct {
    WallTime to;
    bool within;
  } cases[] = {
      {{1000 + 1800, 999999999, 0}, true},     // exactly the limit
      {{1000 + 1801, 0, 0}, false},            // one nanosecond over
      {{1000 + 1800, 999999998, 3600}, true},  // the offset does not count
      {{1000 + 1799, 0, 0}, true},
      {{10, 0, 0}, true},  // before `from`
      {WallTime{}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withinSeconds(from, c.to, 1800), c.within) << formatRFC3339(c.to);
  }
  EXPECT_FALSE(withinSeconds(WallTime{}, localNow(), 1800));
}

}  // namespace
