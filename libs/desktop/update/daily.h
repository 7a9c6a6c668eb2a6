#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "desktop/app.h"
#include "desktop/update/updater_key.h"

namespace corvessa::desktop::update {

inline constexpr std::chrono::seconds kCheckPause{86'400};

// Runs `check` at once and again after every pause; `pause` blocks for the
// time asked and answers whether to go on, which only a test ever denies.
void check_daily(const std::function<void()>& check,
                 const std::function<bool(std::chrono::seconds)>& pause);

// The update thread: detached, for the life of the process, each check's
// status dropped. A system that refuses the thread ends the start-up.
void spawn_update_checks(const std::shared_ptr<App>& app, const UpdaterKey& key);

}  // namespace corvessa::desktop::update
