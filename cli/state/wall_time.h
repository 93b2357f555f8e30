#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A moment on the wall clock together with the UTC offset it is shown in.
// The default value is the zero time (0001-01-01T00:00:00Z), which stands
// for "never" and lies before every moment the clock gives.
struct WallTime {
  std::int64_t seconds = -62'135'596'800;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;                  // 0 to 999,999,999
  std::int32_t offset = 0;                 // seconds east of UTC
};

// The current time in the local time zone.
WallTime localNow();

// True for the zero time, whatever its offset.
bool isZero(const WallTime& t);

// `t` as RFC 3339 in its own offset: seconds with up to nine fraction
// digits, trailing zeros removed, "Z" for a zero offset
// ("2025-03-14T09:26:53.58979+05:30").
std::string formatRFC3339(const WallTime& t);

// Reads RFC 3339 text with an optional fraction of any length (digits past
// the ninth are dropped); false, with `out` untouched, when it is not one.
bool parseRFC3339(std::string_view s, WallTime& out);

// True when at most `limit` seconds pass from `from` to `to`; a `to` before
// `from` is always within.
bool withinSeconds(const WallTime& from, const WallTime& to, std::int64_t limit);
