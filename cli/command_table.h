#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "command_line.h"
#include "invocation.h"

// The command table: every command word, the handler it runs, the flags it
// knows besides the common ones, and its usage line. This is the one place
// that says which flags a command takes.
// What the words after a command word are. Flags are split from the
// ordinary words before the handler runs, except for a command word.
enum class Words {
  FlagsOnly,     // the command's flags; ordinary words are ignored, and named
  FlagsAndText,  // flags and ordinary words that the handler uses (or names itself)
  CommandWord,   // one command word, dashed ones included ("help --version"): passed as given
};

struct Command {
  std::array<std::string_view, 3> words;  // the word and its aliases; unused places empty
  Handler run;
  std::span<const FlagSpec> flags;
  std::string_view synopsis;  // what follows "vumo <word>" in the usage line
  Words takes = Words::FlagsOnly;
};

// The command that `word` names, compared byte for byte; none when unknown.
const Command* findCommand(std::string_view word);

// The command word or alias that an unknown `word` most likely meant.
std::optional<std::string_view> meantCommand(std::string_view word);

// Why a command named as `word` ignores ordinary words: "whoami takes no
// words", "login takes only flags", "help takes one command word".
std::string ignoredWordsReason(const Command& command, std::string_view word);

// "usage: vumo <word> <synopsis>" for the command as it was named.
std::string usageLine(const Command& command, std::string_view word);
