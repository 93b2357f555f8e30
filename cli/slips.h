#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "command_table.h"

// What the command line says about a slip, beyond the error itself: where
// a flag belongs, what a stray word may have meant, which words a command
// will not use.

// The command line rewritten with the flags typed before the command word
// moved after it ("vumo --new chat hi" is "vumo chat --new hi"), a flag
// the command does not know replaced by the one it most likely meant; none
// when the first word is no flag or no command word follows.
std::optional<std::string> withFlagsAfterCommand(const Arguments& args);

// `vumo: to send a device command: vumo do "fan off"` for an unknown first
// word that may start a device command; none when a word is written as a
// flag or nothing but white space was given.
std::optional<std::string> deviceCommandHint(const std::vector<std::string>& words);

// `vumo: no command "devcies" (did you mean "devices"?)` for a help topic
// that names no command; none for one that does.
std::optional<std::string> unknownTopicNote(std::string_view topic);

// Names on standard error, before `command` (named as `word`) runs, the
// ordinary `words` it will not use, and for help a topic that names no
// command.
void noteUnusedWords(const Command& command, std::string_view word,
                     const std::vector<std::string>& words);
