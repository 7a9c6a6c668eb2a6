#pragma once

#include "service/channel.h"
#include "service/commands.h"
#include "service/fleet/account_refresh.h"
#include "service/fleet/fleet.h"
#include "service/fleet/wait_policy.h"

namespace corvessa::http {
class HttpSync;
}

namespace corvessa::service::fleet {

// The body of the thread "motore": serves the channel's messages in arrival
// order and runs the service rounds between them, waiting between rounds as
// their outcomes say. Returns on Shutdown or once every sender is gone.
// `client` is null in a service built without the HTTP client.
void run_loop(Fleet fleet, http::HttpSync* client, const LogoOwner& owner, const LoopTiming& timing,
              Receiver<Msg> receiver);

}  // namespace corvessa::service::fleet
