#include "args.h"

#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "output.h"

std::string joinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) {
    if (&word != &words.front()) joined += ' ';
    joined += word;
  }
  return joined;
}

std::string digitsOnly(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string normPhone(std::string_view s) {
  std::string digits = digitsOnly(s);
  if (digits.empty()) return "";
  if (digits.size() == 10) digits.insert(0, "91");
  return "+" + digits;
}

std::string prompt(std::string_view label) {
  writeErr(label);
  // stdin's own buffer keeps what follows the line for the next call.
  char* line = nullptr;
  std::size_t cap = 0;
  ssize_t n = ::getline(&line, &cap, stdin);
  std::string answer = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
  std::free(line);
  return std::string(text::trim(answer));
}
