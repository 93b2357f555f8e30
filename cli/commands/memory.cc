#include "commands/memory.h"

#include <cstdint>
#include <optional>

#include "api/request.h"
#include "core/json_decode.h"
#include "core/json_indent.h"
#include "core/json_write.h"
#include "core/text.h"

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
    writeOut(json::indent(r.body) + "\n");
    return {};
  }
  const std::vector<MemoryItem> items = decodeItems(r.body);
  if (items.empty()) writeOut("Nothing saved yet.\n");
  for (const MemoryItem& item : items) {
    writeOut("#" + std::to_string(item.id) + "  " + text::padRight(item.kind, 10) + " " +
             text::padRight(item.key, 20) + " " + item.value + "\n");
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

Error forgetItem(const std::vector<std::string>& words) {
  if (words.size() < 2) return fail("usage: vumo memory forget <id>");
  // The id is typed by the user: escaped, it cannot add a query, a fragment
  // or further segments to the path and so reach another resource.
  Reply r =
      request("DELETE", "/v1/memory/" + escapeSegment(words[1]), std::nullopt, Auth::Required);
  if (r.error) return r.error;
  writeErr("Forgotten.\n");
  return {};
}

}  // namespace

std::string escapeSegment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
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
