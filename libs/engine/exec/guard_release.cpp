// The user's view of the upload guard's pause, and its release.
#include <optional>
#include <string>
#include <string_view>

#include "base/json/parse.h"
#include "engine/db/meta.h"
#include "engine/exec/engine.h"
#include "engine/exec/guard_memory.h"
#include "engine/exec/guard_seen.h"
#include "protocol/url.h"

namespace corvessa::engine::exec {
namespace {

// A JSON string or null; anything else says nothing.
std::optional<protocol::RestorePoint> restore_point(std::string_view text) {
  auto value = base::json::parse(text);
  if (!value) return std::nullopt;
  // JSON null still counts as an answer and gives a default RestorePoint, whereas text that does
  // not parse leaves the field absent.
  if (value->is_null()) return protocol::RestorePoint{};
  const std::string* url = value->as_string();
  if (!url) return std::nullopt;
  return protocol::RestorePoint{protocol::safe_https_url(*url)};
}

}  // namespace

// The paused key alone decides whether there is a pause: without it the result is an empty
// optional and the other keys are not read. A database error on one of the reads fails the whole
// call.
EngineResult<std::optional<UploadGuardInfo>> Engine::upload_guard_status() {
  auto paused = db_.meta_get(db::kMetaGuardPaused);
  if (!paused) return std::unexpected(std::move(paused.error()));
  if (!*paused) return std::optional<UploadGuardInfo>();
  GuardPause pause = guard_paused_parse(**paused);
  UploadGuardInfo info{.paths = std::move(pause.paths),
                       .modified = pause.counts.modified,
                       .suspicious = pause.counts.suspicious,
                       .ransomware = pause.counts.ransomware,
                       .encrypted = pause.counts.encrypted};
  auto reported = db_.meta_get(db::kMetaGuardReported);
  if (!reported) return std::unexpected(std::move(reported.error()));
  // A missing key leaves `reported` absent; a stored value other than "1" reads as false.
  if (*reported) info.reported = **reported == "1";
  auto restore = db_.meta_get(db::kMetaGuardRestore);
  if (!restore) return std::unexpected(std::move(restore.error()));
  if (*restore) info.restore_point_url = restore_point(**restore);
  return info;
}

// The signs are acknowledged before the pause key is deleted, so a failed load or write returns
// with this call not having touched the pause.
EngineResult<void> Engine::resolve_upload_guard(bool resume) {
  if (!resume) return {};
  // Acknowledged entries keep the signs of the pause from counting again
  // until they expire.
  auto loaded = load_guard_seen(db_, clock_->monotonic_ms());
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // Only the kind changes. count_signs has no counter for 'A', and the untouched at_ms keeps the
  // original expiry.
  for (auto& [key, sign] : loaded->seen) sign.kind = 'A';
  if (auto stored = db_.execute(db::kMetaSetSql, db::kMetaGuardSeen, guard_seen_text(loaded->seen));
      !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // Once the paused key is gone, upload_guard_status reports no pause, whatever the remaining keys
  // hold.
  for (const std::string_view key : {db::kMetaGuardPaused, db::kMetaGuardReported}) {
    if (auto deleted = db_.execute(db::kMetaDelSql, key); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
  for (const std::string_view key : {db::kMetaGuardRestore, db::kMetaGuardReport}) {
    if (auto deleted = db_.meta_del(key); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
  return {};
}

}  // namespace corvessa::engine::exec
