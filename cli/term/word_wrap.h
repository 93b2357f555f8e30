#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text broken at word boundaries for a terminal window `width` columns
// wide, fed piece by piece as a reply streams. Only a space or tab where a
// line is broken changes (it becomes a line end); every other character
// stays. The text goes out as soon as the place of each word is known: a
// word is held until it ends, and a word wider than the window is not
// broken but starts a line of its own and goes out as it comes, left to
// the terminal's own wrapping (so that a long link is copied whole).
//
// The text must be what the terminal shows as it is: valid UTF-8 with no
// control characters other than line feed and tab (text::forTerminal's).
// Columns are counted as term/columns.h says; tab stops are every 8.
class WordWrap {
 public:
  // A window `width` columns wide; 0 passes the text through unchanged.
  // A line this wraps goes on `hang` columns in (a hanging indent), where
  // its next word fits so.
  explicit WordWrap(std::size_t width, std::size_t hang = 0) : width_(width), hang_(hang) {}

  // The part of `piece`, placed, that can be shown now.
  std::string feed(std::string_view piece);

  // What is held back (the last word, the spaces after it), placed: before
  // other output takes the cursor.
  std::string flush();

  // The last word, placed, at the end of the text: spaces after it would
  // show nothing.
  std::string finish();

  // Other output ended the line (a tool notice on the same terminal): the
  // next text starts at the left edge, and spaces held stood where the line
  // broke.
  void lineEnded() {
    column_ = 0;
    gap_.clear();
  }

 private:
  void add(std::string_view ch, int w, std::string& out);
  void placeWord(std::string& out);
  void startLongWord(std::string& out);
  void spill(std::string_view ch, int w, std::string& out);
  std::size_t gapWidth() const;

  void breakLine(std::string& out);

  std::size_t width_;
  std::size_t hang_;
  std::size_t column_ = 0;     // where the cursor stands on its line
  std::string gap_;            // spaces and tabs after the last word placed
  std::string word_;           // the word being held
  std::size_t wordWidth_ = 0;  // its columns
  bool spilling_ = false;      // the word is wider than the window: it goes out as it comes
};

// `text`, whole, broken at word boundaries for a window `width` columns
// wide as WordWrap does, each line it wraps going on `hang` columns in;
// unchanged when `width` is 0.
std::string wrapped(std::string_view text, std::size_t width, std::size_t hang = 0);

// `text`, whole, wrapped as `wrapped` does, each indented line going on two
// columns in from where its own text starts, and lines at the edge (a
// paragraph's) going on at the edge: for help texts.
std::string wrappedUnderIndent(std::string_view text, std::size_t width);
