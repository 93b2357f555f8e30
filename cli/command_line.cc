/*
 * Splits a command line into flags and words: scanArguments pulls out --json first, asksForHelp
 * looks for a help word, and splitFlags then sorts a command's words by its own flag list and
 * kCommonFlags, failing with a typed error on an unknown flag. meantFlag supplies that error's
 * suggestion.
 */
#include "command_line.h"

#include <algorithm>

#include "suggest.h"

namespace {

constexpr std::string_view kEndOfFlags = "--";

bool isHelpWord(std::string_view w) { return w == "--help" || w == "-h"; }

// True for a word written as a long flag: "--" and at least one more byte.
bool looksLikeFlag(std::string_view w) { return w.size() > 2 && w.starts_with("--"); }

// The command's own flags are searched before the common ones, and the first exact name wins.
const FlagSpec* findFlag(std::string_view name, std::span<const FlagSpec> known) {
  for (std::span<const FlagSpec> list : {known, std::span<const FlagSpec>(kCommonFlags)}) {
    for (const FlagSpec& f : list) {
      if (f.name == name) return &f;
    }
  }
  return nullptr;
}

Error unknownFlag(std::string_view word, std::span<const FlagSpec> known,
                  std::string_view command) {
  std::string text = "unknown flag " + std::string(word) + " for " + std::string(command);
  if (std::optional<std::string_view> meant = meantFlag(word, known)) {
    text += " (did you mean " + std::string(*meant) + "?)";
  }
  return fail(std::move(text));
}

}  // namespace

// Only the part before the first "=" is looked up, so "--new=1" finds the switch --new and returns
// it, while "--phone=1" for a valued flag yields none.
std::optional<std::string_view> meantFlag(std::string_view word, std::span<const FlagSpec> known) {
  const std::size_t equals = word.find('=');
  const std::string_view name = word.substr(0, equals);
  const FlagSpec* flag = findFlag(name, known);
  if (flag != nullptr) {
    // A switch given a value ("--new=1") is named as it stands: what it
    // meant is the switch alone.
    if (flag->kind == FlagKind::Switch && equals != std::string_view::npos) return flag->name;
    return std::nullopt;
  }
  // Only long flags are offered: "-h" is two edits from almost any short
  // word that starts with "--".
  std::vector<std::string_view> names;
  for (std::span<const FlagSpec> list : {known, std::span<const FlagSpec>(kCommonFlags)}) {
    for (const FlagSpec& f : list) {
      if (looksLikeFlag(f.name)) names.push_back(f.name);
    }
  }
  // The unknown name, without any "=value", is matched against long names only.
  return closestWord(name, names);
}

void Flags::add(std::string_view name, std::string value) {
  given_.emplace_back(std::string(name), std::move(value));
}

bool Flags::has(std::string_view name) const {
  return std::any_of(given_.begin(), given_.end(), [&](const auto& f) { return f.first == name; });
}

std::string Flags::value(std::string_view name) const {
  for (const auto& [flag, value] : given_) {
    if (flag == name) return value;
  }
  return {};
}

// The first "--" itself stays among the words so that splitFlags still sees where flags end; a
// "--json" after it is kept as a word.
Arguments scanArguments(std::span<const std::string_view> args) {
  Arguments a;
  bool ended = false;
  for (std::string_view w : args) {
    if (!ended && w == "--json") {
      a.json = true;
      continue;
    }
    if (w == kEndOfFlags) ended = true;
    a.words.emplace_back(w);
  }
  return a;
}

bool asksForHelp(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (w == kEndOfFlags) return false;
    if (isHelpWord(w)) return true;
  }
  return false;
}

SplitWords splitFlags(const std::vector<std::string>& words, std::span<const FlagSpec> known,
                      std::string_view command) {
  SplitWords s;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The "--" is dropped and every later word, a second "--" included, is copied as it stands.
    if (w == kEndOfFlags) {
      s.words.insert(s.words.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     words.end());
      break;
    }
    if (isHelpWord(w)) {
      s.flags.add("--help");
      continue;
    }
    if (!looksLikeFlag(w)) {
      s.words.push_back(w);
      continue;
    }
    // The name ends at the first "=", so "--phone=a=b" gives the value "a=b".
    const std::size_t equals = w.find('=');
    const std::string_view name = std::string_view(w).substr(0, equals);
    const FlagSpec* flag = findFlag(name, known);
    if (flag != nullptr && flag->kind == FlagKind::Valued) {
      if (equals != std::string::npos) {
        s.flags.add(name, w.substr(equals + 1));
      } else if (i + 1 < words.size() && words[i + 1] != kEndOfFlags) {
        s.flags.add(name, words[++i]);
      } else {
        s.flags.add(name);
      }
    } else if (flag != nullptr && equals == std::string::npos) {
      s.flags.add(name);
    } else {
      SplitWords failed;
      failed.error = unknownFlag(w, known, command);
      return failed;
    }
  }
  return s;
}
