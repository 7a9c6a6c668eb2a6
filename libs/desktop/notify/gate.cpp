/*
 * Sorts a notification's text key into a class by prefix, then decides from the preferences
 * whether that class may be shown. The two steps share no state: the caller passes the class from
 * the first into the second, with the settings and the current time. The second asks the broadest
 * question first: the exempt class, then the master switch, the snooze and last the class's own
 * switch.
 */
#include "desktop/notify/gate.h"

#include <algorithm>
#include <array>
#include <optional>

namespace corvessa::desktop::notify {
namespace {

struct Family {
  KeyClass key_class;
  // Shorter lists end in empty prefixes, which match nothing.
  std::array<std::string_view, 4> prefixes;
};

// Tried in order; a key that matches none is an error.
constexpr std::array<Family, 4> kFamilies{{
    {KeyClass::kAlways, {"mass_change_pending", "mass_delete", "upload_guard", "device_wiped"}},
    {KeyClass::kConflicts,
     {"conflict", "local_copy_set_aside", "selective_set_aside", "read_only_violation"}},
    {KeyClass::kShares, {"shares_added", "share_rights_changed"}},
    {KeyClass::kRevoked,
     {"share_revoked", "share_folder_removed", "plesk_backup_removed",
      "plesk_backup_folder_removed"}},
}};

// An unset flag compares unequal to false, so it counts as on.
bool off(const std::optional<bool>& flag) { return flag == false; }

}  // namespace

KeyClass key_class(std::string_view key) {
  // Only a leading "event." is dropped: "notify.device_wiped" keeps its whole text, matches no
  // prefix and falls to kErrors.
  if (key.starts_with("event.")) key.remove_prefix(6);
  for (const Family& family : kFamilies) {
    if (std::ranges::any_of(family.prefixes, [&](std::string_view prefix) {
          return !prefix.empty() && key.starts_with(prefix);
        })) {
      return family.key_class;
    }
  }
  return KeyClass::kErrors;
}

bool gate_open(KeyClass key_class, const settings::Settings& prefs, std::int64_t now_ms) {
  if (key_class == KeyClass::kAlways) return true;
  if (off(prefs.notifications)) return false;
  // The comparison is strict, so the gate opens at the very millisecond the snooze ends.
  if (prefs.notify_snooze_until_ms && now_ms < *prefs.notify_snooze_until_ms) return false;
  switch (key_class) {
    case KeyClass::kShares:
      return !off(prefs.notify_shares);
    case KeyClass::kRevoked:
      return !off(prefs.notify_revoked);
    case KeyClass::kConflicts:
      return !off(prefs.notify_conflicts);
    case KeyClass::kErrors:
      return !off(prefs.notify_errors);
    case KeyClass::kAlways:
      break;
  }
  return true;
}

}  // namespace corvessa::desktop::notify
