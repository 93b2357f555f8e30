#pragma once

// The largest window the line editor is told of. libedit keeps two copies of
// the screen, rows × columns wide characters each, and clears and redraws
// them at every prompt: a terminal that reports 20000 × 20000 would cost
// gigabytes and seconds per prompt, and 65535 × 65535 more memory than
// there is. A real terminal stays below the maxima: a 4K screen (3840 × 2160
// pixels) filled with a 4 × 8-pixel font, about the smallest legible, is 960
// columns by 270 rows. At 1000 × 1000 the two copies take 8 MB; a larger
// window is edited as if it were that size.
inline constexpr unsigned short kMaxWindowColumns = 1000;
inline constexpr unsigned short kMaxWindowRows = 1000;

// While one lives, every window size read from a terminal in this process
// (TIOCGWINSZ, libedit's reads included, which no setting of libedit can
// replace: it asks the terminal again at every prompt) has its rows and
// columns cut to the maxima above, but windowColumns's. Zero, "unknown",
// stays zero.
class WindowSizeLimit {
 public:
  WindowSizeLimit();
  ~WindowSizeLimit();
  WindowSizeLimit(const WindowSizeLimit&) = delete;
  WindowSizeLimit& operator=(const WindowSizeLimit&) = delete;
};

// The columns of terminal `fd`'s window as the terminal reports them,
// whatever limit lives (text is wrapped to the real window); 0 when it
// reports none.
unsigned short windowColumns(int fd);
