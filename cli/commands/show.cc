#include "commands/show.h"

#include "core/json_indent.h"
#include "term/io.h"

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
