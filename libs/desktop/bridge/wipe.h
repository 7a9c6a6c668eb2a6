#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "desktop/app.h"
#include "desktop/ports/paths.h"
#include "service/wipe/guard.h"

// The remote wipe of this computer on the desktop side: the service's data
// goes, the account is forgotten, and the server hears that it was done.
namespace corvessa::desktop::bridge {

// The waits between the attempts to deliver a saved confirmation.
inline constexpr std::array<std::uint64_t, 8> kWipeRetryWaitsMs{30'000,  60'000,  120'000, 300'000,
                                                                600'000, 900'000, 900'000, 900'000};

// The application's own folders, never to be the synchronised one.
service::wipe::WipeGuard wipe_guard(const Paths& paths);

// The wipe thread, started by the pump after it set `wipe_started`, which
// the thread clears when it ends.
void start_wipe(const std::shared_ptr<App>& app);

// The wipe itself, on the wipe thread; nothing happens unless a service runs.
void run_wipe(App& app);

// Sends a saved confirmation until it is delivered, refused or abandoned,
// at most once more than there are waits. Blocks for over an hour at worst.
void retry_wipe_done(App& app);

// At start, before the service: a wipe that did not finish forgets the
// account it belongs to, and its confirmation is sent on a thread of its own.
void resume_pending_wipe(const std::shared_ptr<App>& app);

}  // namespace corvessa::desktop::bridge
