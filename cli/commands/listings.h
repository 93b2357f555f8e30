#pragma once

#include <string_view>

#include "invocation.h"

// Prints a successful reply in the form of one listing; returns its outcome.
using Printer = Error (*)(std::string_view reply);

// Fetches `path` and prints the reply re-indented with a line end (JSON
// mode, or no printer), or hands it to `printer`.
Error cmdGetPrint(std::string_view path, Output output, Printer printer);

// Writes `reply` re-indented, then `end`, as the output is produced; on a
// terminal the service's control characters are shown visibly.
void printIndented(std::string_view reply, std::string_view end);

// `vumo whoami` (`me`): prints the signed-in account's reply re-indented.
Error cmdWhoami(const Invocation& in);

// `vumo schedules`: prints the scheduled tasks.
Error cmdSchedules(const Invocation& in);

// `vumo skills`: prints the skills and whether each is connected.
Error cmdSkills(const Invocation& in);

// Prints a schedules reply one task a line ("No scheduled tasks." for none),
// or the reply re-indented without a line end when it does not decode.
// Always succeeds.
Error printSchedules(std::string_view reply);

// Prints a skills reply one skill a line with its connection state (nothing
// for none), or the reply re-indented without a line end when it does not
// decode. Always succeeds.
Error printSkills(std::string_view reply);
