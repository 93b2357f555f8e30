/*
 * Writes a command's reply to standard output: writeReply shows a successful body directly, while
 * writeListing, on a terminal in text mode, first collects the shown text, then wraps each line at
 * the window width, continuing it at the column listingHang finds.
 */
#include "commands/show.h"

#include <string>

#include "core/json_indent.h"
#include "term/io.h"
#include "term/word_wrap.h"

void showIndented(std::string_view reply, ServiceText form, BlockWriter& out,
                  std::string_view end) {
  writeShown(form, out, [&](BlockWriter& indented) { json::indent(reply, indented); });
  out.append(end);
}

Error writeReply(const Reply& r, Output output, ShowReply show) {
  if (r.error) return r.error;
  const ServiceText form = serviceTextOn(Stream::Out);
  writeOutBlocks([&](BlockWriter& out) { show(r.body, output, form, out); });
  return {};
}

std::size_t listingHang(std::string_view line) {
  constexpr std::size_t kUnderTheEdge = 2;
  const std::size_t token = line.starts_with('#') ? 0 : line.find_first_not_of(' ');
  // Blank lines and text at the edge that is not a '#' id hang two columns in; "  1  hall light"
  // finds token 2 and gap 3, giving 5, as does "#12  place" with gap 3.
  if (token == std::string_view::npos || (token == 0 && !line.starts_with('#'))) {
    return kUnderTheEdge;
  }
  const std::size_t gap = line.find(' ', token);
  if (gap == std::string_view::npos || line.substr(gap, 2) != "  ") return kUnderTheEdge;
  return gap + 2;
}

Error writeListing(const Reply& r, Output output, ShowReply show) {
  const std::size_t width = output == Output::Text ? terminalWidth(Stream::Out) : 0;
  // Errors, JSON mode and a width of 0 take the unwrapped path.
  if (r.error || width == 0) return writeReply(r, output, show);
  const std::string text =
      collect([&](BlockWriter& out) { show(r.body, output, serviceTextOn(Stream::Out), out); });
  std::string shown;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    // A last line without a line end is taken whole, so no text is dropped.
    const std::size_t next = end == std::string_view::npos ? rest.size() : end + 1;
    const std::string_view line = rest.substr(0, next);
    shown += wrapped(line, width, listingHang(line));
    rest.remove_prefix(next);
  }
  return writeOut(shown);
}
