#pragma once

#include <string_view>

#include "desktop/app.h"
#include "desktop/notify/texts.h"
#include "service/events.h"

// Desktop notifications in the user's language, as far as the user's
// preferences let them through. The preferences are read from the settings
// file at every call. Every function is safe from any thread.
namespace corvessa::desktop::notify {

// Shows what the event calls for, if anything. Called for every service event,
// on the service's worker thread.
void for_event(App& app, const service::ServiceEvent& event);

// The catalogue text of `key` with `args`, unless the master switch, the
// snooze or the switch of the key's class holds it back.
void show(App& app, std::string_view key, const Args& args = {});

// One notification with the product name as title, whatever the preferences.
void show_text(App& app, std::string_view body);

// The catalogue text of `key`, whatever the preferences: the answer to
// something the user has just asked for.
void show_answer(App& app, std::string_view key);

// The test notification and the one that greets a second launch; neither asks
// the preferences.
void show_test(App& app);
void show_already_open(App& app);

// True when an item error must not notify: one was let through less than a
// minute ago. Otherwise the minute starts again now.
bool errors_quiet(App& app);

}  // namespace corvessa::desktop::notify
