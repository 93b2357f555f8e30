#pragma once

#include <cstddef>
#include <string_view>

#include "api/request.h"
#include "core/block_writer.h"
#include "invocation.h"
#include "term/terminal.h"

// Commands compute, faces show: each command's work returns the service's
// Reply, and a showing function turns that reply into text with no other
// effect. The command line writes the text to standard output; another
// face may collect it into a string (see collect in core/block_writer.h).

// Shows a successful reply's body in `output`'s form into `out`, text from
// the service as `form` says.
using ShowReply = void (*)(std::string_view reply, Output output, ServiceText form,
                           BlockWriter& out);

// The reply re-indented, then `end`; what --json shows of every command.
void showIndented(std::string_view reply, ServiceText form, BlockWriter& out,
                  std::string_view end = "\n");

// The command-line face of a reply: its error, or `show` of its body
// written to standard output in the form that suits it.
Error writeReply(const Reply& r, Output output, ShowReply show);

// As writeReply, for a listing of one entry a line: on a terminal each
// line that is wider than the window is broken at words, and goes on under
// its name column (see listingHang), as the terminal would otherwise break
// it mid-word; pipes and files get the lines unchanged.
Error writeListing(const Reply& r, Output output, ShowReply show);

// Where a listing line goes on once wrapped: after a leading number or id
// and its two spaces ("  1  hall light", "#12  place", "  TV  volume"), so
// under the name; else two columns in, under a name at the edge.
std::size_t listingHang(std::string_view line);
