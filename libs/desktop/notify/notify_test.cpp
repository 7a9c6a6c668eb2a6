/*
 * Runs events and direct calls through the notification functions and compares what a fake
 * notifier was given. Each test saves settings to the test application's paths, sends events, and
 * moves the fake clock by hand where time matters. The quiet period for item errors is one object
 * for the whole process and outlives the fixture. It holds only on the clock it began on, so a
 * test that brings a new clock starts without a period.
 */
#include "desktop/notify/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "desktop/text/ui_text.h"

namespace corvessa::desktop::notify {
namespace {

namespace ev = engine::events;
using service::ServiceEvent;
using testing::FakeNotifier;
using ui_text::Lang;

ServiceEvent engine_event(ev::EngineEvent event) { return {.perimeter = "personal", .body = event}; }

const ServiceEvent kConflict = engine_event(ev::EngineEvent::Conflict{"a.txt", "a (2).txt"});
const ServiceEvent kMassDelete = engine_event(ev::EngineEvent::MassChangePending{.count = 12});
const ServiceEvent kGuard = engine_event(ev::EngineEvent::UploadGuardTriggered{.ransomware = 1});
const ServiceEvent kShare = {.body = service::ServiceNotice::SharesAdded{3, "", ""}};

ServiceEvent item_error_event(ev::ItemErrorCode code) {
  return engine_event(ev::EngineEvent::ItemError{.path = "r.pdf", .error = code});
}
const ServiceEvent kServerError = item_error_event(ev::ItemErrorCode::Server{});

class NotifyTest : public ::testing::Test {
 protected:
  // The language is fixed to English so that bodies can be compared with en(). ASSERT_TRUE leaves
  // only this function on failure; the calling test goes on.
  void set(settings::Settings prefs) {
    prefs.language = "en";
    ASSERT_TRUE(settings::save(*t_.paths, prefs));
  }
  // Whole wall-clock seconds scaled to milliseconds, the unit of `notify_snooze_until_ms`.
  std::int64_t now_ms() const { return static_cast<std::int64_t>(t_.clock->wall_unix_s()) * 1000; }
  // The bodies shown so far, in order.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const FakeNotifier::Shown& shown : t_.notifier->shown()) out.push_back(shown.body);
    return out;
  }
  // Calls the catalogue directly, without the isolates and singular forms of render_shown. The two
  // agree here because the arguments are plain ASCII and no count is 1.
  static std::string en(std::string_view key, std::initializer_list<ui_text::Arg> args = {}) {
    return ui_text::tr(Lang::kEn, key, args);
  }

  testing::TestApp t_;
  App& app_ = *t_.app;
};

TEST_F(NotifyTest, AnEventIsShownInTheSettingsLanguageUnderTheProductName) {
  // Saved directly, since set() would overwrite the language with "en".
  ASSERT_TRUE(settings::save(*t_.paths, {.language = "it"}));
  for_event(app_, kConflict);
  ASSERT_EQ(t_.notifier->shown().size(), 1u);
  EXPECT_EQ(
      t_.notifier->shown()[0],
      (FakeNotifier::Shown{ui_text::tr(Lang::kIt, "notification.title"),
                           ui_text::tr(Lang::kIt, "event.conflict",
                                       {{"path", "a.txt"}, {"conflict_copy", "a (2).txt"}})}));
  EXPECT_EQ(t_.notifier->shown()[0].title, "Corvessa");
}

TEST_F(NotifyTest, WithNotificationsOffOnlyThePromptsComeThrough) {
  set({.notifications = false});
  // The bodies expected below follow the order of this list: the conflict, the share and the
  // server error drop out, and the two prompts remain.
  for (const ServiceEvent& event : {kConflict, kMassDelete, kShare, kGuard, kServerError}) {
    for_event(app_, event);
  }
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          en("event.mass_change_pending.delete.upload", {{"count", "12"}}),
                          en("event.upload_guard_ransomware")}));
}

TEST_F(NotifyTest, ASnoozeSilencesAllButThePromptsUntilItEnds) {
  set({.notify_snooze_until_ms = now_ms() + 5'000});
  for_event(app_, kConflict);
  for_event(app_, kMassDelete);
  EXPECT_EQ(bodies().size(), 1u);
  // The clock now stands exactly at the snooze's end, which already lets the second conflict
  // through.
  t_.clock->advance_ms(5'000);
  for_event(app_, kConflict);
  EXPECT_EQ(bodies().size(), 2u);
}

TEST_F(NotifyTest, ASwitchedOffClassSilencesOnlyItsOwnKeys) {
  set({.notify_conflicts = false});
  for_event(app_, kConflict);
  for_event(app_, kShare);
  // This key matches no prefix of the gate, so it belongs to the errors class: it passes while
  // only conflicts are off and is silent once errors are.
  show(app_, "update.available", {{"version", "2.0.1"}});
  EXPECT_EQ(bodies(), (std::vector<std::string>{en("event.shares_added_many", {{"count", "3"}}),
                                                en("update.available", {{"version", "2.0.1"}})}));
  set({.notify_errors = false});
  show(app_, "update.available", {{"version", "2.0.1"}});
  EXPECT_EQ(bodies().size(), 2u);
}

TEST_F(NotifyTest, ItemErrorsNotifyOncePerMinute) {
  set({});
  for_event(app_, kServerError);
  t_.clock->advance_ms(30'000);
  for_event(app_, kServerError);
  EXPECT_EQ(bodies().size(), 1u);
  // 60,000 ms after the first error the period is over. The error silenced at 30,000 ms did not
  // restart it, or this one would be silent too.
  t_.clock->advance_ms(30'000);
  for_event(app_, kServerError);
  EXPECT_EQ(bodies().size(), 2u);
  // Other notifications are not held back by the period.
  for_event(app_, kConflict);
  EXPECT_EQ(bodies().size(), 3u);
}

TEST_F(NotifyTest, ConnectionErrorsShowNothingAndLeaveThePeriodAlone) {
  set({});
  for_event(app_, item_error_event(ev::ItemErrorCode::Network{}));
  for_event(app_, item_error_event(ev::ItemErrorCode::Protocol{}));
  EXPECT_TRUE(bodies().empty());
  // Had either connection error begun a period, this server error would be silent, as the clock
  // has not moved.
  for_event(app_, kServerError);
  EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(NotifyTest, AnItemErrorHeldBackByThePreferencesStillBeginsThePeriod) {
  set({.notify_errors = false});
  // for_event asks errors_quiet before the gate, so the period begins although nothing is shown.
  for_event(app_, kServerError);
  set({});
  // One millisecond short of the minute: the preferences now allow the error, and the period alone
  // silences it.
  t_.clock->advance_ms(59'999);
  for_event(app_, kServerError);
  EXPECT_TRUE(bodies().empty());
  t_.clock->advance_ms(1);
  for_event(app_, kServerError);
  EXPECT_EQ(bodies().size(), 1u);
}

// Both calls go through show_text, which reaches the notifier without asking the gate, so three
// settings that would each silence an error have no effect.
TEST_F(NotifyTest, TheApplicationsOwnNotificationsIgnoreThePreferences) {
  set({.notifications = false, .notify_errors = false, .notify_snooze_until_ms = now_ms() + 1});
  show_test(app_);
  show_already_open(app_);
  EXPECT_EQ(bodies(),
            (std::vector<std::string>{en("notification.test"), en("notification.already_open")}));
}

}  // namespace
}  // namespace corvessa::desktop::notify
