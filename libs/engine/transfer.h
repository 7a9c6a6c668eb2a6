#pragma once

// The network stage of uploads and downloads. It moves the bytes between the
// local file and the server and reports what happened; it never touches the
// state database or the event sink, so that it can run on a transfer worker.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/bandwidth.h"
#include "engine/db/error.h"
#include "engine/journal.h"
#include "engine/model/remote_row.h"
#include "platform/fs_error.h"
#include "platform/local_fs.h"
#include "platform/relpath.h"
#include "protocol/content_hash.h"
#include "protocol/entry.h"
#include "protocol/error.h"
#include "protocol/ids.h"
#include "protocol/sync_api.h"
#include "protocol/upload.h"

namespace corvessa::engine::transfer {

// The part of an upload that changes while it runs and that its journal entry
// follows. Moves only forward: no session, then a session, then committing.
struct UpState {
  std::optional<protocol::UploadId> upload_id;
  // Every byte was sent and only the commit is due; true only with an
  // `upload_id`.
  bool committing = false;

  friend bool operator==(const UpState&, const UpState&) = default;
};

// One upload, built from its journal entry.
struct UploadJob {
  protocol::CommitTarget target;
  // The journal entry's key; the requests' idempotency keys derive from it.
  std::string key;
  // "/"-separated, relative to the root.
  std::string local_path;
  // The hash of the content, taken when the upload was planned.
  protocol::ContentHash sha256;
  // Updated in place by the network stage.
  UpState state;
  std::int64_t op_id = 0;
  std::uint64_t size = 0;
  // The file as it was when the upload was planned.
  db::StatSnap stat;
  // The content may go in one single request; cleared when the server
  // refuses that form.
  bool direct = false;

  friend bool operator==(const UploadJob&, const UploadJob&) = default;
};

// One download into a staging file.
struct DownloadJob {
  protocol::NodeId node;
  // Its revision and size are those fetched.
  model::RemoteRow remote;
  // The content hash the finished file must have.
  std::string sha256;
  // Inside the staging folder at the top of the root.
  platform::RelPath staging;
  // Whether the network stage flushes the finished file itself; otherwise
  // the executor flushes it together with other downloads' before placing
  // any of them.
  bool flush_alone = true;

  friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};

using Job = std::variant<UploadJob, DownloadJob>;

// What the network stage of an upload gave.
class UpNet {
 public:
  // The content is on the server, as `entry`.
  struct Done {
    protocol::Entry entry;
    friend bool operator==(const Done&, const Done&) = default;
  };
  // The journalled state cannot be continued: the local file vanished or
  // changed, or the server no longer knows the session. Plan it again.
  struct Restart {
    friend bool operator==(const Restart&, const Restart&) = default;
  };
  // Reading the local file failed.
  struct Local {
    platform::RelPath path;
    platform::FsError error;
    friend bool operator==(const Local&, const Local&) = default;
  };
  // Opening the session, asking its offset or sending bytes failed.
  struct Transfer {
    protocol::ClientError error;
    friend bool operator==(const Transfer&, const Transfer&) = default;
  };
  // The closing request failed: the commit or the single-request upload.
  struct Final {
    protocol::ClientError error;
    friend bool operator==(const Final&, const Final&) = default;
  };
  // The progress callback could not record the new state.
  struct Journal {
    db::DbError error;
    friend bool operator==(const Journal&, const Journal&) = default;
  };
  // The job broke its own invariant (committing without a session); `what`
  // names what was missing. Not retryable: the job is wrong, not the world.
  struct Broken {
    std::string what;
    friend bool operator==(const Broken&, const Broken&) = default;
  };

  using Variant = std::variant<Done, Restart, Local, Transfer, Final, Journal, Broken>;

  template <class T>
  requires std::is_constructible_v<Variant, T> UpNet(T result) : variant_(std::move(result)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const UpNet&, const UpNet&) = default;

 private:
  Variant variant_;
};

// What the network stage of a download gave.
class DlNet {
 public:
  // The staging file holds the whole content with the expected hash, flushed
  // to the device when the job flushes alone.
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };
  // The content is not the expected one; the staging file is gone unless it
  // could not even be hashed.
  struct Mismatch {
    friend bool operator==(const Mismatch&, const Mismatch&) = default;
  };
  // A local operation on the staging file failed.
  struct Local {
    platform::RelPath path;
    platform::FsError error;
    friend bool operator==(const Local&, const Local&) = default;
  };
  // A download request failed.
  struct Client {
    protocol::ClientError error;
    friend bool operator==(const Client&, const Client&) = default;
  };

  using Variant = std::variant<Done, Mismatch, Local, Client>;

  template <class T>
  requires std::is_constructible_v<Variant, T> DlNet(T result) : variant_(std::move(result)) {}

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  friend bool operator==(const DlNet&, const DlNet&) = default;

 private:
  Variant variant_;
};

// What a worker hands back. The upload job travels back because its `state`
// and `direct` may have changed and the journal must follow them.
struct Net {
  struct Up {
    UploadJob job;
    UpNet net;
  };
  struct Down {
    DownloadJob job;
    DlNet net;
  };
  std::variant<Up, Down> value;
};

// Records a new upload state; a worker's callback does nothing.
using Progress = std::function<std::expected<void, db::DbError>(const UpState&)>;

// Retries of failed chunks within one upload run, in all.
inline constexpr int kMaxRetries = 3;
// Answers that do not move an upload forward (offset mismatches, or chunks
// accepted without a greater offset) tolerated within one run, in all, before
// the run ends.
inline constexpr int kMaxStalls = 3;

// The bytes of the next chunk: the configured transfer size when the limit
// (KiB/s, 0 = none) is off, else two seconds' worth at the limit, at least
// 64 KiB and at most the transfer size. Never 0.
std::uint64_t chunk_size(std::uint64_t transfer_size, std::uint64_t limit_kbps);

// Network and keychain errors, and the server codes of a passing condition
// (file not available or temporarily unavailable, rate limited, maintenance,
// internal): an upload retries its chunk, a download keeps its partial file.
bool is_transient(const protocol::ClientError& error);

// The name under which the content lands: the new file's name, or for an
// overwrite the last component of the local path.
std::string op_target_name(const UploadJob& job);

// The offset the server holds for a session. A session the server no longer
// knows gives `Restart` when the server still answers, else `Transfer`.
std::expected<std::uint64_t, UpNet> upload_offset(protocol::SyncApi& api,
                                                  const protocol::UploadId& upload_id);

// Sends the job's content from its journalled state: one single request when
// allowed, else a resumable session, then the commit. Checks before every
// read that the local file is still the planned one. `progress` hears of a new
// session and of the start of the commit.
// A stop ends it before its next request, as a network failure that leaves
// the session to resume.
UpNet upload_network(protocol::SyncApi& api, const platform::LocalFs& fs,
                     std::uint64_t transfer_size, UploadJob& job, const Progress& progress,
                     bandwidth::Limiter& limiter = bandwidth::process_limiter(),
                     std::stop_token stop = {});

// Fetches the content into the job's staging file, resuming a shorter one,
// then checks its hash and flushes it. No retries: the executor decides when
// to try again, and a partial file is kept only for a failure that passes.
DlNet download_network(protocol::SyncApi& api, const platform::LocalFs& fs,
                       std::uint64_t transfer_size, const DownloadJob& job,
                       bandwidth::Limiter& limiter = bandwidth::process_limiter(),
                       std::stop_token stop = {});

// The body of a transfer worker: one job, no database.
Net run_one(protocol::SyncApi& api, const platform::LocalFs& fs, std::uint64_t transfer_size,
            Job job, bandwidth::Limiter& limiter = bandwidth::process_limiter(),
            std::stop_token stop = {});

}  // namespace corvessa::engine::transfer
