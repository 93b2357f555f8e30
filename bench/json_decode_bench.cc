#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "chat/event.h"
#include "core/json_decode.h"

// Heap use is counted here, for every allocation of the program, so that a
// benchmark can report the most a decoding had allocated at once.
namespace {

std::size_t live = 0;
std::size_t peak = 0;

void* noteAllocation(void* p) {
  if (p != nullptr) {
    live += malloc_usable_size(p);
    if (live > peak) peak = live;
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  live -= malloc_usable_size(p);
  std::free(p);
}

void* allocate(std::size_t n) {
  void* p = noteAllocation(std::malloc(n == 0 ? 1 : n));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateAligned(std::size_t n, std::align_val_t a) {
  const std::size_t align = static_cast<std::size_t>(a);
  void* p = noteAllocation(std::aligned_alloc(align, (n + align - 1) / align * align));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return noteAllocation(std::malloc(n == 0 ? 1 : n));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return noteAllocation(std::malloc(n == 0 ? 1 : n));
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

constexpr std::size_t kReplySize = 8 * 1024 * 1024;

// A memory list reply of the size limit, compact as the service sends it,
// with escapes and non-ASCII text in some values.
std::string itemsReply() {
  std::string s = R"({"items":[)";
  for (int i = 0; s.size() < kReplySize - 256; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) s += ',';
    s += R"({"id":)" + n + R"(,"kind":")" + (i % 3 ? "place" : "note") + R"(","key":"Spot )" + n +
         R"(","value":)" +
         (i % 4 ? R"("Flat 4B, \"Lotus\" Apartments, 12th Main, Indiranagar, Bengaluru")"
                : R"("Küche: switch the geyser off at 07:00\nevery day — café")") +
         "}";
  }
  s += "]}";
  return s;
}

struct MemoryItem {
  std::int64_t id = 0;
  std::string kind;
  std::string key;
  std::string value;
};

constexpr json::Field<MemoryItem> kItemFields[] = {
    {"id", &MemoryItem::id},
    {"kind", &MemoryItem::kind},
    {"key", &MemoryItem::key},
    {"value", &MemoryItem::value},
};

struct ItemList {
  std::vector<MemoryItem> items;
};

bool decodeItemArray(json::Reader& r, ItemList& list) {
  list.items.clear();
  return r.array([&](json::Reader& e) { return e.record(list.items.emplace_back(), kItemFields); });
}

constexpr json::Field<ItemList> kItemListFields[] = {{"items", decodeItemArray}};

// As the memory command decodes a list reply.
std::vector<MemoryItem> decodeItems(std::string_view reply) {
  ItemList list;
  json::decode(reply, list, kItemListFields);
  return std::move(list.items);
}

// Heap use of a decoding beyond the reply, in bytes per reply byte.
struct HeapUse {
  double peak = 0;  // the most held at once
  double kept = 0;  // held after it, with the items still alive
};

// The first decoding in the process is the one a command makes; a decoder
// that keeps state between decodings shows its cost there alone.
HeapUse firstDecoding(const std::string& reply) {
  static const HeapUse use = [&] {
    const std::size_t before = live;
    peak = live;
    const std::vector<MemoryItem> items = decodeItems(reply);
    const double size = static_cast<double>(reply.size());
    return HeapUse{static_cast<double>(peak - before) / size,
                   static_cast<double>(live - before) / size};
  }();
  return use;
}

void decodeItemsReply(benchmark::State& state) {
  const std::string reply = itemsReply();
  const HeapUse use = firstDecoding(reply);
  state.counters["peak_heap_per_byte"] = use.peak;
  state.counters["kept_heap_per_byte"] = use.kept;
  std::size_t count = 0;
  for (auto _ : state) {
    std::vector<MemoryItem> items = decodeItems(reply);
    count = items.size();
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["items"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(decodeItemsReply)->Unit(benchmark::kMillisecond);

// One chat stream event, as each "data: " line carries.
void decodeChatEvent(benchmark::State& state) {
  const std::string line =
      R"({"type":"text","delta":" Your cab to Indiranagar is booked; it arrives at 07:40."})";
  for (auto _ : state) {
    for (int i = 0; i < 100'000; ++i) {
      ChatEvent e;
      benchmark::DoNotOptimize(decodeEvent(line, e));
      benchmark::DoNotOptimize(e.delta.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100'000 *
                          static_cast<std::int64_t>(line.size()));
}
BENCHMARK(decodeChatEvent)->Unit(benchmark::kMillisecond);

}  // namespace
