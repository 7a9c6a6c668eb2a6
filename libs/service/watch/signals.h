#pragma once

#include "service/channel.h"
#include "service/commands.h"
#include "service/watch/watcher.h"

// What the service loop hears of the file watcher.
namespace corvessa::service::watch {

// The folder in which the engine stages downloads; nothing in it counts.
inline constexpr std::string_view kStagingFolder = ".~sync-staging";

// Sends `Msg::WatchLimit` for a limit error, and one `Msg::LocalChange` for
// an event with a path outside every staging folder; nothing otherwise.
// Failed sends are dropped.
void forward(const Result& result, const Sender<Msg>& tx);

// A watcher handler that forwards through `tx`.
Handler forwarding_to(Sender<Msg> tx);

}  // namespace corvessa::service::watch
