#pragma once

// How many columns of a terminal a character takes: 2 for wide characters
// (CJK, most emoji), 0 for combining marks and other zero-width ones, 1 for
// the rest, control characters included (shown in caret form they take two
// ASCII characters, each counted on its own).
int columns(char32_t c);
