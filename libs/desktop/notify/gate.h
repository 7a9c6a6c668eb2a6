#pragma once

#include <cstdint>
#include <string_view>

#include "desktop/settings/settings.h"

namespace corvessa::desktop::notify {

// Which preference switches a notification off, by its text key.
enum class KeyClass { kAlways, kShares, kRevoked, kConflicts, kErrors };

KeyClass key_class(std::string_view key);

// Whether the preferences let a notification of `key_class` through at
// `now_ms` (milliseconds since the epoch). Only an explicit false switches
// off; the prompts of class always pass even a snooze.
bool gate_open(KeyClass key_class, const settings::Settings& prefs, std::int64_t now_ms);

}  // namespace corvessa::desktop::notify
