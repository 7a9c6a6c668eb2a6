// A run of uploads and downloads: the network parts overlap on short-lived
// workers, while preparing and finishing, and with them every database
// write and event, stay on the engine's thread.
#include <algorithm>
#include <chrono>
#include <deque>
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
#include "engine/journal.h"

namespace corvessa::engine::exec {
namespace {

using plan::Action;
using transfer::DlNet;
using transfer::UpNet;

// How many transfers are journalled before the workers need them, and how
// many finished ones, or for how long, wait for one commit together.
constexpr std::size_t kJournalAhead = 64;
constexpr std::size_t kSettleRows = 64;
constexpr std::uint64_t kSettleMs = 200;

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
  // Transfers whose journal entries are committed, waiting for a worker: a
  // worker that ends one takes the next without waiting for a commit.
  std::deque<std::pair<Tail, transfer::Job>> ready;
  // Results received and not yet finished, and successes whose rows wait
  // for the next commit.
  std::deque<std::pair<Finished, Tail>> arrived;
  std::vector<std::optional<FailKey>> finished;
  std::uint64_t unsettled_since_ms = 0;
  bool waited_out = false;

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
  const auto going = [&] { return !stored && !failure; };
  const auto more_transfers = [&] { return taken < batch.size() && is_transfer(batch[taken]); };
  const auto unsettled = [&] { return !arrived.empty() || !slice.empty(); };
  // The answers so far hold every upload, as the upload gates tell.
  const auto uploads_held = [&] {
    const std::uint64_t now = clock_->monotonic_ms();
    return cycle.quota_full_seen || now < storage_full_until_ms_ || now < space_missing_until_ms_;
  };

  // Prepares transfers up to the next action of another kind, as far ahead
  // as `kJournalAhead`; their journal entries go into the open transaction.
  const auto prepare_transfers = [&](std::vector<std::pair<Tail, transfer::Job>>& fresh) {
    while (ready.size() + fresh.size() < kJournalAhead && more_transfers() && !stored &&
           !stop.stop_requested()) {
      const Action& action = batch[taken++];
      std::optional<FailKey> key = failure_key(action, cycle);
      cycle.server_trouble = false;
      std::expected<transfer::Job, Fail> job = std::unexpected(Fail::Item{});
      Tail tail{.key = key};
      if (const auto* down = action.get_if<Action::Download>()) {
        auto prepared = download_prepare(down->node, down->path, cycle);
        if (prepared) prepared->flush_alone = !batch_flush_.batching(clock_->monotonic_ms());
        job = std::move(prepared);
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
      fresh.emplace_back(std::move(tail), std::move(*job));
    }
  };
  // An upload journalled ahead and not sent yet is withdrawn when the
  // answers meanwhile hold every upload: the next cycle plans it again.
  const auto withdraw = [&](const std::optional<FailKey>& key, const transfer::UploadJob& job) {
    slice.add([id = job.op_id](db::Db& tx) { return tx.execute(db::kOpDeleteSql, id); });
    cycle.server_trouble = false;
    count(key, std::unexpected(Fail::Item{}));
  };
  const auto feed = [&] {
    while (going() && !stop.stop_requested() && in_flight < window() && !ready.empty()) {
      auto [tail, job] = std::move(ready.front());
      ready.pop_front();
      if (const auto* up = std::get_if<transfer::UploadJob>(&job); up && uploads_held()) {
        withdraw(tail.key, *up);
        continue;
      }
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
  const auto commit_finished = [&](std::expected<void, db::DbError> committed) {
    if (!committed) {
      if (!stored) stored = Fail::Db{EngineError(std::move(committed.error()))};
    } else {
      for (const std::optional<FailKey>& key : finished) count(key, {});
    }
    finished.clear();
  };
  // A commit is due when the workers are about to run out of journalled
  // transfers, or when what waits for one is many, old or the last.
  const auto commit_due = [&] {
    if (!going()) return false;
    if (ready.size() < window() && more_transfers() && !stop.stop_requested()) return true;
    if (!unsettled()) return false;
    return in_flight == 0 || waited_out || arrived.size() + finished.size() >= kSettleRows ||
           clock_->monotonic_ms() - unsettled_since_ms >= kSettleMs;
  };

  // The downloads arrived since the last commit and the folders of those
  // placed before become durable together, before the placements are
  // recorded, the rows that rely on them committed and the downloads moved
  // into place.
  const auto flush_batch = [&] {
    std::vector<transfer::Net::Down*> downs;
    std::vector<platform::RelPath> files;
    for (auto& [result, tail] : arrived) {
      auto* down = result.net ? std::get_if<transfer::Net::Down>(&result.net->value) : nullptr;
      if (!down || down->job.flush_alone || !down->net.get_if<DlNet::Done>()) continue;
      downs.push_back(down);
      files.push_back(down->job.staging);
    }
    const auto failures = batch_flush_.flush(*fs_, files, slice.take_folders(), *clock_);
    for (std::size_t i = 0; i < downs.size(); ++i) {
      if (failures[i]) downs[i]->net = DlNet::Local{files[i], *failures[i]};
    }
  };

  // Finishes the result that arrived first.
  const auto finish_next = [&] {
    auto [result, tail] = std::move(arrived.front());
    arrived.pop_front();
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
  };
  const auto upload_first = [&] {
    return !arrived.empty() &&
           std::holds_alternative<transfer::Net::Up>(arrived.front().first.net->value);
  };

  for (;;) {
    // An upload's finish needs no commit before it (a download's placement
    // does), so that its answer, a full storage among them, counts before
    // the next transfer is sent.
    while (going() && upload_first()) finish_next();
    feed();
    if (commit_due()) {
      // One commit: the rows of the transfers finished since the last one,
      // the placements of the downloads arrived and the journal entries of
      // the transfers prepared now. Nothing is sent or moved into place
      // before it.
      flush_batch();
      std::vector<std::pair<Tail, transfer::Job>> fresh;
      slice.add([&](db::Db& tx) -> std::expected<void, db::DbError> {
        for (const auto& [result, tail] : arrived) {
          const auto* down =
              result.net ? std::get_if<transfer::Net::Down>(&result.net->value) : nullptr;
          if (!down || !down->net.get_if<DlNet::Done>()) continue;
          if (auto ok = record_placement(tx, down->job); !ok) return ok;
        }
        prepare_transfers(fresh);
        return {};
      });
      auto committed = slice.commit(db_, *fs_);
      // Entries rolled back must not be sent.
      if (!committed) fresh.clear();
      commit_finished(std::move(committed));
      for (auto& prepared : fresh) ready.push_back(std::move(prepared));
      feed();

      while (going() && !arrived.empty()) finish_next();
      arrived.clear();
      waited_out = false;
      unsettled_since_ms = clock_->monotonic_ms();
    }

    while (going() && ready.empty() && in_flight < window() && taken < batch.size() &&
           !is_transfer(batch[taken])) {
      const Action& action = batch[taken++];
      std::optional<FailKey> key = failure_key(action, cycle);
      cycle.server_trouble = false;
      count(key, execute(action, cycle));
    }
    if (going() && !stop.stop_requested() && in_flight < window() &&
        (!ready.empty() || taken < batch.size())) {
      continue;
    }
    if (in_flight == 0) break;

    // The next result and every other one already waiting; with rows
    // waiting for a commit, no longer than they may wait.
    if (going() && unsettled()) {
      const std::uint64_t age = clock_->monotonic_ms() - unsettled_since_ms;
      if (!results.wait_for(std::chrono::milliseconds(kSettleMs - std::min(age, kSettleMs)))) {
        waited_out = true;
        continue;
      }
    }
    std::optional<Finished> next = results.receive();
    if (!next) break;
    if (!unsettled()) unsettled_since_ms = clock_->monotonic_ms();
    do {
      --in_flight;
      auto entry = pending.extract(next->index);
      if (!next->net) {
        if (!failure) failure = next->failure;
        continue;
      }
      adapt_window(*next->net);
      if (going()) arrived.emplace_back(std::move(*next), std::move(entry.mapped()));
    } while ((next = results.try_receive()));
  }

  // Journalled ahead and never sent: nothing of them reached the server.
  for (const auto& [tail, job] : ready) {
    if (const auto* up = std::get_if<transfer::UploadJob>(&job)) {
      slice.add([id = up->op_id](db::Db& tx) { return tx.execute(db::kOpDeleteSql, id); });
    }
  }
  pool.join();
  flush_batch();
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
