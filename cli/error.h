#pragma once

#include <string>
#include <string_view>
#include <utility>

// The outcome of an operation that can fail: one line of text, empty on
// success. Errors travel up as values and are printed once, by main.
struct Error {
  std::string text;
  // The command line itself was wrong: main adds the usage line and exits
  // with status 2, as for a flag it does not know.
  bool usage = false;

  // True when the operation failed.
  explicit operator bool() const { return !text.empty(); }
};

// An error with the given text; an empty text means success.
inline Error fail(std::string text) { return Error{std::move(text)}; }

// An error of the command line's words, found by the handler.
inline Error usageError(std::string text) { return Error{std::move(text), true}; }

// The platform's error for a failed `op` ("open", "mkdir") on `path`, worded
// like the system's own: "mkdir /x/y: permission denied".
Error osError(std::string_view op, std::string_view path, int errnum);
