#pragma once

#include <string_view>

#include "error.h"

// Prints a schedules reply one task a line ("No scheduled tasks." for none),
// or the reply re-indented without a line end when it does not decode.
// Always succeeds.
Error printSchedules(std::string_view reply);

// Prints a skills reply one skill a line with its connection state (nothing
// for none), or the reply re-indented without a line end when it does not
// decode. Always succeeds.
Error printSkills(std::string_view reply);
