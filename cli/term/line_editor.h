#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The prompt of a conversation on a terminal, on libedit: emacs key
// bindings, and a history of the session's lines kept in memory only
// (nothing is read from or written to disk). Input is read as UTF-8
// whatever the locale; a byte that is not part of valid UTF-8 is read as
// U+FFFD.
//
// From its start to its end, keys typed while no line is read (while a
// reply shows) are not echoed and are kept for the next line, as typed at
// its prompt (HeldKeys).
//
// Ctrl-C, which an InterruptWatch turns into a flag, clears a line that
// has text; a second Ctrl-C in a row that finds the line empty ends the
// input, as Ctrl-D does on an empty line. A first one on an empty line
// says how to end.
class LineEditor {
 public:
  // Reads standard input and echoes on standard output, both terminals.
  explicit LineEditor(std::string_view prompt);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Shows the prompt and returns the line typed, without its line end, in
  // UTF-8; none once the input has ended. A pending Ctrl-C from before the
  // call is dropped, with the keys typed before it, and each one while the
  // line is typed is taken as a key; one that comes after Enter stays
  // raised for the caller.
  std::optional<std::string> read();

  // Adds `line` to the history that the arrow keys walk through.
  void remember(std::string_view line);

  struct State;

 private:
  std::unique_ptr<State> state_;
};
