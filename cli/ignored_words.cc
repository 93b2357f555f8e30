/*
 * Builds the one-line notice that names the words a command was given but does not use, each
 * quoted, and writes it to standard error.
 */
#include "ignored_words.h"

#include "core/text.h"
#include "term/io.h"

std::string ignoredWordsNote(std::span<const std::string> words, std::string_view why) {
  std::string note = "vumo: ignoring";
  for (const std::string& w : words) note += " " + text::quote(w);
  return note + " (" + std::string(why) + ")\n";
}

void noteIgnoredWords(std::span<const std::string> words, std::string_view why) {
  if (!words.empty()) writeErr(ignoredWordsNote(words, why));
}
