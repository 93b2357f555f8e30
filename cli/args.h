#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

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

// The longest answer a prompt takes, line end not counted.
inline constexpr std::size_t kPromptLineLimit = 4096;

// Writes `label` to standard error and reads the next line of standard
// input into `answer`, trimmed; empty at the end of the input. A line longer
// than kPromptLineLimit fails with "<command>: input line too long".
Error prompt(std::string_view label, std::string_view command, std::string& answer);
