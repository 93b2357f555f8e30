/*
 * Builds an error line from an operation, a path and strerror's text, with its first letter
 * lowered.
 */
#include "error.h"

#include <cctype>
#include <cstring>

Error osError(std::string_view op, std::string_view path, int errnum) {
  std::string cause = std::strerror(errnum);
  if (!cause.empty())
    cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  return fail(std::string(op) + " " + std::string(path) + ": " + cause);
}
