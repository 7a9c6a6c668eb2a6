#pragma once

// The two journals of the state database: remote operations in flight
// (table ops) and local files moved aside (table intents). Each entry is
// written before what it stands for is done, so that the next cycle can
// finish or undo it after a crash.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "engine/db/db.h"
#include "engine/db/error.h"
#include "protocol/content_hash.h"
#include "protocol/ids.h"
#include "protocol/upload.h"

namespace corvessa::engine::db {

// A local file's metadata when its upload was journalled, so that a replay
// can tell whether the file changed since.
struct StatSnap {
  std::uint64_t file_id = 0;
  std::uint64_t size = 0;
  // Nanoseconds since the epoch; negative before 1970.
  std::int64_t mtime_ns = 0;

  static constexpr std::string_view kName = "StatSnap";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&StatSnap::file_id, "file_id"),
                         base::json::required(&StatSnap::size, "size"),
                         base::json::required(&StatSnap::mtime_ns, "mtime_ns"));

  friend bool operator==(const StatSnap&, const StatSnap&) = default;
};

// The server operation of one journal entry. Stored as an object whose only
// member is named after the variant and holds the variant's fields, as an
// object or, by position, as an array.
struct OpKind {
  struct CreateFolder {
    // "/"-separated, relative to the root.
    std::string local_path;
    protocol::NodeId parent;
    std::string name;
    // The local folder's file identity, when known.
    std::optional<std::uint64_t> dir_file_id;

    static constexpr std::string_view kName = "variant OpKind::CreateFolder";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&CreateFolder::local_path, "local_path"),
                           base::json::required(&CreateFolder::parent, "parent"),
                           base::json::required(&CreateFolder::name, "name"),
                           base::json::optional(&CreateFolder::dir_file_id, "dir_file_id"));

    friend bool operator==(const CreateFolder&, const CreateFolder&) = default;
  };
  struct Upload {
    // "/"-separated, relative to the root.
    std::string local_path;
    protocol::CommitTarget target;
    std::uint64_t size = 0;
    protocol::ContentHash sha256;
    StatSnap stat;
    // Absent until a resumable session has been opened.
    std::optional<protocol::UploadId> upload_id;
    // Every byte was sent and only the closing request is due; true only
    // with an `upload_id`.
    bool committing = false;
    // The content goes in one single request.
    bool direct = false;

    static constexpr std::string_view kName = "variant OpKind::Upload";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&Upload::local_path, "local_path"),
                           base::json::required(&Upload::target, "target"),
                           base::json::required(&Upload::size, "size"),
                           base::json::required(&Upload::sha256, "sha256"),
                           base::json::required(&Upload::stat, "stat"),
                           base::json::optional(&Upload::upload_id, "upload_id"),
                           base::json::required(&Upload::committing, "committing"),
                           base::json::with_default(&Upload::direct, "direct"));

    friend bool operator==(const Upload&, const Upload&) = default;
  };
  struct Move {
    protocol::NodeId node;
    protocol::Revision if_match;
    protocol::NodeId new_parent;
    std::string new_name;
    // The item's local name after the move.
    std::string local_name;

    static constexpr std::string_view kName = "variant OpKind::Move";
    static constexpr auto kFields =
        base::json::fields(base::json::required(&Move::node, "node"),
                           base::json::required(&Move::if_match, "if_match"),
                           base::json::required(&Move::new_parent, "new_parent"),
                           base::json::required(&Move::new_name, "new_name"),
                           base::json::required(&Move::local_name, "local_name"));

    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Trash {
    protocol::NodeId node;
    protocol::Revision if_match;
    // The operation id the trash request carries, when one is used.
    std::optional<std::string> operation;

    static constexpr std::string_view kName = "variant OpKind::Trash";
    static constexpr auto kFields = base::json::fields(
        base::json::required(&Trash::node, "node"),
        base::json::required(&Trash::if_match, "if_match"),
        base::json::optional(&Trash::operation, "operation").omit_when(std::nullopt));

    friend bool operator==(const Trash&, const Trash&) = default;
  };

  std::variant<CreateFolder, Upload, Move, Trash> op;

  static std::expected<OpKind, base::json::Error> from_json(const base::json::Value& v);
  // Only white space may surround the value.
  static std::expected<OpKind, base::json::Error> from_text(std::string_view text);

  // Fields in declaration order; an absent `dir_file_id` or `upload_id` is
  // null, an absent `operation` is left out.
  base::json::Value to_json() const;
  // The compact text of `to_json`; none when a text is not valid UTF-8,
  // which the stored text could not give back unchanged.
  std::optional<std::string> to_text() const;

  friend bool operator==(const OpKind&, const OpKind&) = default;
};

// The name and the fields in braces, as in
// StatSnap { file_id: 1, size: 2, mtime_ns: -3 }; equal values give equal texts.
std::string debug_text(const StatSnap& stat);
std::string debug_text(const OpKind& op);

// One entry of the remote-operation journal.
struct PendingOp {
  std::int64_t id = 0;
  // The idempotency key sent with the operation's request.
  std::string key;
  OpKind kind;

  friend bool operator==(const PendingOp&, const PendingOp&) = default;
};

// One note of the local-operation journal: a file moved from `original` to
// `aside`, both "/"-separated paths relative to the root.
struct Intent {
  std::int64_t id = 0;
  std::string aside;
  std::string original;
  // The content hash the file at `original` was expected to have.
  std::optional<std::string> expected;

  friend bool operator==(const Intent&, const Intent&) = default;
};

// Journals an operation under `key` and gives the entry's id. Ids grow with
// every insertion and are never handed out twice in the life of the file.
std::expected<std::int64_t, DbError> op_insert(Db& db, std::string_view key, const OpKind& op);

// Rewrites the operation of an entry; its id and key stay. A missing id is
// not an error.
std::expected<void, DbError> op_update(Db& db, std::int64_t id, const OpKind& op);

// Every entry in ascending id. One entry that does not decode fails the
// whole load.
std::expected<std::vector<PendingOp>, DbError> op_load(Db& db);

// The entries that decode, in ascending id, and the ids of those that do not
// (a damaged row, or one written by a newer version).
struct OpJournal {
  std::vector<PendingOp> ops;
  std::vector<std::int64_t> unreadable;
};
std::expected<OpJournal, DbError> op_load_readable(Db& db);

std::expected<std::int64_t, DbError> intent_insert(Db& db, std::string_view aside,
                                                   std::string_view original,
                                                   std::optional<std::string_view> expected);

// Every note in ascending id.
std::expected<std::vector<Intent>, DbError> intent_load(Db& db);

// Closing statements, run by the caller with the entry's id bound as ?1,
// inside the transaction that records the outcome.
inline constexpr std::string_view kOpDeleteSql = "DELETE FROM ops WHERE id=?1";
inline constexpr std::string_view kIntentDeleteSql = "DELETE FROM intents WHERE id=?1";

}  // namespace corvessa::engine::db
