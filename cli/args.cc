#include "args.h"

#include <cstdio>

#include "core/text.h"
#include "output.h"

std::string flagValue(const std::vector<std::string>& words, std::string_view name) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w == name && i + 1 < words.size()) return words[i + 1];
    if (w.size() > name.size() && w.starts_with(name) && w[name.size()] == '=') {
      return std::string(w.substr(name.size() + 1));
    }
  }
  return "";
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) {
    if (&word != &words.front()) joined += ' ';
    joined += word;
  }
  return joined;
}

bool hasSwitch(const std::vector<std::string>& words, std::string_view name) {
  for (const std::string& w : words) {
    if (w == name) return true;
  }
  return false;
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

Error prompt(std::string_view label, std::string_view command, std::string& answer) {
  writeErr(label);
  // Read a byte at a time from stdin's own buffer, which keeps what follows
  // the line for the next call; the bound stops an endless "line" (input
  // from /dev/zero) from taking all memory.
  std::string line;
  for (int c = std::getc(stdin); c != EOF && c != '\n'; c = std::getc(stdin)) {
    if (line.size() == kPromptLineLimit)
      return fail(std::string(command) + ": input line too long");
    line += static_cast<char>(c);
  }
  answer = text::trim(line);
  return {};
}
