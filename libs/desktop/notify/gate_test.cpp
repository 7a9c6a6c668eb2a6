/*
 * Pins the gate with two tables: keys with the class each must get, and preferences with the class
 * asked about and the expected answer. The rows go through EXPECT_EQ and print their key or label,
 * so one failing row is named and does not hide the later ones. The time is a constant passed in,
 * so no clock takes part.
 */
#include "desktop/notify/gate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace corvessa::desktop::notify {
namespace {

TEST(KeyClassTest, TheKeyAloneDecides) {
  struct Case {
    std::string_view key;
    KeyClass key_class;
  };
  // A prefix counts at the start alone. "state.stopped.share_revoked" holds "share_revoked"
  // further in and still falls to kErrors, and "event.plesk_backup_choice" shares only its first
  // words with the two Plesk prefixes. The empty key matches nothing either.
  const Case cases[] = {
      {"event.mass_change_pending.delete.upload", KeyClass::kAlways},
      {"event.upload_guard_encrypted", KeyClass::kAlways},
      {"mass_delete.shared_one", KeyClass::kAlways},
      {"event.device_wiped", KeyClass::kAlways},
      {"event.conflict", KeyClass::kConflicts},
      {"event.read_only_violation_copy", KeyClass::kConflicts},
      {"event.selective_set_aside", KeyClass::kConflicts},
      {"event.shares_added_many", KeyClass::kShares},
      {"event.share_rights_changed.view", KeyClass::kShares},
      {"event.share_revoked", KeyClass::kRevoked},
      {"event.plesk_backup_folder_removed", KeyClass::kRevoked},
      {"event.plesk_backup_choice", KeyClass::kErrors},
      {"event.workspace_archived.revoked", KeyClass::kErrors},
      {"event.item_error", KeyClass::kErrors},
      // Outside the "event." family the whole key is tested.
      {"notify.device_wiped", KeyClass::kErrors},
      {"notify.plesk_backup_no_space", KeyClass::kErrors},
      {"update.available", KeyClass::kErrors},
      {"state.stopped.share_revoked", KeyClass::kErrors},
      {"conflict", KeyClass::kConflicts},
      {"", KeyClass::kErrors},
  };
  for (const Case& c : cases) EXPECT_EQ(key_class(c.key), c.key_class) << c.key;
}

TEST(GateTest, OnlyAnExplicitFalseOrAFutureSnoozeHoldsBack) {
  // The snooze rows sit around this instant: kNow + 1 still holds back, while kNow and kNow - 1 do
  // not, because the gate asks whether now is strictly before the end.
  constexpr std::int64_t kNow = 1'700'000'000'000;
  struct Case {
    const char* label;
    settings::Settings prefs;
    KeyClass key_class;
    bool open;
  };
  // Each switch is tried on its own class and, for shares, conflicts and errors, on another class
  // that must stay open. The "prompt" rows show that kAlways is answered before a switch or the
  // snooze is looked at.
  const Case cases[] = {
      {"nothing set", {}, KeyClass::kErrors, true},
      {"all true",
       {.notifications = true,
        .notify_shares = true,
        .notify_revoked = true,
        .notify_conflicts = true,
        .notify_errors = true},
       KeyClass::kShares,
       true},
      {"master off", {.notifications = false}, KeyClass::kConflicts, false},
      {"master off, prompt", {.notifications = false}, KeyClass::kAlways, true},
      {"snoozed", {.notify_snooze_until_ms = kNow + 1}, KeyClass::kShares, false},
      {"snoozed, prompt", {.notify_snooze_until_ms = kNow + 1}, KeyClass::kAlways, true},
      {"snooze ends now", {.notify_snooze_until_ms = kNow}, KeyClass::kErrors, true},
      {"snooze past", {.notify_snooze_until_ms = kNow - 1}, KeyClass::kErrors, true},
      {"snooze negative", {.notify_snooze_until_ms = -5}, KeyClass::kErrors, true},
      {"shares off", {.notify_shares = false}, KeyClass::kShares, false},
      {"shares off, revoked", {.notify_shares = false}, KeyClass::kRevoked, true},
      {"revoked off", {.notify_revoked = false}, KeyClass::kRevoked, false},
      {"conflicts off", {.notify_conflicts = false}, KeyClass::kConflicts, false},
      {"conflicts off, errors", {.notify_conflicts = false}, KeyClass::kErrors, true},
      {"errors off", {.notify_errors = false}, KeyClass::kErrors, false},
      {"errors off, prompt", {.notify_errors = false}, KeyClass::kAlways, true},
  };
  for (const Case& c : cases) EXPECT_EQ(gate_open(c.key_class, c.prefs, kNow), c.open) << c.label;
}

}  // namespace
}  // namespace corvessa::desktop::notify
