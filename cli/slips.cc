#include "slips.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "args.h"
#include "core/text.h"
#include "ignored_words.h"
#include "term/io.h"

namespace {

// A word as it would be typed again in a shell: quoted (%q) when it is
// empty or holds anything but letters, digits and a few safe signs.
std::string typedAgain(std::string_view word) {
  constexpr std::string_view kSafe = "_-+=:,./@%";
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSafe.find(c) != std::string_view::npos;
  });
  return plain ? std::string(word) : text::quote(word);
}

// The line with `words[at]` as the command word and every other word after
// it in its order; flags that stood before it mended as `command` takes them.
std::string commandFirst(const std::vector<std::string>& words, std::size_t at,
                         const Command& command) {
  std::string line = "vumo " + words[at];
  for (std::size_t j = 0; j < words.size(); ++j) {
    if (j == at) continue;
    std::string_view w = words[j];
    if (j < at && w.starts_with("--")) w = meantFlag(w, command.flags).value_or(w);
    line += " " + typedAgain(w);
  }
  return line;
}

}  // namespace

std::optional<std::string> withFlagsAfterCommand(const Arguments& args) {
  const std::vector<std::string>& words = args.words;
  if (words.empty()) return std::nullopt;
  const std::string& first = words.front();
  if (!first.starts_with('-') || first == "-" || first == "--") return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Dashed command words ("--help", "-v") are flags of vumo itself.
    const Command* command = words[i].starts_with('-') ? nullptr : findCommand(words[i]);
    if (command == nullptr) continue;
    std::string line = commandFirst(words, i, *command);
    if (args.json) line += " --json";
    return line;
  }
  return std::nullopt;
}

std::optional<std::string> deviceCommandHint(const std::vector<std::string>& words) {
  const bool flagged = std::any_of(words.begin(), words.end(),
                                   [](const std::string& w) { return w.starts_with('-'); });
  const std::string command = joinWords(words);
  if (flagged || text::trim(command).empty()) return std::nullopt;
  return "vumo: to send a device command: vumo do " + text::quote(command) + "\n";
}

std::optional<std::string> unknownTopicNote(std::string_view topic) {
  if (findCommand(topic) != nullptr) return std::nullopt;
  std::string note = "vumo: no command " + text::quote(topic);
  if (std::optional<std::string_view> meant = meantCommand(topic)) {
    note += " (did you mean " + text::quote(*meant) + "?)";
  }
  return note + "\n";
}

void noteUnusedWords(const Command& command, std::string_view word,
                     const std::vector<std::string>& words) {
  std::span<const std::string> ignored;
  if (command.takes == Words::FlagsOnly) ignored = words;
  if (command.takes == Words::CommandWord && !words.empty()) {
    if (std::optional<std::string> note = unknownTopicNote(words.front())) writeErr(*note);
    ignored = std::span(words).subspan(1);
  }
  noteIgnoredWords(ignored, ignoredWordsReason(command, word));
}
