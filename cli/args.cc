/*
 * Text helpers for command arguments; normPhone counts only the digits that digitsOnly keeps.
 */
#include "args.h"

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
  // Only exactly ten digits get "91": "98765 43210" becomes "+919876543210", while eleven digits
  // stay as they are.
  if (digits.size() == 10) digits.insert(0, "91");
  return "+" + digits;
}
