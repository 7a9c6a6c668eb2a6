#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "desktop/settings/settings.h"
#include "desktop/update/channel.h"
#include "desktop/update/installation.h"
#include "desktop/update/update_status.h"
#include "desktop/update/updater_key.h"

// The update check and the status the pages show.
namespace corvessa::desktop::update {

// The updater key of the embedded configuration, read anew at every call;
// none when it is missing or unusable, and then no check ever runs.
std::optional<UpdaterKey> updater_key();

// Sets "enabled", "result" "never" and the channel of the settings.
void init_status(App& app, bool enabled);

// One whole check: the manifests of the channels in force, their
// verification, the choice of the newest release and, for a client that
// replaces itself, the updater's confirmation. Records the outcome, tells the
// pages and announces a version not on offer before. Returns the status as
// the check left it.
UpdateStatus run_check(App& app, const UpdaterKey& key);
UpdateStatus run_check(App& app, const UpdaterKey& key, const Installation& installation);

// Beta when the settings ask for it, else stable.
Channel channel_in(const settings::Settings& settings);

// The settings' update site without white space and trailing slashes, when
// that is an https address; otherwise `builtin`.
std::string base_address(const std::optional<std::string>& site, std::string_view builtin);

}  // namespace corvessa::desktop::update
