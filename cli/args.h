#pragma once

#include <string>
#include <string_view>
#include <vector>

// The words joined with single spaces.
std::string joinWords(const std::vector<std::string>& words);

// The ASCII digits of `s`, in order; every other byte dropped.
std::string digitsOnly(std::string_view s);

// "+" and the digits of `s`, with "91" put before exactly ten digits; empty
// when `s` has no digit.
std::string normPhone(std::string_view s);
