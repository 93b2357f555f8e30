#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// "Did you mean" for mistyped words, by edit distance.

// The Levenshtein distance between `a` and `b` in characters (code points;
// a byte that is not valid UTF-8 counts as one character).
std::size_t editDistance(std::string_view a, std::string_view b);

// The word of `known` that `typed` most likely meant: the closest one when
// it is at most two edits away and no other is as close, letter case aside
// ("DEVICES" means "devices"). None when `typed` is itself known.
std::optional<std::string_view> closestWord(std::string_view typed,
                                            std::span<const std::string_view> known);

// As closestWord, but first the one word of `known` that `typed` begins,
// when exactly one does, letter case aside: "sched" means "schedules".
std::optional<std::string_view> completedOrClosest(std::string_view typed,
                                                   std::span<const std::string_view> known);
