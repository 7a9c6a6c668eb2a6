/*
 * Carries the user's protection settings, pause and answers to held mass changes down to the open
 * engines, and sends the fleet's own notices up to the desktop callback. Settings are pushed, not
 * pulled: changing `protection`, `account_kind` or a folder name has no effect here until
 * apply_protection runs again. An answer to a mass change goes through the shared snapshot first,
 * then to the one engine its id routes to.
 */
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "service/debug_text.h"
#include "service/fleet/fleet.h"
#include "service/fleet/mass_changes.h"
#include "service/fleet/protection.h"
#include "service/fleet/sink.h"
#include "service/layout/naming.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

// Ids and prefixes first, so that no engine is touched while the map is
// walked.
template <class Map>
std::vector<std::pair<std::string, std::string>> prefixes(
    const Map& open, const std::optional<std::string>& folder_name) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& [id, perimeter] : open) {
    found.emplace_back(id, layout::join_rel(folder_name.value_or(""), perimeter.folder));
  }
  return found;
}

// The patterns are the same for each perimeter; the prefix adds where the perimeter lies below the
// root, so "Spazi/Team" for a space folder "Team" inside "Spazi".
engine::Exclusions exclusions_at(const ProtectionSettings& settings, std::string_view prefix) {
  return engine::Exclusions(settings.exclusions).with_prefix(prefix);
}

}  // namespace

Fleet::Protection Fleet::protection_for(std::string_view prefix) const {
  return {.mass = mass_protection(protection, account_kind),
          .upload_guard = true,
          .exclusions = exclusions_at(protection, prefix)};
}

void Fleet::apply_protection() {
  // The personal engine works at the root itself, so its exclusions carry no prefix.
  main.set_protection(mass_protection(protection, account_kind), true,
                      engine::Exclusions(protection.exclusions));
  for (const auto& [id, prefix] : prefixes(spaces, layout.folder_name)) {
    // The list holds copies of the ids, so each engine is looked up again and an id no longer open
    // is skipped.
    auto it = spaces.find(id);
    if (it == spaces.end()) continue;
    Protection p = protection_for(prefix);
    it->second.engine.set_protection(p.mass, p.upload_guard, std::move(p.exclusions));
  }
  // Shares and the website backup are read-only copies.
  for (const auto& [id, prefix] : prefixes(shares, shares_layout.folder_name)) {
    auto it = shares.find(id);
    if (it == shares.end()) continue;
    it->second.engine.set_protection(std::nullopt, false, exclusions_at(protection, prefix));
  }
  // Without a folder name there is no prefix to build, and the engine keeps the protection it
  // already has.
  if (plesk && plesk_layout.folder_name) {
    plesk->engine.set_protection(std::nullopt, false,
                                 exclusions_at(protection, *plesk_layout.folder_name));
  }
}

void Fleet::set_user_paused(bool paused) {
  user_paused = paused;
  main.set_user_paused(paused);
  for (auto& [id, space] : spaces) space.engine.set_user_paused(paused);
  for (auto& [id, share] : shares) share.engine.set_user_paused(paused);
  if (plesk) plesk->engine.set_user_paused(paused);
}

void Fleet::resolve_mass_change(std::string_view id, bool accept) {
  // The view leaves the snapshot before an engine is looked for, so it goes even when its
  // perimeter is no longer open.
  shared->update([&](Shared& s) { forget_mass_change(s, id); });
  const MassChangeRoute route = route_mass_change(id);
  engine::exec::Engine* engine = nullptr;
  switch (route.perimeter) {
    case MassChangeRoute::Perimeter::kPersonal:
      engine = &main;
      break;
    case MassChangeRoute::Perimeter::kPlesk:
      if (plesk) engine = &plesk->engine;
      break;
    case MassChangeRoute::Perimeter::kShare:
      if (auto it = shares.find(route.perimeter_id); it != shares.end()) {
        engine = &it->second.engine;
      }
      break;
    case MassChangeRoute::Perimeter::kSpace:
      if (auto it = spaces.find(route.perimeter_id); it != spaces.end()) {
        engine = &it->second.engine;
      }
      break;
  }
  // A database failure leaves the change held; the next refresh shows it again.
  if (engine != nullptr) (void)engine->resolve_mass_change(route.engine_id, accept);
  // Published on each path, also when no engine was found, because the snapshot has changed either
  // way.
  publish_aggregate(*shared, callback);
}

void Fleet::emit_notice(std::optional<std::string> space_id, std::optional<std::string> space_name,
                        ServiceNotice notice) {
  const std::string name_text =
      space_name ? fmt::format("Some({})", debug::text(*space_name)) : std::string("None");
  // Logged before the callback, since the notice is moved into the event below.
  logfile::write(logfile::kInfo, fmt::format("avviso {} ({})", debug_text(notice), name_text));
  std::optional<std::string> perimeter;
  // The same key form the space's perimeter uses elsewhere: id "abc" gives "ws:abc".
  if (space_id) perimeter = "ws:" + *space_id;
  callback(ServiceEvent{.perimeter = std::move(perimeter),
                        .space = std::move(space_name),
                        .body = std::move(notice)});
}

}  // namespace corvessa::service::fleet
