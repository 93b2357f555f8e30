#include "commands/memory.h"

#include <curl/curl.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "api/request.h"
#include "commands/listings.h"
#include "core/json_decode.h"
#include "core/json_write.h"
#include "core/text.h"
#include "output.h"

namespace {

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

// A list reply; a repeated "items" replaces the earlier list.
struct ItemList {
  std::vector<MemoryItem> items;
};

bool decodeItemArray(json::Reader& r, ItemList& list) {
  list.items.clear();
  return r.array([&](json::Reader& e) { return e.record(list.items.emplace_back(), kItemFields); });
}

constexpr json::Field<ItemList> kItemListFields[] = {{"items", decodeItemArray}};

// The items of a list reply as far as they decode: a member of the wrong
// type stays empty and the rest is still shown, so a service that changes
// one field does not hide the whole list.
std::vector<MemoryItem> decodeItems(std::string_view reply) {
  ItemList list;
  json::decode(reply, list, kItemListFields);
  return std::move(list.items);
}

Error listItems(Output output) {
  Reply r = request("GET", "/v1/memory", std::nullopt, Auth::Required);
  if (r.error) return r.error;
  if (output == Output::Json) {
    printIndented(r.body, "\n");
    return {};
  }
  const std::vector<MemoryItem> items = decodeItems(r.body);
  if (items.empty()) writeOut("Nothing saved yet.\n");
  for (const MemoryItem& item : items) {
    writeOut("#" + std::to_string(item.id) + "  " +
             text::padRight(shownOn(Stream::Out, item.kind), 10) + " " +
             text::padRight(shownOn(Stream::Out, item.key), 20) + " " +
             shownOn(Stream::Out, item.value) + "\n");
  }
  return {};
}

Error addItem(const std::vector<std::string>& words) {
  if (words.size() < 4) {
    return fail("usage: vumo memory add place \"Home\" \"12 Main Rd, HSR Layout\"");
  }
  std::string value = words[3];
  for (std::size_t i = 4; i < words.size(); ++i) value += " " + words[i];
  Reply r = request("POST", "/v1/memory",
                    json::encodeMap({{"kind", words[1]}, {"key", words[2]}, {"value", value}}),
                    Auth::Required);
  if (r.error) return r.error;
  writeErr("Saved.\n");
  return {};
}

// True when `id` names one item: "", "." and ".." would, as the last path
// segment, name the collection, the collection again or its parent.
bool namesOneItem(std::string_view id) { return !id.empty() && id != "." && id != ".."; }

Error forgetItem(const std::vector<std::string>& words) {
  if (words.size() < 2 || !namesOneItem(words[1])) return fail("usage: vumo memory forget <id>");
  // The id is typed by the user: escaped, it cannot add a query, a fragment
  // or further segments to the path and so reach another resource.
  std::optional<std::string> segment = escapeSegment(words[1]);
  if (!segment) return fail("memory id too long to send");
  Reply r = request("DELETE", "/v1/memory/" + *segment, std::nullopt, Auth::Required);
  if (r.error) return r.error;
  writeErr("Forgotten.\n");
  return {};
}

}  // namespace

std::optional<std::string> escapeSegment(std::string_view s) {
  if (s.empty()) return std::string();  // a length of 0 would make libcurl measure a C string
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  // The handle is only for character conversion on platforms that had it;
  // libcurl ignores it.
  char* escaped = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
  if (escaped == nullptr) return std::nullopt;
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

Error cmdMemory(const Invocation& in) {
  const std::vector<std::string>& words = in.words;
  const Output output = in.output;
  if (words.empty()) return listItems(output);
  const std::string& action = words.front();
  if (action == "list" || action == "ls") return listItems(output);
  if (action == "add" || action == "set") return addItem(words);
  if (action == "forget" || action == "delete" || action == "rm") return forgetItem(words);
  return fail("unknown memory command " + text::quote(action));
}
