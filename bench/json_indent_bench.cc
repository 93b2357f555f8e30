#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json_fixtures.h"

namespace {

enum class Path { Baseline, Fast, Sse2, Portable };

// What `vumo whoami` does with a reply: re-indented into one block, handed
// on whenever it fills (here to nowhere, as to /dev/null).
void indentReply(benchmark::State& state, std::string (*make)(), Path path) {
  const std::string reply = make();
  std::size_t written = 0;
  BlockWriter out([&](std::string_view block) { written += block.size(); });
  for (auto _ : state) {
    switch (path) {
      case Path::Baseline:
        baseline::indent(reply, out);
        break;
      case Path::Fast:
        json::indent(reply, out, json::blocks::Scan::Fast);
        break;
      case Path::Sse2:
        json::indent(reply, out, json::blocks::Scan::Sse2);
        break;
      case Path::Portable:
        json::indent(reply, out, json::blocks::Scan::Portable);
        break;
    }
    out.flush();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
}

// The least of the repetitions beside the median: on a shared machine the
// least is the run others disturbed least.
double least(const std::vector<double>& runs) {
  return *std::min_element(runs.begin(), runs.end());
}

#define INDENT_PATH(fixture, name, path)                          \
  BENCHMARK_CAPTURE(indentReply, fixture##_##name, fixture, path) \
      ->Unit(benchmark::kMillisecond)                             \
      ->ComputeStatistics("min", least)

#define INDENT_BENCH(fixture)                     \
  INDENT_PATH(fixture, baseline, Path::Baseline); \
  INDENT_PATH(fixture, fast, Path::Fast);         \
  INDENT_PATH(fixture, sse2, Path::Sse2);         \
  INDENT_PATH(fixture, portable, Path::Portable)

INDENT_BENCH(deviceReply);
INDENT_BENCH(longStringReply);
INDENT_BENCH(deepReply);
INDENT_BENCH(indentedReply);

// The whole output gathered in one string, as small callers take it.
void indentReplyToString(benchmark::State& state) {
  const std::string reply = deviceReply();
  for (auto _ : state) {
    std::string out = json::indent(reply);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(indentReplyToString)->Unit(benchmark::kMillisecond);

}  // namespace
