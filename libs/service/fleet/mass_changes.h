#pragma once

#include <string>
#include <string_view>

#include "service/shared.h"

namespace corvessa::service::fleet {

inline constexpr std::string_view kPersonalKey = "personal";

// The id under which a perimeter's pending mass change is shown and answered:
// the engine's own id for the personal perimeter, else the perimeter key, "|"
// and the engine's id. A "|" or "%" in the key is written "%7C" or "%25", so
// the first "|" always ends the key, whatever ids the server gives.
std::string mass_change_view_id(std::string_view key, std::string_view engine_id);

// Which engine an answered mass change belongs to, and its id there.
struct MassChangeRoute {
  enum class Perimeter { kPersonal, kSpace, kShare, kPlesk };
  Perimeter perimeter = Perimeter::kPersonal;
  // The space or share id; empty otherwise.
  std::string perimeter_id;
  std::string engine_id;
  friend bool operator==(const MassChangeRoute&, const MassChangeRoute&) = default;
};
MassChangeRoute route_mass_change(std::string_view id);

// Recounts the status view's pending mass changes and the file deletions
// waiting to be uploaded (folders are listed with a trailing "/").
void recount_mass_changes(Shared& shared);

// Drops every view with `id` and recounts.
void forget_mass_change(Shared& shared, std::string_view id);

}  // namespace corvessa::service::fleet
