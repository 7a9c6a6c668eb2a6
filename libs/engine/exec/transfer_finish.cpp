// What the finish steps of uploads and downloads share: the entropy kept
// for the upload guard, and the commit of their rows.
#include <utility>

#include "engine/content.h"
#include "engine/exec/engine.h"

namespace corvessa::engine::exec {

// Each missing piece, from a guard switched off to an unreadable sample, gives an empty result and
// not an error, so a transfer does not fail for want of an entropy.
std::optional<std::uint32_t> Engine::entropy_to_remember(const platform::RelPath& path,
                                                         std::uint64_t size) {
  if (!config_.upload_guard || path.is_root()) return std::nullopt;
  const std::string& name = path.components().back();
  if (!content::entropy_tracked(name)) return std::nullopt;
  const auto sample = content_sample(path, size);
  if (!sample) return std::nullopt;
  // No earlier entropy is handed in: the call serves to measure this content.
  const auto verdict = content::check(name, sample->first, sample->second, std::nullopt);
  if (!verdict) return std::nullopt;
  return verdict->entropy;
}

// One commit may take just part of the slice, so this repeats until it is empty. The first failure
// stops it with the rest uncommitted.
Outcome Engine::commit_slice(FinishSlice& slice) {
  while (!slice.empty()) {
    if (auto committed = slice.commit(db_, *fs_); !committed) {
      return std::unexpected(Fail::Db{EngineError(std::move(committed.error()))});
    }
  }
  return {};
}

Outcome Engine::upload_finish(const transfer::UploadJob& job, const transfer::UpNet& net,
                              Cycle& cycle, const protocol::NodeId& root) {
  FinishSlice slice;
  Outcome outcome = upload_finish(job, net, cycle, root, slice);
  // Rows are committed even when the outcome is a failure, and a failed commit outranks that
  // outcome.
  if (auto committed = commit_slice(slice); !committed) return committed;
  return outcome;
}

Outcome Engine::download_finish(const transfer::DownloadJob& job, const transfer::DlNet& net,
                                const plan::Action::Download& action, Cycle& cycle,
                                const protocol::NodeId& root) {
  if (net.get_if<transfer::DlNet::Done>()) {
    // Recorded before the finish step starts; if this fails, the finish is not attempted.
    if (auto placed = record_placement(db_, job); !placed) {
      return std::unexpected(Fail::Db{EngineError(std::move(placed.error()))});
    }
  }
  FinishSlice slice;
  Outcome outcome = download_finish(job, net, action, cycle, root, slice);
  if (auto committed = commit_slice(slice); !committed) return committed;
  return outcome;
}

}  // namespace corvessa::engine::exec
