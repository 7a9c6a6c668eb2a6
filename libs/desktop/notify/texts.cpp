#include "desktop/notify/texts.h"

#include "base/json/value.h"
#include "base/json/write.h"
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

}  // namespace

std::string render(ui_text::Lang lang, std::string_view key, const Args& args) {
  std::vector<ui_text::Arg> views;
  views.reserve(args.size());
  for (const auto& [name, value] : args) views.emplace_back(name, value);
  return ui_text::tr(lang, key, views);
}

Text stop_text(const engine::events::StopReason& reason) {
  using engine::events::StopReason;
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
  } else if (source == "server") {
    key = "server_error." + string_member(json, "code", "unknown");
  } else {
    key = "item_error." + source;
  }
  const Value* attempts = json.find("attempts");
  return render(
      lang, key,
      {{"attempts", attempts == nullptr ? "null" : base::json::write_compact(*attempts)}});
}

}  // namespace corvessa::desktop::notify
