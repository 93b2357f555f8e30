// One re-indent of one benchmark text by one way, for counting its
// instructions where the processor's counters are out of reach, as under an
// emulator (bench/arm64_instructions.sh). "none" only makes the text, so
// that what making it costs can be taken from the others' counts.

#include <cstdio>
#include <cstring>
#include <string>

#include "json_fixtures.h"

int main(int argc, char** argv) {
  struct Text {
    const char* name;
    std::string (*make)();
  };
  const Text texts[] = {{"devices", deviceReply},
                        {"notes", longStringReply},
                        {"deep", deepReply},
                        {"indented", indentedReply}};
  const Text* text = nullptr;
  for (const Text& t : texts) {
    if (argc == 3 && std::strcmp(argv[1], t.name) == 0) text = &t;
  }
  const std::string way = argc == 3 ? argv[2] : "";
  if (text == nullptr || (way != "none" && way != "walker" && way != "fast" && way != "portable")) {
    std::fprintf(stderr,
                 "usage: json_indent_once devices|notes|deep|indented none|walker|fast|portable\n");
    return 2;
  }
  const std::string reply = text->make();
  std::size_t written = 0;
  BlockWriter out([&](std::string_view block) { written += block.size(); });
  if (way == "walker") baseline::indent(reply, out);
  if (way == "fast") json::indent(reply, out, json::blocks::Scan::Fast);
  if (way == "portable") json::indent(reply, out, json::blocks::Scan::Portable);
  out.flush();
  std::printf("%zu bytes in, %zu out\n", reply.size(), written);
  return 0;
}
