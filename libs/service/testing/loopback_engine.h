#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/exec/config.h"
#include "engine/exec/engine.h"
#include "http/testing/loopback_server.h"
#include "protocol/sync_api.h"

// What the service's benchmarks share: an engine over a real folder and a
// loopback archive, the time a step takes, and curl sending the requests an
// engine sent, to measure the engine against the wire.
namespace corvessa::service::testing {

// An engine on `root` with its state database at `db`, reaching the archive
// through `api`, on the system's clock as the service runs it: its batches
// and waits end by time.
engine::exec::Engine open_engine(const std::string& root, const std::string& db,
                                 std::shared_ptr<protocol::SyncApi> api,
                                 engine::exec::EngineConfig config = {});

// Cycles until idle; aborts unless they ended without an error.
void run_until_idle(engine::exec::Engine& engine);

double seconds_of(const std::function<void()>& run);

// The middle value; the machine is shared, and one run says little.
double median(std::vector<double> values);

// Sends `requests` again with curl to `server`, over `connections` kept-alive
// connections at once (each taking every `connections`-th request, in
// order), with `token` as the bearer. Bodies sent and answers received are
// files of their own below `work_dir`, as a client reads and stores them.
// Gives the seconds taken; aborts when any answer is not a success.
double curl_replay(const std::vector<http::testing::ReceivedRequest>& requests,
                   const http::testing::LoopbackServer& server, const std::string& token,
                   int connections, const std::string& work_dir);

}  // namespace corvessa::service::testing
