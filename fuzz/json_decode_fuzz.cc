// Properties of decoding: it accepts exactly the texts the scanner calls
// well formed (bar numbers a double cannot hold), a text that is not one
// leaves the record as it was, and a value reads the same after
// re-indenting.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_decode.h"
#include "core/json_indent.h"
#include "core/json_scan.h"
#include "core/text.h"

namespace {

struct Probe {
  std::string text;
  bool flag = false;
  std::int64_t count = 0;
  std::string raw;
  json::Value any;
};

bool readRaw(json::Reader& r, Probe& p) { return r.raw(p.raw); }
bool readAny(json::Reader& r, Probe& p) { return r.read(p.any); }

constexpr json::Field<Probe> kProbeFields[] = {
    {"text", &Probe::text}, {"flag", &Probe::flag}, {"count", &Probe::count},
    {"raw", readRaw},       {"any", readAny},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool valid = json::isValid(input);

  Probe probe;
  probe.text = "untouched";
  const json::Decoded d = json::decode(input, probe, kProbeFields);
  if ((d == json::Decoded::Invalid) == valid) std::abort();
  if (d == json::Decoded::Invalid && probe.text != "untouched") std::abort();
  if (d != json::Decoded::Invalid && !probe.raw.empty() && !json::isValid(probe.raw)) std::abort();

  json::Value value;
  if (!json::parseValue(input, value)) return 0;
  if (!valid) std::abort();
  json::Value again;
  if (!json::parseValue(json::indent(input), again)) std::abort();
  if (text::formatValue(&value) != text::formatValue(&again)) std::abort();
  return 0;
}
