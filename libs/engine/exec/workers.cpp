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
#include "engine/exec/finish_slice.h"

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
  const std::stop_token stop = config_.stop;
  for (std::size_t i = 0; i < threads; ++i) {
    pool.start(std::thread([&] {
      while (std::optional<Dispatched> next = jobs.receive()) {
        Finished done{.index = next->index};
        try {
          done.net = transfer::run_one(api, fs, chunk, std::move(next->job),
                                       bandwidth::process_limiter(), stop);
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
  // Rows of finished transfers not yet committed, and intents waiting for the
  // next commit.
  FinishSlice slice;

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
  const auto window = [&] { return std::max<std::size_t>(workers_now_, 1); };
  const auto is_transfer = [](const Action& action) {
    return action.is<Action::Upload>() || action.is<Action::Download>();
  };

  // Prepares the transfers the window lets in, up to the next action of
  // another kind; their journal entries go into the open transaction.
  const auto prepare_transfers = [&](std::vector<std::pair<Tail, transfer::Job>>& ready) {
    while (in_flight + ready.size() < window() && taken < batch.size() &&
           is_transfer(batch[taken]) && !stored && !stop.stop_requested()) {
      const Action& action = batch[taken++];
      std::optional<FailKey> key = failure_key(action, cycle);
      cycle.server_trouble = false;
      std::expected<transfer::Job, Fail> job = std::unexpected(Fail::Item{});
      Tail tail{.key = key};
      if (const auto* down = action.get_if<Action::Download>()) {
        job = download_prepare(down->node, down->path, cycle);
        tail.download = *down;
      } else {
        const auto& up = *action.get_if<Action::Upload>();
        auto target = upload_target(up.path, up.overwrite, cycle, cycle.root);
        job = target ? upload_prepare(up, std::move(*target), cycle)
                     : std::unexpected(target.error());
      }
      if (!job) {
        count(key, std::unexpected(job.error()));
        continue;
      }
      cycle.server_trouble = false;
      ready.emplace_back(std::move(tail), std::move(*job));
    }
  };
  const auto send = [&](std::vector<std::pair<Tail, transfer::Job>>& ready) {
    for (auto& [tail, job] : ready) {
      if (stored) return;
      pending.emplace(next_index, std::move(tail));
      if (!jobs.send({.index = next_index, .job = std::move(job)})) {
        pending.erase(next_index);
        stored = Fail::Abort{};
        return;
      }
      ++next_index;
      ++in_flight;
    }
  };

  // Results received and not yet finished, and successes whose rows wait
  // for the next commit.
  std::vector<std::pair<Finished, Tail>> arrived;
  std::vector<std::optional<FailKey>> finished;
  const auto commit_finished = [&](std::expected<void, db::DbError> committed) {
    if (!committed) {
      if (!stored) stored = Fail::Db{EngineError(std::move(committed.error()))};
    } else {
      for (const std::optional<FailKey>& key : finished) count(key, {});
    }
    finished.clear();
  };

  for (;;) {
    // One commit a round: the rows of the transfers finished in the last one,
    // the placements of the downloads just arrived and the journal entries of
    // the transfers fed now. Nothing is sent or moved into place before it.
    std::vector<std::pair<Tail, transfer::Job>> ready;
    if (!stored && !failure) {
      slice.add([&](db::Db& tx) -> std::expected<void, db::DbError> {
        for (const auto& [result, tail] : arrived) {
          const auto* down =
              result.net ? std::get_if<transfer::Net::Down>(&result.net->value) : nullptr;
          if (!down || !down->net.get_if<DlNet::Done>()) continue;
          if (auto ok = record_placement(tx, down->job); !ok) return ok;
        }
        prepare_transfers(ready);
        return {};
      });
      auto committed = slice.commit(db_);
      // Entries rolled back must not be sent.
      if (!committed) ready.clear();
      commit_finished(std::move(committed));
    }
    send(ready);

    for (auto& [result, tail] : arrived) {
      if (stored || failure) break;
      cycle.server_trouble = false;
      Outcome outcome;
      if (auto* up = std::get_if<transfer::Net::Up>(&result.net->value)) {
        outcome = upload_finish(up->job, up->net, cycle, cycle.root, slice);
      } else {
        auto& down = std::get<transfer::Net::Down>(result.net->value);
        outcome = download_finish(down.job, down.net, *tail.download, cycle, cycle.root, slice);
      }
      if (outcome) {
        finished.push_back(std::move(tail.key));
      } else {
        count(tail.key, outcome);
      }
    }
    arrived.clear();

    while (!stored && !failure && in_flight < window() && taken < batch.size() &&
           !is_transfer(batch[taken])) {
      const Action& action = batch[taken++];
      std::optional<FailKey> key = failure_key(action, cycle);
      cycle.server_trouble = false;
      count(key, execute(action, cycle));
    }
    if (!stored && !failure && in_flight < window() && taken < batch.size()) continue;
    if (in_flight == 0) break;

    // The next result and every other one already waiting.
    std::optional<Finished> next = results.receive();
    if (!next) break;
    do {
      --in_flight;
      auto entry = pending.extract(next->index);
      if (!next->net) {
        if (!failure) failure = next->failure;
        continue;
      }
      adapt_window(*next->net);
      if (!stored && !failure) arrived.emplace_back(std::move(*next), std::move(entry.mapped()));
    } while ((next = results.try_receive()));
  }

  pool.join();
  if (auto committed = commit_slice(slice); !committed) {
    if (!stored) stored = committed.error();
    finished.clear();
  }
  for (const std::optional<FailKey>& key : finished) count(key, {});
  if (failure) std::rethrow_exception(failure);
  if (stored) return std::unexpected(*stored);
  return {};
}

}  // namespace corvessa::engine::exec
