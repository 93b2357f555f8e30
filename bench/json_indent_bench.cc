#include <benchmark/benchmark.h>

#include <string>

#include "core/block_writer.h"
#include "core/json_indent.h"

namespace {

constexpr std::size_t kReplySize = 8 * 1024 * 1024;

// A devices-and-memory reply of the size limit, compact as the service
// sends it: nested objects and arrays, strings with escapes and non-ASCII
// text, integers, fractions and booleans.
std::string deviceReply() {
  std::string s = R"({"devices":[)";
  for (int i = 0; s.size() < kReplySize - 2048; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) s += ',';
    s += R"({"id":"box-)" + n + R"(","name":"Living room \"main\" box )" + n +
         R"(","model":"VB-4R","online":)" + (i % 3 ? "true" : "false") +
         R"(,"firmware":{"version":"2.14.)" + n + R"(","channel":"stable","updated_at":)" +
         R"("2024-05-01T07:00:00+05:30"},"relays":[)";
    for (int r = 0; r < 4; ++r) {
      if (r > 0) s += ',';
      s += R"({"index":)" + std::to_string(r) + R"(,"name":"Küche light )" + std::to_string(r) +
           R"(","state":")" + (r % 2 ? "on" : "off") + R"(","watts":)" + std::to_string(r * 12) +
           ".5" + R"(,"schedule":null})";
    }
    s += R"(],"memory":{"items":[{"id":)" + n +
         R"(,"text":"Switch off the geyser at 07:00\nevery day","tags":["home","morning"]}],)"
         R"("used":0.25,"limit":1e3}})";
  }
  s += R"(],"count":1})";
  return s;
}

// What `vumo whoami` does with a reply: re-indented into one block, handed
// on whenever it fills (here to nowhere, as to /dev/null).
void indentCompactReplyInBlocks(benchmark::State& state) {
  const std::string reply = deviceReply();
  std::size_t written = 0;
  BlockWriter out([&](std::string_view block) { written += block.size(); });
  for (auto _ : state) {
    json::indent(reply, out);
    out.flush();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(indentCompactReplyInBlocks)->Unit(benchmark::kMillisecond);

// The whole output gathered in one string, as small callers take it.
void indentCompactReply(benchmark::State& state) {
  const std::string reply = deviceReply();
  for (auto _ : state) {
    std::string out = json::indent(reply);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(indentCompactReply)->Unit(benchmark::kMillisecond);

// A reply that is already indented: the white space must be skipped and
// the same layout written again.
void indentIndentedReply(benchmark::State& state) {
  const std::string whole = json::indent(deviceReply());
  for (auto _ : state) {
    std::string out = json::indent(whole);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(whole.size()));
}
BENCHMARK(indentIndentedReply)->Unit(benchmark::kMillisecond);

}  // namespace
