/*
 * Opens a sync engine on a real folder for benchmarks, times steps, and replays recorded requests
 * with curl for comparison. The replay deals the requests out to one curl configuration per
 * connection, writes all files first, then times only the curl processes and checks their statuses
 * afterwards. Setup errors and failed answers abort the process, so that no figure comes from a
 * broken run.
 */
#include "service/testing/loopback_engine.h"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/testing/recording_sink.h"
#include "platform/rules.h"
#include "platform/std_fs.h"
#include "protocol/clock.h"
#include "service/account/folder_owner.h"
#include "service/fleet/root_check.h"
#include "service/layout/marker.h"

namespace corvessa::service::testing {
namespace {

using http::testing::ReceivedRequest;

// Headers curl writes itself, or that would change how the body is sent,
// and the peer's addresses, which the server notes among them.
bool replayed(const std::string& name) {
  for (const char* own :
       {"Host", "Content-Length", "Transfer-Encoding", "Expect", "Connection", "Authorization",
        "Accept-Encoding", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    // Header names are compared without regard to case, as HTTP treats them. The recorded
    // Authorization is dropped because config_for writes one with the caller's token.
    if (strcasecmp(name.c_str(), own) == 0) return false;
  }
  return true;
}

// A curl configuration value: quoted, with backslashes and quotes escaped.
std::string quoted(const std::string& text) {
  // For example, a"b becomes "a\"b" with the outer quotes included.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One configuration for one connection: every request of `part`, in order,
// each followed by its status on a line of the output.
std::string config_for(const std::vector<const ReceivedRequest*>& part,
                       const http::testing::LoopbackServer& server, const std::string& token,
                       const std::string& dir, std::size_t& next_file) {
  std::string out;
  for (const ReceivedRequest* request : part) {
    // Between requests only: curl refuses a last group with no URL.
    if (!out.empty()) out += "next\n";
    const std::string target = request->path + (request->query.empty() ? "" : "?" + request->query);
    out += "url = " + quoted(server.url(target)) + "\n";
    // Naming HEAD as a mere request method would leave curl waiting for a body that never comes;
    // its head option expects none.
    if (request->method == "HEAD") {
      out += "head\n";
    } else {
      out += "request = " + quoted(request->method) + "\n";
    }
    for (const auto& [name, value] : request->headers) {
      if (replayed(name)) out += "header = " + quoted(name + ": " + value) + "\n";
    }
    out += "header = " + quoted("Authorization: Bearer " + token) + "\n";
    // A header with no value tells curl to leave out its own Expect, which could otherwise make it
    // pause for a 100 Continue before sending a body.
    out += "header = \"Expect:\"\n";
    // next_file is shared by all the configurations of a replay, so no two requests use the same
    // file: if the first connection has three requests, they take 0 to 2 and the second connection
    // starts at 3.
    const std::string file = fmt::format("{}/{}", dir, next_file++);
    if (request->body_size > 0) {
      // A body that was not recorded in full cannot be sent again as it was.
      if (request->body.size() != request->body_size) std::abort();
      std::ofstream(file + ".in", std::ios::binary) << request->body;
      out += "data-binary = " + quoted("@" + file + ".in") + "\n";
    }
    out += "output = " + quoted(file + ".out") + "\n";
    // The configuration file gets a backslash and an n, which curl itself turns into the line end
    // after each status.
    out += "write-out = \"%{http_code}\\n\"\n";
  }
  return out;
}

// The account whose folders the engines synchronise, as the service marks
// them.
const layout::RootMarker kAccount{.server_url = "https://archivio.example",
                                  .email = "anna@example.com"};

}  // namespace

engine::exec::Engine open_engine(const std::string& root, const std::string& db,
                                 std::shared_ptr<protocol::SyncApi> api,
                                 engine::exec::EngineConfig config) {
  // The folder is marked before the engine opens, for the same kAccount that the root check below
  // is built from; the two must stay in step.
  if (!account::FolderOwner::normalised(kAccount.server_url, kAccount.email).write(root)) {
    std::abort();
  }
  auto fs = platform::StdFs::open(root);
  if (!fs) std::abort();
  auto engine = engine::exec::Engine::open(
      db,
      {.fs = std::make_unique<platform::StdFs>(std::move(*fs)),
       .rules = std::make_shared<platform::StandardRules>(platform::PlatformProfile::kLinux),
       .api = std::move(api),
       .clock = std::make_shared<protocol::SystemClock>(),
       .sink = std::make_unique<engine::testing::RecordingSink>(),
       .root_check = fleet::personal_root_check(kAccount)},
      std::move(config));
  if (!engine) std::abort();
  return std::move(*engine);
}

void run_until_idle(engine::exec::Engine& engine) {
  const auto last = engine.run_until_idle(50);
  if (!last || last->aborted) std::abort();
}

double seconds_of(const std::function<void()>& run) {
  // The steady clock does not jump when the system time is set.
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // An even count gives the upper of the two middle values: 1, 2, 3, 4 gives index 2, so 3. The
  // sort works on the function's own copy.
  return values[values.size() / 2];
}

double curl_replay(const std::vector<ReceivedRequest>& requests,
                   const http::testing::LoopbackServer& server, const std::string& token,
                   int connections, const std::string& work_dir) {
  std::filesystem::create_directories(work_dir);
  std::vector<std::vector<const ReceivedRequest*>> parts(static_cast<std::size_t>(connections));
  // With five requests and two connections, the first takes 0, 2 and 4 and the second 1 and 3.
  // connections must be at least 1 and no more than the number of requests, since a part left
  // empty makes a configuration with no URL.
  for (std::size_t i = 0; i < requests.size(); ++i) parts[i % parts.size()].push_back(&requests[i]);
  std::size_t next_file = 0;
  std::vector<std::string> configs;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    configs.push_back(fmt::format("{}/conn-{}.curl", work_dir, i));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // curl reads it.
    std::ofstream(configs.back()) << config_for(parts[i], server, token, work_dir, next_file);
  }
  const double seconds = seconds_of([&] {
    std::vector<pid_t> children;
    // All children start before the first is waited for, so the connections run at the same time.
    for (std::size_t i = 0; i < configs.size(); ++i) {
      const std::string statuses = configs[i] + ".status";
      const pid_t child = ::fork();
      if (child == 0) {
        ::execlp("sh", "sh", "-c",
                 fmt::format("exec curl -sS -K {} > {}", configs[i], statuses).c_str(), nullptr);
        // Reached only if exec fails; _exit keeps the child from running the parent's exit
        // handlers or flushing its buffers a second time.
        _exit(127);
      }
      children.push_back(child);
    }
    for (const pid_t child : children) {
      int status = 0;
      // Thanks to exec in the shell command, this is curl's own exit status.
      if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::abort();
      }
    }
  });
  // curl exits with 0 on an HTTP error too, unless told otherwise, so each status is checked here,
  // outside the timed part.
  for (const std::string& config : configs) {
    std::ifstream statuses(config + ".status");
    for (std::string line; std::getline(statuses, line);) {
      if (!line.starts_with('2')) std::abort();
    }
  }
  return seconds;
}

}  // namespace corvessa::service::testing
