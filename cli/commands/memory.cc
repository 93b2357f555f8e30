#include "commands/memory.h"

#include <curl/curl.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/json_decode.h"
#include "core/json_write.h"
#include "core/text.h"
#include "ignored_words.h"
#include "suggest.h"
#include "term/io.h"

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

constexpr std::string_view kForgetUsage = "usage: vumo memory forget <id>";

// True when `id` names one item: "", "." and ".." would, as the last path
// segment, name the collection, the collection again or its parent.
bool namesOneItem(std::string_view id) { return !id.empty() && id != "." && id != ".."; }

Reply failed(std::string text) {
  Reply r;
  r.error = fail(std::move(text));
  return r;
}

constexpr std::string_view kActions[] = {"list", "ls", "add", "set", "forget", "delete", "rm"};

// Names the words after the first `used` that the action `words.front()`
// will not use.
void noteWordsAfter(const std::vector<std::string>& words, std::size_t used, std::string_view why) {
  if (words.size() <= used) return;
  noteIgnoredWords(std::span(words).subspan(used), words.front() + " " + std::string(why));
}

Error unknownAction(std::string_view action) {
  std::string text = "unknown memory command " + text::quote(action);
  if (std::optional<std::string_view> meant = completedOrClosest(action, kActions)) {
    text += " (did you mean " + std::string(*meant) + "?)";
  }
  return fail(std::move(text));
}

Error listItems(Output output) { return writeListing(fetchMemory(), output, showMemory); }

Error addItem(const std::vector<std::string>& words, Output output) {
  if (words.size() < 4) {
    return fail("usage: vumo memory add place \"Home\" \"12 Main Rd, HSR Layout\"");
  }
  std::string value = words[3];
  for (std::size_t i = 4; i < words.size(); ++i) value += " " + words[i];
  Reply r = addMemoryItem(words[1], words[2], value);
  if (Error e = writeReply(r, output, showSavedItem)) return e;
  writeErr(kSavedNote);
  return {};
}

Error forgetItem(const std::vector<std::string>& words) {
  if (words.size() < 2 || !namesOneItem(words[1])) return fail(std::string(kForgetUsage));
  noteWordsAfter(words, 2, "takes one id");
  Reply r = forgetMemoryItem(words[1]);
  if (r.error) return r.error;
  writeErr(kForgottenNote);
  return {};
}

}  // namespace

Reply fetchMemory() { return request("GET", "/v1/memory", std::nullopt, Auth::Required); }

void showMemory(std::string_view reply, Output output, ServiceText form, BlockWriter& out) {
  if (output == Output::Json) return showIndented(reply, form, out);
  const std::vector<MemoryItem> items = decodeItems(reply);
  if (items.empty()) out.append("Nothing saved yet.\n");
  for (const MemoryItem& item : items) {
    out.append("#" + std::to_string(item.id) + "  " + text::padRight(shown(form, item.kind), 10) +
               " " + text::padRight(shown(form, item.key), 20) + " " + shown(form, item.value) +
               "\n");
  }
}

Reply addMemoryItem(std::string_view kind, std::string_view key, std::string_view value) {
  return request(
      "POST", "/v1/memory",
      json::encodeMap(
          {{"kind", std::string(kind)}, {"key", std::string(key)}, {"value", std::string(value)}}),
      Auth::Required);
}

void showSavedItem(std::string_view reply, Output output, ServiceText form, BlockWriter& out) {
  // A service may confirm with an empty body: JSON mode then prints
  // nothing, as nothing came, rather than a blank line no JSON reader takes
  // or an object the service never sent. The exit status and "Saved." tell
  // the outcome.
  const bool empty = reply.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (output == Output::Json && !empty) showIndented(reply, form, out);
}

Reply forgetMemoryItem(std::string_view id) {
  if (!namesOneItem(id)) return failed(std::string(kForgetUsage));
  // The id is typed by the user: escaped, it cannot add a query, a fragment
  // or further segments to the path and so reach another resource.
  std::optional<std::string> segment = escapeSegment(id);
  if (!segment) return failed("memory id too long to send");
  return request("DELETE", "/v1/memory/" + *segment, std::nullopt, Auth::Required);
}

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
  if (action == "list" || action == "ls") {
    noteWordsAfter(words, 1, "takes no words");
    return listItems(output);
  }
  if (action == "add" || action == "set") return addItem(words, output);
  if (action == "forget" || action == "delete" || action == "rm") return forgetItem(words);
  return unknownAction(action);
}
