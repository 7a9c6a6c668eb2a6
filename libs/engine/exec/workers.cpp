// A run of uploads and downloads: the network parts overlap on short-lived
// workers, while preparing and finishing, and with them every database
// write and event, stay on the engine's thread.
#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "engine/exec/channel.h"
#include "engine/exec/engine.h"
#include "engine/exec/fail_key.h"

namespace corvessa::engine::exec {
namespace {

using plan::Action;
using transfer::DlNet;
using transfer::UpNet;

struct Dispatched {
  std::size_t index = 0;
  transfer::Job job;
};

struct Finished {
  std::size_t index = 0;
  // Empty when the network part failed unexpectedly.
  std::optional<transfer::Net> net;
  std::exception_ptr failure;
};

// Closes the job channel and joins every worker, on every way out.
class Pool {
 public:
  explicit Pool(Channel<Dispatched>& jobs) : jobs_(jobs) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { join(); }

  void start(std::thread thread) { threads_.push_back(std::move(thread)); }
  void join() {
    jobs_.close();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  Channel<Dispatched>& jobs_;
  std::vector<std::thread> threads_;
};

// The server code of a network result, when the server refused it.
std::optional<protocol::ErrorCode> pressure_code(const transfer::Net& net) {
  const protocol::ClientError* error = nullptr;
  if (const auto* up = std::get_if<transfer::Net::Up>(&net.value)) {
    if (const auto* transfer = up->net.get_if<UpNet::Transfer>()) error = &transfer->error;
    if (const auto* final = up->net.get_if<UpNet::Final>()) error = &final->error;
  } else {
    const auto& down = std::get<transfer::Net::Down>(net.value);
    if (const auto* client = down.net.get_if<DlNet::Client>()) error = &client->error;
  }
  if (!error || !error->api_error()) return std::nullopt;
  return error->api_error()->code;
}

}  // namespace

void Engine::adapt_window(const transfer::Net& net) {
  using protocol::ErrorCode;
  const std::optional<ErrorCode> code = pressure_code(net);
  if (code == ErrorCode::kFileTemporarilyUnavailable || code == ErrorCode::kMaintenance ||
      code == ErrorCode::kInternal) {
    workers_now_ = std::max<std::size_t>(workers_now_ - 1, 1);
    worker_streak_ = 0;
  } else if (code == ErrorCode::kRateLimited) {
    workers_now_ = std::max<std::size_t>(workers_now_ / 2, 1);
    worker_streak_ = 0;
  } else if (++worker_streak_ >= workers_now_ && workers_now_ < worker_limit_) {
    ++workers_now_;
    worker_streak_ = 0;
  }
}

Outcome Engine::execute_transfers(std::span<const Action> batch, Cycle& cycle) {
  const std::size_t threads = std::min(std::max<std::size_t>(batch.size(), 1), worker_limit_);
  Channel<Dispatched> jobs;
  Channel<Finished> results(threads);
  Pool pool(jobs);
  // The workers share only these two interfaces and their channels.
  protocol::SyncApi& api = *api_;
  const platform::LocalFs& fs = *fs_;
  const std::uint64_t chunk = config_.chunk_size;
  for (std::size_t i = 0; i < threads; ++i) {
    pool.start(std::thread([&] {
      while (std::optional<Dispatched> next = jobs.receive()) {
        Finished done{.index = next->index};
        try {
          done.net = transfer::run_one(api, fs, chunk, std::move(next->job));
        } catch (...) {
          done.failure = std::current_exception();
        }
        results.send(std::move(done));
      }
      results.leave();
    }));
  }

  struct Tail {
    // Empty for an upload: all of it travels with the job.
    std::optional<Action::Download> download;
    std::optional<FailKey> key;
  };
  std::map<std::size_t, Tail> pending;
  std::optional<Fail> stored;
  std::exception_ptr failure;
  std::size_t in_flight = 0;
  std::size_t next_index = 0;
  std::size_t taken = 0;

  const auto count = [&](const std::optional<FailKey>& key, const Outcome& outcome) {
    track_item(key, outcome, cycle);
    if (outcome) {
      ++cycle.done;
    } else if (outcome.error().is<Fail::Item>()) {
      ++cycle.deferred;
    } else {
      stored = outcome.error();
    }
  };

  for (;;) {
    while (!stored && !failure && in_flight < std::max<std::size_t>(workers_now_, 1) &&
           taken < batch.size()) {
      const Action& action = batch[taken++];
      std::optional<FailKey> key = failure_key(action, cycle);
      cycle.server_trouble = false;
      std::optional<transfer::Job> job;
      Tail tail{.key = key};
      Outcome refused;
      if (const auto* down = action.get_if<Action::Download>()) {
        auto prepared = download_prepare(down->node, down->path, cycle);
        if (prepared) {
          job = std::move(*prepared);
          tail.download = *down;
        } else {
          refused = std::unexpected(prepared.error());
        }
      } else if (const auto* up = action.get_if<Action::Upload>()) {
        auto target = upload_target(up->path, up->overwrite, cycle, cycle.root);
        auto prepared = target ? upload_prepare(*up, std::move(*target), cycle)
                               : std::unexpected(target.error());
        if (prepared) {
          job = std::move(*prepared);
        } else {
          refused = std::unexpected(prepared.error());
        }
      } else {
        refused = execute(action, cycle);
      }
      if (!job) {
        count(key, refused);
        continue;
      }
      cycle.server_trouble = false;
      pending.emplace(next_index, std::move(tail));
      if (!jobs.send({.index = next_index, .job = std::move(*job)})) {
        pending.erase(next_index);
        stored = Fail::Abort{};
        break;
      }
      ++next_index;
      ++in_flight;
    }
    if (in_flight == 0) break;
    std::optional<Finished> result = results.receive();
    if (!result) break;
    --in_flight;
    auto entry = pending.extract(result->index);
    if (!result->net) {
      if (!failure) failure = result->failure;
      continue;
    }
    adapt_window(*result->net);
    if (stored || failure) continue;
    Tail& tail = entry.mapped();
    cycle.server_trouble = false;
    Outcome outcome;
    if (auto* up = std::get_if<transfer::Net::Up>(&result->net->value)) {
      outcome = upload_finish(up->job, up->net, cycle, cycle.root);
    } else {
      auto& down = std::get<transfer::Net::Down>(result->net->value);
      outcome = download_finish(down.job, down.net, *tail.download, cycle, cycle.root);
    }
    count(tail.key, outcome);
  }

  pool.join();
  if (failure) std::rethrow_exception(failure);
  if (stored) return std::unexpected(*stored);
  return {};
}

}  // namespace corvessa::engine::exec
