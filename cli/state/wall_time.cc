/*
 * Converts between WallTime and RFC 3339 text and measures spans between moments. Formatting
 * shifts the seconds by the offset, splits them into a day count and a time of day with floor
 * division, and lets std::chrono turn the day count into a civil date. Parsing checks each
 * fixed-position field, builds the day count the same way and subtracts the offset back out.
 * localNow reads the real-time clock together with the zone's current offset.
 */
#include "state/wall_time.h"

#include <chrono>
#include <ctime>

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kDay = 86'400;

// Floor division, so that moments before 1970 fall on the right day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero: -1 / 86400 alone is 0, while floorDiv(-1, 86400) is 0 - 1
  // = -1, the day before the epoch.
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

void appendDigits(std::string& out, long value, int width) {
  char buf[12];
  // Writes value zero-padded to exactly `width` digits, from the last digit back, so digits beyond
  // the width are dropped; callers use widths 2, 4 and 9, within the 12-char buffer.
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// The digits s[at, at + n) as a number within [lo, hi]; -1 otherwise.
long numberAt(std::string_view s, std::size_t at, std::size_t n, long lo, long hi) {
  long v = 0;
  // Indexes without bounds checks: callers first ensure the text is long enough (at least 20 chars
  // for the date-time, exactly 6 for an offset).
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v < lo || v > hi ? -1 : v;
}

long daysIn(long year, long month) {
  static constexpr long kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 is a leap year, 1900 is not (divisible by 100 but not 400), 2000 is.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

WallTime localNow() {
  ::tzset();  // localtime_r need not read TZ by itself
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  return WallTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec),
                  static_cast<std::int32_t>(local.tm_gmtoff)};
}

// The offset is ignored: the zero moment shown in any zone is still the zero time.
bool isZero(const WallTime& t) { return t.seconds == WallTime{}.seconds && t.nanos == 0; }

std::string formatRFC3339(const WallTime& t) {
  // For example, 1741924613 with offset 19800 gives local seconds 1741944413, whose remainder of
  // 34013 s into the day is 09:26:53.
  const std::int64_t local = t.seconds + t.offset;
  const std::int64_t day = floorDiv(local, kDay);
  const std::int64_t clock = local - day * kDay;
  // The day count since 1970 goes through std::chrono's civil calendar, which handles leap years
  // and days before 1970.
  const year_month_day date{sys_days{days{day}}};
  std::string out;
  out.reserve(35);
  // The year is always four digits, so year 999 is written 0999.
  appendDigits(out, static_cast<int>(date.year()), 4);
  out += '-';
  appendDigits(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  appendDigits(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  appendDigits(out, static_cast<long>(clock / 3600), 2);
  out += ':';
  appendDigits(out, static_cast<long>(clock / 60 % 60), 2);
  out += ':';
  appendDigits(out, static_cast<long>(clock % 60), 2);
  if (t.nanos != 0) {
    out += '.';
    // Nine digits, then trailing zeros trimmed: 589790000 becomes .58979. The loop stops at a
    // nonzero digit because nanos is not 0.
    appendDigits(out, t.nanos, 9);
    while (out.back() == '0') out.pop_back();
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    // The offset is shown in whole minutes, any leftover seconds unshown: -34200 s is 570 minutes,
    // written -09:30.
    const int minutes = (t.offset < 0 ? -t.offset : t.offset) / 60;
    out += t.offset < 0 ? '-' : '+';
    appendDigits(out, minutes / 60, 2);
    out += ':';
    appendDigits(out, minutes % 60, 2);
  }
  return out;
}

bool parseRFC3339(std::string_view s, WallTime& out) {
  if (s.size() < 20) return false;  // "2006-01-02T15:04:05" and a zone
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return false;
  const long year = numberAt(s, 0, 4, 0, 9999);
  const long month = numberAt(s, 5, 2, 1, 12);
  if (year < 0 || month < 0) return false;
  // The day's upper bound depends on the year and month, so 02-29 passes only in a leap year and
  // 04-31 never does.
  const long day = numberAt(s, 8, 2, 1, daysIn(year, month));
  const long hour = numberAt(s, 11, 2, 0, 23);
  const long minute = numberAt(s, 14, 2, 0, 59);
  // Second 60 is refused, so leap seconds are not accepted.
  const long second = numberAt(s, 17, 2, 0, 59);
  if (day < 0 || hour < 0 || minute < 0 || second < 0) return false;

  std::string_view rest = s.substr(19);
  std::int32_t nanos = 0;
  // A '.' needs at least one digit after it. The fraction then takes every digit, with scale
  // stepping 100000000, 10000000 and so on, so '.5' is 500000000. Past the ninth digit scale is 0
  // and further digits add nothing.
  if (rest.size() >= 2 && rest[0] == '.' && rest[1] >= '0' && rest[1] <= '9') {
    std::size_t n = 1;
    std::int32_t scale = 100'000'000;
    for (; n < rest.size() && rest[n] >= '0' && rest[n] <= '9'; ++n) {
      nanos += (rest[n] - '0') * scale;
      scale /= 10;
    }
    rest.remove_prefix(n);
  }
  std::int32_t offset = 0;
  // After the fraction only "Z" or a six-char ±hh:mm may remain; anything else, trailing text
  // included, fails.
  if (rest != "Z") {
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return false;
    const long oh = numberAt(rest, 1, 2, 0, 23);
    const long om = numberAt(rest, 4, 2, 0, 59);
    if (oh < 0 || om < 0) return false;
    // +05:30 gives 19800 and -04:00 gives -14400.
    offset = static_cast<std::int32_t>((oh * 60 + om) * 60 * (rest[0] == '-' ? -1 : 1));
  }
  const sys_days date{std::chrono::year{static_cast<int>(year)} / static_cast<unsigned>(month) /
                      static_cast<unsigned>(day)};
  const std::int64_t local = static_cast<std::int64_t>(date.time_since_epoch().count()) * kDay +
                             hour * 3600 + minute * 60 + second;
  // out is assigned only here, so every failure leaves it untouched. UTC seconds are local minus
  // offset: 09:26:53+05:30 maps to 03:56:53 UTC.
  out = WallTime{local - offset, nanos, offset};
  return true;
}

bool withinSeconds(const WallTime& from, const WallTime& to, std::int64_t limit) {
  std::int64_t seconds = to.seconds - from.seconds;
  std::int32_t nanos = to.nanos - from.nanos;
  // Borrow a second: from 1000.999999999 to 2800.999999998 gives 1799 s and 999999999 ns, which is
  // within 1800.
  if (nanos < 0) {
    --seconds;
    nanos += 1'000'000'000;
  }
  // At exactly `limit` seconds only a zero nanosecond remainder counts; a negative span is below
  // the limit and so is within.
  return seconds < limit || (seconds == limit && nanos == 0);
}
