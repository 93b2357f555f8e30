#pragma once

#include <string>
#include <string_view>
#include <vector>

// The value of flag `name` ("--phone") among `words`: the word after an exact
// "--phone", or the rest of a "--phone=..." word; the first match decides.
// Empty when absent, valueless or given empty.
std::string flagValue(const std::vector<std::string>& words, std::string_view name);

// The words joined with single spaces.
std::string joinWords(const std::vector<std::string>& words);

// True when some word is exactly `name` (a switch such as "--no-prompt").
bool hasSwitch(const std::vector<std::string>& words, std::string_view name);

// The ASCII digits of `s`, in order; every other byte dropped.
std::string digitsOnly(std::string_view s);

// "+" and the digits of `s`, with "91" put before exactly ten digits; empty
// when `s` has no digit.
std::string normPhone(std::string_view s);
