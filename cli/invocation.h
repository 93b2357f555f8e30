#pragma once

#include <string>
#include <vector>

#include "error.h"

// How a data command shows its result: formatted for people, or the
// service's reply re-indented (--json) for scripts and agents.
enum class Output { Text, Json };

// What a command handler is given: the words after the command word and the
// output form chosen with --json.
struct Invocation {
  std::vector<std::string> words;
  Output output = Output::Text;
};

// Runs one command; every command word maps to one of these.
using Handler = Error (*)(const Invocation&);
