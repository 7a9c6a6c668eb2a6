/*
 * Keeps the ids under which pending mass changes are shown reversible, and the status counts in
 * step with the list. mass_change_view_id joins an escaped perimeter key to the engine's id, and
 * route_mass_change takes that apart to find the engine again. Removing a view recounts at once.
 */
#include "service/fleet/mass_changes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace corvessa::service::fleet {
namespace {

constexpr char kSeparator = '|';
constexpr std::string_view kEscapedSeparator = "%7C";
constexpr std::string_view kEscapedPercent = "%25";

std::string escape_key(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == kSeparator) {
      out += kEscapedSeparator;
    } else if (c == '%') {
      // Escaping the percent sign too keeps a literal "%7C" apart from an escaped bar: it becomes
      // "%257C".
      out += kEscapedPercent;
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape_key(std::string_view key) {
  std::string out;
  while (!key.empty()) {
    // Each escape is consumed whole and its result is not read again, so "%257C" gives "%7C" and
    // not a bar.
    if (key.starts_with(kEscapedSeparator)) {
      out += kSeparator;
      key.remove_prefix(kEscapedSeparator.size());
    } else if (key.starts_with(kEscapedPercent)) {
      out += '%';
      key.remove_prefix(kEscapedPercent.size());
    } else {
      out += key.front();
      key.remove_prefix(1);
    }
  }
  return out;
}

// "sh:7|a|b" with prefix "sh:" gives {"7", "a|b"}.
std::optional<std::pair<std::string, std::string>> split_after(std::string_view id,
                                                               std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = id.substr(prefix.size());
  const auto bar = rest.find(kSeparator);
  if (bar == std::string_view::npos) return std::nullopt;
  // The bar is found before unescaping, as the key may contain one: "ws:a%7Cb|m1" gives "a|b" and
  // "m1".
  return std::pair{unescape_key(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

// An empty path counts as a file.
bool counts_as_file(const std::string& path) { return path.empty() || !path.ends_with('/'); }

}  // namespace

std::string mass_change_view_id(std::string_view key, std::string_view engine_id) {
  if (key == kPersonalKey) return std::string(engine_id);
  return fmt::format("{}{}{}", escape_key(key), kSeparator, engine_id);
}

MassChangeRoute route_mass_change(std::string_view id) {
  using Perimeter = MassChangeRoute::Perimeter;
  // The text between "plesk" and the bar must be empty, so "plesky|a", which leaves "y", falls
  // through to personal.
  if (auto rest = split_after(id, "plesk"); rest && rest->first.empty()) {
    return {.perimeter = Perimeter::kPlesk, .engine_id = std::move(rest->second)};
  }
  if (auto parts = split_after(id, "sh:")) {
    return {.perimeter = Perimeter::kShare,
            .perimeter_id = std::move(parts->first),
            .engine_id = std::move(parts->second)};
  }
  if (auto parts = split_after(id, "ws:")) {
    return {.perimeter = Perimeter::kSpace,
            .perimeter_id = std::move(parts->first),
            .engine_id = std::move(parts->second)};
  }
  // An id with no known prefix, or with a prefix but no bar, goes whole to the personal engine.
  return {.perimeter = Perimeter::kPersonal, .engine_id = std::string(id)};
}

void recount_mass_changes(Shared& shared) {
  std::uint64_t deletes = 0;
  for (const MassChangeView& view : shared.mass_changes) {
    if (view.kind == protocol::MassChangeKind::kDelete &&
        view.direction == protocol::ChangeDirection::kUpload) {
      deletes += std::ranges::count_if(view.paths, counts_as_file);
    }
  }
  shared.status.pending_mass_changes = shared.mass_changes.size();
  shared.status.pending_deletes = deletes;
}

void forget_mass_change(Shared& shared, std::string_view id) {
  std::erase_if(shared.mass_changes, [&](const MassChangeView& view) { return view.id == id; });
  recount_mass_changes(shared);
}

}  // namespace corvessa::service::fleet
