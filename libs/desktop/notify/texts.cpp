/*
 * Turns engine reasons, error codes and catalogue keys into text. Keys for stop reasons and item
 * errors are mostly built from the JSON form of the value, with typed access only where a detail
 * such as a version, an address or a size picks a fuller text. render fills in arguments as they
 * are; render_shown first isolates the values and picks the singular, then hands over to render.
 */
#include "desktop/notify/texts.h"

#include <algorithm>

#include "base/json/value.h"
#include "base/json/write.h"
#include "desktop/notify/size_text.h"
#include "desktop/text/ui_text.h"

namespace corvessa::desktop::notify {
namespace {

using base::json::Value;

// The member as a string; `fallback` when it is missing or no string.
std::string string_member(const Value& object, std::string_view key, std::string_view fallback) {
  const Value* member = object.find(key);
  const std::string* text = member == nullptr ? nullptr : member->as_string();
  return text == nullptr ? std::string(fallback) : *text;
}

constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopIsolate = "\u2069";
constexpr std::string_view kReplacement = "\uFFFD";

// The length of the bidi control at the start of `text`, 0 for none: the
// Arabic letter mark, the marks, embeddings, overrides and isolates.
std::size_t bidi_control(std::string_view text) {
  // char may be signed, and then a byte such as 0xE2 would be negative and never equal the
  // constants below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (text.size() < 3 || byte(0) != 0xE2) return 0;
  // In UTF-8, E2 80 8E and 8F are U+200E and U+200F, and E2 80 AA to AE are U+202A to U+202E.
  if (byte(1) == 0x80 &&
      (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
    return 3;
  }
  // E2 81 A6 to A9 are the isolates U+2066 to U+2069.
  return byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9 ? 3 : 0;
}

std::string isolated(std::string_view value) {
  // ASCII holds no bidi control, so such a value needs no wrapping; an empty one passes here too.
  if (std::ranges::all_of(value, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(value);
  }
  std::string out(kFirstStrongIsolate);
  while (!value.empty()) {
    if (const std::size_t n = bidi_control(value); n > 0) {
      // A U+2069 left in the value would close the isolate early and let the rest act on the text
      // outside.
      out += kReplacement;
      value.remove_prefix(n);
    } else {
      // Going byte by byte is enough: 0xD8 and 0xE2 only begin a character in valid UTF-8, so no
      // match starts inside one.
      out += value.front();
      value.remove_prefix(1);
    }
  }
  return out += kPopIsolate;
}

}  // namespace

std::string render_shown(ui_text::Lang lang, std::string_view key, const Args& args) {
  Args shown;
  shown.reserve(args.size());
  bool one = false;
  for (const auto& [name, value] : args) {
    one = one || (name == "count" && value == "1");
    shown.emplace_back(name, isolated(value));
  }
  // A text counting one thing has its own form, under the key with "_one".
  const std::string singular = std::string(key) + "_one";
  // Without a singular form in the catalogue, a count of one keeps the plain key.
  return render(lang, one && ui_text::has_key(singular) ? std::string_view(singular) : key, shown);
}

std::string render(ui_text::Lang lang, std::string_view key, const Args& args) {
  std::vector<ui_text::Arg> views;
  views.reserve(args.size());
  for (const auto& [name, value] : args) views.emplace_back(name, value);
  return ui_text::tr(lang, key, views);
}

Text stop_text(const engine::events::StopReason& reason) {
  using engine::events::StopReason;
  // A missing or empty version falls through to the plain "client_too_old" key built below.
  if (const auto* too_old = reason.get_if<StopReason::ClientTooOld>();
      too_old != nullptr && too_old->min_version && !too_old->min_version->empty()) {
    return {"state.stopped.client_too_old_version", {{"min_version", *too_old->min_version}}};
  }
  if (const auto* moved = reason.get_if<StopReason::ArchiveMoved>();
      moved != nullptr && moved->new_url) {
    return {"state.stopped.archive_moved_url", {{"new_url", *moved->new_url}}};
  }
  // A reason is its name alone, or an object whose one member is named so.
  const Value json = reason.to_json();
  // as_string() gives null for the object form, and the name is then its first member's key, as in
  // "archive_moved".
  const std::string* name = json.as_string();
  return {"state.stopped." + (name != nullptr ? *name : json.as_object()->front().first), {}};
}

std::string item_error_text(ui_text::Lang lang, const engine::events::ItemErrorCode& code) {
  const Value json = code.to_json();
  const std::string source = string_member(json, "source", "");
  std::string key;
  if (source == "server_unknown") {
    key = "item_error.server_unknown";
  } else if (source == "local_fs") {
    key = "fs_error." + string_member(json, "kind", "other");
    const auto* disk = code.get_if<engine::events::ItemErrorCode::LocalFs>();
    // With the size known, the key built above is set aside: 1,572,864 bytes give the text for
    // "1.5 MB".
    if (disk != nullptr && disk->needed) {
      return render(lang, "fs_error.no_space_needed", {{"size", size_text(lang, *disk->needed)}});
    }
  } else if (source == "server") {
    key = "server_error." + string_member(json, "code", "unknown");
  } else {
    key = "item_error." + source;
  }
  // The count is passed as JSON text, so 7 becomes "7"; a code without that member passes "null".
  const Value* attempts = json.find("attempts");
  return render(
      lang, key,
      {{"attempts", attempts == nullptr ? "null" : base::json::write_compact(*attempts)}});
}

}  // namespace corvessa::desktop::notify
