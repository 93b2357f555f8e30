#include "suggest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace {

std::vector<char32_t> characters(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Rune r = utf8::decode(s, i);
    // Each invalid byte stays distinct from the others and from U+FFFD.
    out.push_back(r.valid ? r.code : 0x110000 + static_cast<unsigned char>(s[i]));
    i += r.size;
  }
  return out;
}

// `s` with ASCII letters in lower case: suggestions ignore letter case,
// as a person typing `DEVICES` or `Devices` means `devices`.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::vector<char32_t> x = characters(a), y = characters(b);
  // One row of the table at a time: row[j] is the distance between the
  // first i characters of x and the first j of y.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::optional<std::string_view> closestWord(std::string_view typed,
                                            std::span<const std::string_view> known) {
  constexpr std::size_t kFarthest = 2;
  std::optional<std::string_view> best;
  std::size_t bestDistance = kFarthest + 1;
  bool tied = false;
  if (std::find(known.begin(), known.end(), typed) != known.end()) return std::nullopt;
  const std::string lower = folded(typed);
  for (std::string_view word : known) {
    const std::size_t d = editDistance(lower, folded(word));
    if (d < bestDistance) {
      best = word;
      bestDistance = d;
      tied = false;
    } else if (d == bestDistance) {
      tied = true;
    }
  }
  if (tied) return std::nullopt;
  return best;
}

std::optional<std::string_view> completedOrClosest(std::string_view typed,
                                                   std::span<const std::string_view> known) {
  std::optional<std::string_view> begun;
  int count = 0;
  const std::string lower = folded(typed);
  for (std::string_view word : known) {
    if (!typed.empty() && folded(word).starts_with(lower) && word != typed) {
      begun = word;
      ++count;
    }
  }
  if (count == 1) return begun;
  return closestWord(typed, known);
}
