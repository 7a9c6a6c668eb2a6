#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app.h"
#include "desktop/ports/paths.h"
#include "protocol/token_store.h"
#include "service/service_error.h"
#include "service/wipe/guard.h"

// The remote wipe of this computer on the desktop side: the service's data
// goes, the account is forgotten, and the server hears that it was done.
namespace corvessa::desktop::bridge {

// The waits between the attempts to deliver a saved confirmation.
inline constexpr std::array<std::uint64_t, 8> kWipeRetryWaitsMs{30'000,  60'000,  120'000, 300'000,
                                                                600'000, 900'000, 900'000, 900'000};

// How long a wipe waits for starts and stops still at work before it
// deletes: a start hung on an unanswering mount must not hold it for good.
inline constexpr std::chrono::seconds kWorkWait{15};

// The application's own folders, never to be the synchronised one.
service::wipe::WipeGuard wipe_guard(const Paths& paths);

// The account leaves the settings; its server stays as the one to offer at
// the next sign-in, and the settings say that this computer was wiped.
void mark_wiped(const Paths& paths);

// The wipe thread, started by the pump after it set `wipe_started`, which
// the thread clears when it ends.
void start_wipe(const std::shared_ptr<App>& app);

// The wipe itself, on the wipe thread, with `wipe_started` set: whatever the
// slot holds, the account of the settings is wiped, its folder emptied and
// no service of it is left running or started.
void run_wipe(App& app);

// For a start with `store`'s credentials: when a pending wipe names them they
// are forgotten with the account of the settings, and the start is refused
// ("login_required"); a keyring that cannot tell refuses it too
// ("keychain_unavailable"). None when the start may go on.
std::optional<service::ServiceError> refuse_wiped_start(App& app, const std::string& data_dir,
                                                        protocol::TokenStore& store);

// Sends a saved confirmation until it is delivered, refused or abandoned,
// at most once more than there are waits. Blocks for over an hour at worst.
void retry_wipe_done(App& app);

// At start, before the service: a wipe that did not finish forgets the
// account it belongs to, and its confirmation is sent on a thread of its own.
void resume_pending_wipe(const std::shared_ptr<App>& app);

}  // namespace corvessa::desktop::bridge
