#include "engine/transfer.h"

#include <algorithm>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace corvessa::engine::transfer {
namespace {

using bandwidth::Direction;
using platform::FsKind;
using platform::FsMeta;
using platform::LocalFs;
using platform::RelPath;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::SyncApi;
using protocol::UploadId;

constexpr std::uint64_t kMinLimitedChunk = 64 * 1024;
// Two seconds' worth of data at a limit in KiB/s.
constexpr std::uint64_t kBytesPerLimitUnit = 2 * 1024;

constexpr std::string_view kMissingSession = "sessione di caricamento";
constexpr std::string_view kNoProgress = "il server non fa avanzare il caricamento";
constexpr std::string_view kStopped = "interrotto: il programma si ferma";

std::optional<ErrorCode> server_code(const ClientError& error) {
  if (const protocol::ApiError* api = error.api_error()) return api->code;
  return std::nullopt;
}

bool has_code(const ClientError& error, ErrorCode code) { return server_code(error) == code; }

// A refusal of the single-request form that a session may still get past.
bool refuses_direct(const ClientError& error) {
  return has_code(error, ErrorCode::kNotFound) || has_code(error, ErrorCode::kInvalidRequest) ||
         has_code(error, ErrorCode::kPayloadTooLarge);
}

// The account may be fixed without the content changing, so a partial file
// is worth keeping.
bool keeps_partial_download(const ClientError& error) {
  if (is_transient(error)) return true;
  const std::optional<ErrorCode> code = server_code(error);
  return code == ErrorCode::kNotEnabled || code == ErrorCode::kTwoFactorSetupRequired ||
         code == ErrorCode::kEmailNotVerified || code == ErrorCode::kFeatureDisabled;
}

// Whether the file is still the one the upload was planned from. A file that
// cannot even be looked at counts as changed.
bool unchanged(const LocalFs& fs, const RelPath& path, const db::StatSnap& stat) {
  auto meta = fs.metadata(path);
  if (!meta || !*meta) return false;
  const FsMeta& now = **meta;
  return now.kind == FsKind::kFile && now.file_id == stat.file_id && now.size == stat.size &&
         now.mtime_ns == stat.mtime_ns;
}

// A leftover staging file is replaced by the next run anyway, so a failure to
// remove it is not worth reporting over the failure that got us here.
void discard(const LocalFs& fs, const RelPath& path) { (void)fs.remove_file(path); }

struct Stage {
  SyncApi& api;
  const LocalFs& fs;
  std::uint64_t transfer_size;
  bandwidth::Limiter& limiter;
  std::stop_token stop;

  bool stopped() const { return stop.stop_requested(); }

  std::uint64_t next_chunk(Direction direction) const {
    return chunk_size(transfer_size, limiter.limit(direction));
  }
};

// Feeds the first `size` bytes of the file to the hasher; false when they
// cannot all be read.
bool hash_prefix(const Stage& stage, const RelPath& file, std::uint64_t size,
                 protocol::ContentHasher& hasher) {
  for (std::uint64_t done = 0; done < size;) {
    auto bytes = stage.fs.read_at(file, done, std::min(stage.transfer_size, size - done));
    if (!bytes || bytes->empty()) return false;
    hasher.update(*bytes);
    done += bytes->size();
  }
  return true;
}

// Feeds bytes to a hasher, on a thread of its own when they are many; done
// by the end of the scope.
class HashAside {
 public:
  HashAside(protocol::ContentHasher& hasher, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHashedAside = 1024 * 1024;
    if (bytes.size() >= kHashedAside) {
      try {
        hashing_ = std::jthread([&hasher, bytes] { hasher.update(bytes); });
        return;
      } catch (const std::system_error&) {
        // No thread to spare: hashed here instead.
      }
    }
    hasher.update(bytes);
  }

 private:
  std::jthread hashing_;
};

// Reads the next chunk of a file on a thread of its own, so that the disk
// works while the chunk before is on the wire.
class ReadAhead {
 public:
  using Bytes = std::expected<std::vector<std::uint8_t>, platform::FsError>;

  // Bytes [offset, offset + n) of the file: the ones read ahead when they
  // were started for that range, otherwise read now.
  Bytes take(const LocalFs& fs, const RelPath& path, std::uint64_t offset, std::uint64_t n) {
    if (reading_.joinable()) {
      reading_.join();
      if (ahead_ && offset_ == offset && n_ == n) return *std::exchange(ahead_, std::nullopt);
    }
    return fs.read_at(path, offset, n);
  }

  void start(const LocalFs& fs, const RelPath& path, std::uint64_t offset, std::uint64_t n) {
    offset_ = offset;
    n_ = n;
    ahead_.reset();
    try {
      reading_ = std::jthread([this, &fs, &path] { ahead_ = fs.read_at(path, offset_, n_); });
    } catch (const std::system_error&) {
      // No thread to spare: the chunk is read when it is taken.
    }
  }

 private:
  std::uint64_t offset_ = 0;
  std::uint64_t n_ = 0;
  std::optional<Bytes> ahead_;
  // Last, so that it is joined before what it writes goes away.
  std::jthread reading_;
};

// The whole content in one request. None when the server refused the form
// and a session should be tried instead.
std::optional<UpNet> send_direct(const Stage& stage, const UploadJob& job, const RelPath& path) {
  if (!unchanged(stage.fs, path, job.stat)) return UpNet::Restart{};
  auto content = stage.fs.read_at(path, 0, job.size);
  if (!content) return UpNet::Local{path, std::move(content.error())};
  if (content->size() < job.size) return UpNet::Restart{};
  if (protocol::ContentHash::of(*content) != job.sha256) return UpNet::Restart{};

  const protocol::DirectUploadRequest request{
      .target = job.target,
      .name = op_target_name(job),
      .size = job.size,
      .sha256 = job.sha256,
  };
  auto entry = stage.api.upload_direct(request, *content, job.key + "-d");
  if (entry) return UpNet::Done{std::move(*entry)};
  if (refuses_direct(entry.error())) return std::nullopt;
  return UpNet::Final{std::move(entry.error())};
}

// Sends the bytes from `offset` to the end. None when the server holds them
// all.
std::optional<UpNet> send_chunks(const Stage& stage, const UploadJob& job, const RelPath& path,
                                 std::uint64_t offset) {
  const UploadId& upload_id = *job.state.upload_id;
  // The budget covers the whole run: a server that fails every other chunk
  // must not keep it going.
  int retries = 0;
  // A server that keeps sending us back to an offset without taking bytes
  // would otherwise hold the worker for ever. Counted over the whole run:
  // accepted chunks between the setbacks do not start the count again.
  int stalls = 0;
  ReadAhead ahead;
  while (offset < job.size) {
    if (stage.stopped()) return UpNet::Transfer{ClientError::network(std::string(kStopped))};
    if (!unchanged(stage.fs, path, job.stat)) return UpNet::Restart{};
    const std::uint64_t n = std::min(stage.next_chunk(Direction::kUpload), job.size - offset);
    auto bytes = ahead.take(stage.fs, path, offset, n);
    if (!bytes) return UpNet::Local{path, std::move(bytes.error())};
    if (bytes->size() < n) return UpNet::Restart{};
    if (const std::uint64_t next = offset + n; next < job.size) {
      ahead.start(stage.fs, path, next,
                  std::min(stage.next_chunk(Direction::kUpload), job.size - next));
    }

    auto held = stage.api.upload_chunk(upload_id, offset, *bytes);
    if (held) {
      stage.limiter.throttle(Direction::kUpload, n);
      if (*held <= offset && ++stalls > kMaxStalls) {
        return UpNet::Transfer{ClientError::protocol(std::string(kNoProgress))};
      }
      offset = *held;
      continue;
    }

    ClientError& error = held.error();
    if (has_code(error, ErrorCode::kOffsetMismatch)) {
      if (++stalls > kMaxStalls) return UpNet::Transfer{std::move(error)};
      if (const std::optional<std::uint64_t> current = error.api_error()->current_offset) {
        offset = *current;
      } else {
        auto asked = upload_offset(stage.api, upload_id);
        if (!asked) return std::move(asked.error());
        offset = *asked;
      }
      continue;
    }
    if (is_transient(error) && retries < kMaxRetries && !stage.stopped()) {
      auto asked = upload_offset(stage.api, upload_id);
      if (!asked) return std::move(asked.error());
      offset = *asked;
      ++retries;
      continue;
    }
    if (has_code(error, ErrorCode::kUploadNotFound)) return UpNet::Restart{};
    return UpNet::Transfer{std::move(error)};
  }
  return std::nullopt;
}

UpNet send_session(const Stage& stage, UploadJob& job, const Progress& progress,
                   const RelPath& path) {
  // A committing run only repeats the commit: every byte was sent before.
  if (!job.state.committing) {
    std::uint64_t offset = 0;
    if (!job.state.upload_id) {
      const protocol::UploadCreateRequest request{
          .target = job.target,
          .name = op_target_name(job),
          .size = job.size,
          .sha256 = job.sha256,
      };
      auto session = stage.api.upload_create(request, job.key + "-c");
      if (!session) return UpNet::Transfer{std::move(session.error())};
      job.state.upload_id = std::move(session->upload_id);
      if (auto noted = progress(job.state); !noted) return UpNet::Journal{std::move(noted.error())};
      offset = session->offset;
    } else {
      auto asked = upload_offset(stage.api, *job.state.upload_id);
      if (!asked) return std::move(asked.error());
      offset = *asked;
    }
    if (std::optional<UpNet> failed = send_chunks(stage, job, path, offset)) return *failed;
    job.state.committing = true;
    if (auto noted = progress(job.state); !noted) return UpNet::Journal{std::move(noted.error())};
  }

  if (!job.state.upload_id) return UpNet::Broken{std::string(kMissingSession)};
  const protocol::CommitRequest request{.upload_id = *job.state.upload_id, .target = job.target};
  auto entry = stage.api.commit_upload(request, job.key + "-m");
  if (!entry) return UpNet::Final{std::move(entry.error())};
  return UpNet::Done{std::move(*entry)};
}

}  // namespace

std::uint64_t chunk_size(std::uint64_t transfer_size, std::uint64_t limit_kbps) {
  std::uint64_t size = transfer_size;
  if (limit_kbps != 0) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t paced =
        limit_kbps > kMax / kBytesPerLimitUnit ? kMax : limit_kbps * kBytesPerLimitUnit;
    size = std::min(std::max(paced, kMinLimitedChunk), transfer_size);
  }
  // A chunk of nothing would never finish a transfer.
  return std::max<std::uint64_t>(size, 1);
}

bool is_transient(const ClientError& error) {
  switch (error.kind()) {
    case ClientError::Kind::kNetwork:
    case ClientError::Kind::kKeychain:
      return true;
    case ClientError::Kind::kProtocol:
      return false;
    case ClientError::Kind::kApi:
      break;
  }
  switch (error.api_error()->code) {
    case ErrorCode::kFileNotAvailable:
    case ErrorCode::kFileTemporarilyUnavailable:
    case ErrorCode::kRateLimited:
    case ErrorCode::kMaintenance:
    case ErrorCode::kInternal:
      return true;
    default:
      return false;
  }
}

std::string op_target_name(const UploadJob& job) {
  if (const auto* new_file = std::get_if<protocol::CommitTarget::NewFile>(&job.target.mode)) {
    return new_file->name;
  }
  const std::string_view path = job.local_path;
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::expected<std::uint64_t, UpNet> upload_offset(SyncApi& api, const UploadId& upload_id) {
  auto held = api.upload_offset(upload_id);
  if (held) return *held;
  if (!has_code(held.error(), ErrorCode::kUploadNotFound)) {
    return std::unexpected(UpNet::Transfer{std::move(held.error())});
  }
  // Only a server that still answers proves the session is gone.
  auto cursor = api.latest_cursor();
  if (cursor) return std::unexpected(UpNet::Restart{});
  return std::unexpected(UpNet::Transfer{std::move(cursor.error())});
}

UpNet upload_network(SyncApi& api, const LocalFs& fs, std::uint64_t transfer_size, UploadJob& job,
                     const Progress& progress, bandwidth::Limiter& limiter, std::stop_token stop) {
  const Stage stage{api, fs, transfer_size, limiter, std::move(stop)};
  const RelPath path = RelPath::parse(job.local_path);
  // A limited upload goes through a session so that it can be paced chunk
  // by chunk.
  if (job.direct && limiter.limit(Direction::kUpload) == 0 && !job.state.upload_id &&
      !job.state.committing) {
    if (std::optional<UpNet> sent = send_direct(stage, job, path)) return *std::move(sent);
    job.direct = false;
  }
  return send_session(stage, job, progress, path);
}

DlNet download_network(SyncApi& api, const LocalFs& fs, std::uint64_t transfer_size,
                       const DownloadJob& job, bandwidth::Limiter& limiter, std::stop_token stop) {
  const Stage stage{api, fs, transfer_size, limiter, std::move(stop)};
  const RelPath& staging = job.staging;
  const std::uint64_t total = job.remote.size;

  auto found = fs.metadata(staging);
  if (!found) return DlNet::Local{staging, std::move(found.error())};
  std::uint64_t offset = 0;
  if (*found && (*found)->size <= total) {
    // What an earlier run left is the start of the same content.
    offset = (*found)->size;
  } else {
    if (*found) discard(fs, staging);
    if (auto created = fs.create_new(staging); !created) {
      return DlNet::Local{staging, std::move(created.error())};
    }
  }

  // The content is hashed as it arrives, so the finished file need not be
  // read again; only what an earlier run left is read back.
  protocol::ContentHasher hasher;
  if (!hash_prefix(stage, staging, offset, hasher)) return DlNet::Mismatch{};

  while (offset < total) {
    // What arrived so far stays for the next start.
    if (stage.stopped()) return DlNet::Client{ClientError::network(std::string(kStopped))};
    const std::uint64_t end =
        offset + std::min(stage.next_chunk(Direction::kDownload), total - offset);
    const protocol::DownloadRequest request{
        .node = job.node,
        .if_match = job.remote.revision,
        .start = offset,
        .end = end,
    };
    auto chunk = api.download(request);
    if (!chunk) {
      if (!keeps_partial_download(chunk.error())) discard(fs, staging);
      return DlNet::Client{std::move(chunk.error())};
    }
    if ((chunk->sha256 && *chunk->sha256 != job.sha256) || chunk->data.empty()) {
      discard(fs, staging);
      return DlNet::Mismatch{};
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk->data.size(), end - offset));
    const std::span<const std::uint8_t> bytes = std::span(chunk->data).first(n);
    {
      // A large chunk is hashed on the side while it is written: the two
      // take about as long as each other.
      const HashAside hashing(hasher, bytes);
      if (auto written = fs.append(staging, bytes); !written) {
        return DlNet::Local{staging, std::move(written.error())};
      }
      // The disk starts on this chunk now, so that the final flush has little
      // left; only that flush can fail the download.
      (void)fs.start_sync(staging, offset, n);
    }
    limiter.throttle(Direction::kDownload, n);
    // A short chunk is continued by the next request.
    offset += n;
  }

  if (std::move(hasher).finish().text() != job.sha256) {
    discard(fs, staging);
    return DlNet::Mismatch{};
  }
  // What was hashed is what was written; a file that has since changed size
  // was touched by someone else.
  auto written = fs.metadata(staging);
  if (!written) return DlNet::Local{staging, std::move(written.error())};
  if (!*written || (*written)->size != total) {
    discard(fs, staging);
    return DlNet::Mismatch{};
  }
  if (job.flush_alone) {
    if (auto synced = fs.sync_file(staging); !synced) {
      return DlNet::Local{staging, std::move(synced.error())};
    }
  }
  return DlNet::Done{};
}

Net run_one(SyncApi& api, const LocalFs& fs, std::uint64_t transfer_size, Job job,
            bandwidth::Limiter& limiter, std::stop_token stop) {
  if (auto* upload = std::get_if<UploadJob>(&job)) {
    // A worker has no database: the executor brings the journal up to date
    // from the job it gets back.
    const Progress ignore = [](const UpState&) -> std::expected<void, db::DbError> { return {}; };
    UpNet net = upload_network(api, fs, transfer_size, *upload, ignore, limiter, stop);
    return Net{Net::Up{std::move(*upload), std::move(net)}};
  }
  auto& download = std::get<DownloadJob>(job);
  DlNet net = download_network(api, fs, transfer_size, download, limiter, std::move(stop));
  return Net{Net::Down{std::move(download), std::move(net)}};
}

}  // namespace corvessa::engine::transfer
