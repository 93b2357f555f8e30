// Properties of the terminal form: nothing a terminal would act on comes
// through, text already fit comes back unchanged, and a text cut into
// blocks anywhere comes out as it does whole.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "term/terminal.h"

namespace {

// Aborts unless `s` is valid UTF-8 without controls other than \n and \t.
void checkFit(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Rune r = utf8::decode(s, i);
    if (!r.valid) std::abort();
    const char32_t c = r.code;
    if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F)) std::abort();
    i += r.size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where the blocks are cut; the rest is the text.
  const std::size_t step = data[0] % 7 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string shown = text::forTerminal(input);
  checkFit(shown);
  if (text::forTerminal(shown) != shown) std::abort();
  text::TerminalBlocks blocks;
  std::string joined;
  for (std::size_t i = 0; i < input.size(); i += step) joined += blocks.feed(input.substr(i, step));
  joined += blocks.finish();
  if (joined != shown) std::abort();
  return 0;
}
