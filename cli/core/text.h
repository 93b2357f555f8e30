#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_value.h"

// Text forms shared by every printer: the default value form (%v), the
// quoted form (%q), padding by characters and Unicode trimming.
namespace text {

// `s` without Unicode white space at both ends (space, \t \n \v \f \r,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000); nothing inside changes.
std::string_view trim(std::string_view s);

// The number of characters (code points) in `s`; each byte that is not
// part of valid UTF-8 counts as one.
std::size_t runeCount(std::string_view s);

// `s` followed by spaces up to `width` characters; never cut (%-Ns).
std::string padRight(std::string_view s, std::size_t width);

// A number in its shortest form that reads back the same, with an exponent
// when the decimal exponent is below -4 or at least 6: 1e+06, 123456,
// 0.0001, 1e-05, -0; +Inf, -Inf and NaN for the values that are not finite.
std::string formatNumber(double d);

// A value in its default form (%v): text unchanged, true/false, <nil> for
// null (and for a missing member: pass nullptr), numbers as formatNumber,
// objects as map[k:v ...] with keys in ascending byte order, arrays as
// [a b].
std::string formatValue(const json::Value* v);

// `s` double-quoted with backslash escapes (%q): \" \\ \a \b \f \n \r \t \v,
// \xNN for control characters and for bytes that are not valid UTF-8,
// \uNNNN or \UNNNNNNNN for other characters that do not print; printable
// characters, non-ASCII included, as they are.
std::string quote(std::string_view s);

}  // namespace text
