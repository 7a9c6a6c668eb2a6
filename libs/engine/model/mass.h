#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/enum.h"
#include "engine/db/db.h"
#include "engine/db/error.h"

namespace corvessa::engine::model {

// The kind of a risky change.
enum class MassCategory {
  // A local deletion sent to the archive's trash.
  kDeleteUpload,
  // A server deletion applied on the local disk.
  kDeleteDownload,
  // An overwrite of a file on the server.
  kModifyUpload,
  // An overwrite of a local file by a download.
  kModifyDownload,
};

// The user's decision on a mass change.
enum class MassState { kPending, kApproved, kRejected };

// An unrecognised text is delete_upload.
MassCategory mass_category_parse(std::string_view text);

// Exactly "approved" or "rejected"; any other text is pending.
MassState mass_state_parse(std::string_view text);

// A mass change held for the user's decision: a row of the mass table, its
// fields in the order of the table's columns.
struct MassRecord {
  // Made by Db::new_key.
  std::string id;
  // Fixed when the record is first stored.
  MassCategory category = MassCategory::kDeleteUpload;
  MassState state = MassState::kPending;
  // The relative paths the change covers.
  std::vector<std::string> items;
  // The relative paths shown for review.
  std::vector<std::string> sample;
  // The shared folders the change touches.
  std::vector<std::string> shared;

  friend bool operator==(const MassRecord&, const MassRecord&) = default;
};

// Inserts the record, or replaces the state and lists of the stored one; the
// stored category is never changed.
std::expected<void, db::DbError> mass_upsert(db::Db& db, const MassRecord& record);

std::expected<void, db::DbError> mass_delete(db::Db& db, std::string_view id);

// Every record in the order of first insertion; an update keeps a record's
// place. A list column that is not a JSON array of strings reads as empty.
std::expected<std::vector<MassRecord>, db::DbError> mass_load(db::Db& db);

}  // namespace corvessa::engine::model

template <>
struct corvessa::base::json::EnumTraits<corvessa::engine::model::MassCategory> {
  static constexpr std::array<std::string_view, 4> names{"delete_upload", "delete_download",
                                                         "modify_upload", "modify_download"};
};

template <>
struct corvessa::base::json::EnumTraits<corvessa::engine::model::MassState> {
  static constexpr std::array<std::string_view, 3> names{"pending", "approved", "rejected"};
};
