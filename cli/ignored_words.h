#pragma once

#include <span>
#include <string>
#include <string_view>

// A command that is given words it does not use still runs, as scripts may
// rely on that, but it names them first: nothing typed is dropped without
// a word.

// `vumo: ignoring "15" (forget takes one id)`: each word quoted (%q), then
// `why`, and a line end.
std::string ignoredWordsNote(std::span<const std::string> words, std::string_view why);

// Writes ignoredWordsNote to standard error; nothing when `words` is empty.
void noteIgnoredWords(std::span<const std::string> words, std::string_view why);
