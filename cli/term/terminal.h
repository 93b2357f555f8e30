#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class BlockWriter;

// Text from elsewhere made harmless to show on a terminal, which would take
// its control characters as commands: ESC starts sequences that clear the
// screen, move the cursor, set the window title or the clipboard.
namespace text {

// `s` with every control character shown instead of sent: C0 controls
// (carriage return included) and DEL in caret form ("^[" for ESC, "^M",
// "^?"), C1 controls (U+0080..U+009F) and bytes that are not valid UTF-8 as
// U+FFFD. A lone byte 0x9B is CSI to a terminal not in UTF-8 mode, so
// damaged text cannot go out as it is. Line feed, tab and every other
// character are kept.
std::string forTerminal(std::string_view s);

// forTerminal over a text that arrives in blocks cut anywhere, even inside
// a character: the start of a cut character waits for the next block, so
// valid text is never taken for damaged. The blocks' results joined equal
// forTerminal of the whole.
class TerminalBlocks {
 public:
  // `block` fit for a terminal, less the start of a character cut at its end.
  std::string feed(std::string_view block);

  // What still waits, as damaged text; call once after the last block.
  std::string finish();

 private:
  std::string held_;  // the start of a character cut at the end of a block
};

}  // namespace text

// How text from the service is shown: in the form above, fit for a
// terminal, or as the exact bytes the service sent (for pipes and files).
// Showing functions take it as a parameter; a face picks it.
enum class ServiceText { Terminal, Exact };

// `s` as `form` shows it.
std::string shown(ServiceText form, std::string_view s);

// Runs `write` on a block writer whose output reaches `out` as `form`
// shows it; bounded memory whatever the amount, and no copy for Exact.
void writeShown(ServiceText form, BlockWriter& out, const std::function<void(BlockWriter&)>& write);
