#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "error.h"

// How a data command shows its result: formatted for people, or the
// service's reply re-indented (--json) for scripts and agents.
enum class Output { Text, Json };

// What a command handler is given: the ordinary words after the command
// word, the flags among them, and the output form chosen with --json.
struct Invocation {
  std::vector<std::string> words;
  Flags flags;
  Output output = Output::Text;
};

// Runs one command; every command word maps to one of these.
using Handler = Error (*)(const Invocation&);
