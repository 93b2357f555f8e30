#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/block_writer.h"
#include "core/json_write.h"
#include "state/convo.h"

// The JSON the program writes itself: the conversation file after each
// chat, the history sent with each message, and a line per event with
// `vumo chat --json`. Their strings are what people and the assistant
// say: mostly plain text, with line ends, quotes and words beyond ASCII.
namespace {

// A conversation near the file's limit: 4,000 messages of about 2 kB.
Convo longConversation() {
  std::string answer;
  while (answer.size() < 2000) {
    answer +=
        "Your cab to Indiranagar is booked; it arrives at 07:40 and the fare is about "
        "\"₹240\". The Küche lights follow the evening scene.\n";
  }
  Convo c;
  c.threadId = 4242;
  c.history.emplace();
  for (int i = 0; i < 2000; ++i) {
    c.history->push_back(
        {"user", "Book a cab to Indiranagar for 07:30, message " + std::to_string(i)});
    c.history->push_back({"assistant", answer});
  }
  return c;
}

// The history as the conversation file (indented) or a chat request
// (compact) carries it, handed on in blocks and counted: what the writer
// costs, apart from growing a string for it.
void writeHistoryIn(benchmark::State& state, json::Layout layout) {
  const Convo c = longConversation();
  std::size_t size = 0;
  BlockWriter out([&](std::string_view block) { size += block.size(); });
  for (auto _ : state) {
    size = 0;
    json::Writer w(layout, out);
    writeHistory(w, c.history);
    out.flush();
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}
BENCHMARK_CAPTURE(writeHistoryIn, conversationFile, json::Layout::Indented)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeHistoryIn, chatRequest, json::Layout::Compact)
    ->Unit(benchmark::kMillisecond);

// One event line per streamed piece of the answer, 100,000 of them.
void writeEventLines(benchmark::State& state) {
  const std::string delta = " Your cab to Indiranagar is booked; it arrives at 07:40.";
  std::size_t size = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100'000; ++i) {
      json::Writer w(json::Layout::Compact);
      w.beginObject();
      w.key("type");
      w.string("text");
      w.key("delta");
      w.string(delta);
      w.endObject();
      size = w.text().size();
      benchmark::DoNotOptimize(w.text().data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100'000 *
                          static_cast<std::int64_t>(size));
}
BENCHMARK(writeEventLines)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One long string, as a saved note or a pasted document: lines of plain
// text, each ended by a line end.
void quoteLongText(benchmark::State& state) {
  std::string text;
  while (text.size() < 1024 * 1024) {
    text += "The geyser runs from 06:30 to 07:00 on weekdays and the lights follow the scene.\n";
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::appendQuoted(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(quoteLongText)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A service reply passed on as a raw value, as an MCP tool's structured
// content carries it: saved notes of a few kilobytes each.
void writeRawReply(benchmark::State& state) {
  std::string body;
  while (body.size() < 3000) {
    body +=
        "The geyser runs from 06:30 to 07:00 on weekdays; Küche lights follow the "
        "\\\"evening\\\" scene at sunset.\\n";
  }
  std::string reply = R"({"items":[)";
  for (int i = 0; reply.size() < 4 * 1024 * 1024; ++i) {
    if (i > 0) reply += ',';
    reply += R"({"id":)" + std::to_string(i) + R"(,"text":")" + body + R"("})";
  }
  reply += "]}";
  std::size_t size = 0;
  BlockWriter out([&](std::string_view block) { size += block.size(); });
  for (auto _ : state) {
    json::Writer w(json::Layout::Compact, out);
    w.raw(reply);
    out.flush();
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(writeRawReply)->Unit(benchmark::kMillisecond);

}  // namespace
