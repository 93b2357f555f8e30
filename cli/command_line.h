#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

// The command line split into flags and ordinary words before any handler
// runs, so that a mistyped flag is caught instead of being sent on as text.
// A word "--" ends the flags: every word after it is an ordinary word.

// How a flag is written: a switch alone ("--new"), a valued flag with its
// value in the next word or after "=" ("--phone 98…", "--phone=98…").
enum class FlagKind { Switch, Valued };

// One flag a command knows, named with its dashes.
struct FlagSpec {
  std::string_view name;
  FlagKind kind = FlagKind::Switch;
};

// The flags every command knows besides its own: --json, --help and -h.
inline constexpr FlagSpec kCommonFlags[] = {
    {"--json", FlagKind::Switch}, {"--help", FlagKind::Switch}, {"-h", FlagKind::Switch}};

// The flags given to a command, in the order given.
class Flags {
 public:
  // Records `name` (with its value, for a valued flag).
  void add(std::string_view name, std::string value = {});

  // True when `name` was given at least once.
  bool has(std::string_view name) const;

  // The value the first `name` was given; empty when absent, given without
  // a value or given empty.
  std::string value(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> given_;
};

// The arguments after the program name with every "--json" before the
// first "--" taken out (it may stand anywhere, even before the command
// word), and whether one was.
struct Arguments {
  std::vector<std::string> words;
  bool json = false;
};
Arguments scanArguments(std::span<const std::string_view> args);

// True when a word before the first "--" is exactly "--help" or "-h": the
// command is then only described, never run.
bool asksForHelp(const std::vector<std::string>& words);

// A command's words split into its flags and its ordinary words.
struct SplitWords {
  Flags flags;
  std::vector<std::string> words;
  // "unknown flag --nwe for chat (did you mean --new?)" when a word that
  // starts with "--" is no flag of the command; nothing else is then set.
  Error error;
};

// The flag that `word`, as typed after a command with the flags `known`,
// most likely meant: the closest long flag to an unknown name ("--jsn"
// means "--json"), or the switch itself when a switch was given a value
// ("--new=1"). None when `word` is a flag as the command takes it, or
// close to none.
std::optional<std::string_view> meantFlag(std::string_view word, std::span<const FlagSpec> known);

// Splits `words`, those after command word `command`, by the command's own
// flags `known` and the common ones. A valued flag takes the next word
// whatever it is, unless that is "--" or there is none (then its value is
// empty). Single-dash words other than "-h" are ordinary words.
SplitWords splitFlags(const std::vector<std::string>& words, std::span<const FlagSpec> known,
                      std::string_view command);
