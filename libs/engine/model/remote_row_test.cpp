/*
 * Checks the way of a node into the remote table and back. Two opposite rows, full_row and
 * bare_folder, go through remote_upsert and remote_load and are compared whole. Other tests read
 * the stored form with plain SQL, or insert rows that remote_upsert would not write, to fix how
 * they decode. RemoteRow::from is checked against an entry with its fields written out.
 */
#include "engine/model/remote_row.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/model/test_db.h"

namespace corvessa::engine::model {
namespace {

using protocol::AvailabilityStatus;
using protocol::ContentHash;
using protocol::NodeId;
using protocol::NodeKind;
using protocol::ReadOnlyReason;
using protocol::Revision;
using ::testing::ElementsAre;
using ::testing::Pair;

constexpr std::uint64_t kLargestSize = std::numeric_limits<std::uint64_t>::max();

// Every optional field holds a value, the size is at its limit and the name contains quotes, so
// that a dropped column or a lost bit shows up.
RemoteRow full_row() {
  return RemoteRow{
      .node_id = NodeId("n-1"),
      .parent_id = NodeId("r-0"),
      .name = "relazione \"finale\".pdf",
      .kind = NodeKind::kFile,
      .size = kLargestSize,
      .sha256 = ContentHash(std::string(64, 'a')),
      .revision = Revision("v7"),
      .status = AvailabilityStatus::kRejected,
      .read_only = ReadOnlyReason::kPleskBackup,
      .downloadable = true,
      .shared = true,
      .web_url = "https://archivio.example/n-1",
  };
}

// The opposite of full_row: the four optional fields are absent and both flags are false. The
// empty name and revision must come back as empty texts, distinct from the NULL of an absent
// field.
RemoteRow bare_folder() {
  return RemoteRow{
      .node_id = NodeId("n-2"),
      .name = "",
      .kind = NodeKind::kFolder,
      .size = 0,
      .revision = Revision(""),
      .status = AvailabilityStatus::kScanning,
  };
}

using RemoteRowTest = StateDbTest;

TEST_F(RemoteRowTest, RoundTripKeepsEveryField) {
  ok(remote_upsert(db_, full_row()));
  ok(remote_upsert(db_, bare_folder()));
  EXPECT_THAT(value(remote_load(db_)),
              ElementsAre(Pair(NodeId("n-1"), full_row()), Pair(NodeId("n-2"), bare_folder())));
}

TEST_F(RemoteRowTest, LargestSizeIsStoredWithTheSameBitsAsSigned) {
  ok(remote_upsert(db_, full_row()));
  // All 64 bits of the size are set, which a signed integer shows as -1; the load turns the same
  // bits back into the unsigned value.
  EXPECT_EQ(int_of("SELECT size FROM remote"), -1);
  EXPECT_EQ(value(remote_load(db_)).at(NodeId("n-1")).size, kLargestSize);
}

TEST_F(RemoteRowTest, OptionalFieldsAreStoredAsNull) {
  ok(remote_upsert(db_, bare_folder()));
  // typeof gives 'null' for NULL but 'text' for an empty string, so this result rules out empty
  // texts in place of absent values.
  EXPECT_EQ(text_of("SELECT typeof(parent_id) || typeof(sha256) || typeof(read_only) || "
                    "typeof(web_url) FROM remote"),
            "nullnullnullnull");
}

TEST_F(RemoteRowTest, UpsertReplacesEveryOtherColumn) {
  ok(remote_upsert(db_, full_row()));
  // Going from full to bare makes the update clear the optional columns, both flags and the size;
  // a column missing from the DO UPDATE list would keep its old value and break the comparison.
  RemoteRow replacement = bare_folder();
  replacement.node_id = NodeId("n-1");
  ok(remote_upsert(db_, replacement));
  EXPECT_THAT(value(remote_load(db_)), ElementsAre(Pair(NodeId("n-1"), replacement)));
}

TEST_F(RemoteRowTest, FromEntryKeepsAllButPathAndModificationTime) {
  protocol::Entry entry{
      .id = NodeId("n-9"),
      .parent_id = NodeId("n-1"),
      .name = "a.txt",
      .path = "/docs/a.txt",
      .kind = NodeKind::kFile,
      .size = 12,
      .sha256 = ContentHash(std::string(64, 'b')),
      .revision = Revision("r3"),
      .status = AvailabilityStatus::kAvailable,
      .read_only = ReadOnlyReason::kRetention,
      .downloadable = true,
      .modified_at = protocol::Timestamp("2024-05-01T10:00:00Z"),
      .shared_with_others = true,
  };
  RemoteRow row = RemoteRow::from(entry);
  // The path and modified_at set above have no field to land in. web_url is set on neither side,
  // so it stays absent.
  EXPECT_EQ(row, (RemoteRow{
                     .node_id = NodeId("n-9"),
                     .parent_id = NodeId("n-1"),
                     .name = "a.txt",
                     .kind = NodeKind::kFile,
                     .size = 12,
                     .sha256 = ContentHash(std::string(64, 'b')),
                     .revision = Revision("r3"),
                     .status = AvailabilityStatus::kAvailable,
                     .read_only = ReadOnlyReason::kRetention,
                     .downloadable = true,
                     .shared = true,
                 }));

  ok(remote_upsert(db_, row));
  // The entry's shared_with_others arrives as the integer 1 in the shared column.
  EXPECT_EQ(int_of("SELECT shared FROM remote"), 1);
  EXPECT_EQ(text_of("SELECT typeof(web_url) FROM remote"), "null");
}

// Texts that this program never writes load as fixed values, never fail.
TEST_F(RemoteRowTest, UnknownTextsDecodeToTheirFallbacks) {
  struct Case {
    std::string kind;
    std::string status;
    std::optional<std::string> read_only;
    NodeKind want_kind;
    AvailabilityStatus want_status;
    std::optional<ReadOnlyReason> want_read_only;
  };
  // Each text falls back separately and must match exactly, case and trailing space included. An
  // unknown kind reads as file and an unknown status as available, but an unknown read_only text
  // reads as permission: the node stays read-only, and only NULL leaves the reason absent.
  const Case cases[] = {
      {"folder", "scanning", std::nullopt, NodeKind::kFolder, AvailabilityStatus::kScanning,
       std::nullopt},
      {"file", "available", "legal_hold", NodeKind::kFile, AvailabilityStatus::kAvailable,
       ReadOnlyReason::kLegalHold},
      {"Folder", "rejected", "retention", NodeKind::kFile, AvailabilityStatus::kRejected,
       ReadOnlyReason::kRetention},
      {"dir", "Rejected", "plesk_backup", NodeKind::kFile, AvailabilityStatus::kAvailable,
       ReadOnlyReason::kPleskBackup},
      {"", "", "permission", NodeKind::kFile, AvailabilityStatus::kAvailable,
       ReadOnlyReason::kPermission},
      {"folder ", "scanning ", "PERMISSION", NodeKind::kFile, AvailabilityStatus::kAvailable,
       ReadOnlyReason::kPermission},
      {"file", "gone", "", NodeKind::kFile, AvailabilityStatus::kAvailable,
       ReadOnlyReason::kPermission},
      {"file", "available", "Legal_Hold", NodeKind::kFile, AvailabilityStatus::kAvailable,
       ReadOnlyReason::kPermission},
  };
  for (const Case& c : cases) {
    // NULL is printed without quotes to tell it from the empty text, which decodes differently.
    SCOPED_TRACE("kind \"" + c.kind + "\", status \"" + c.status + "\", read_only " +
                 (c.read_only ? "\"" + *c.read_only + "\"" : "NULL"));
    // The cases reuse the key 'n', so the former row must go first.
    sql("DELETE FROM remote");
    // Columns not named here, such as shared, take the table's defaults.
    auto insert = value(db_.prepare(
        "INSERT INTO remote(node_id,name,kind,size,revision,status,read_only,downloadable) "
        "VALUES('n','x',?1,0,'v',?2,?3,0)"));
    // The first case relies on an empty optional being bound as NULL.
    ok(insert.bind(c.kind, c.status, c.read_only));
    ok(insert.run());

    RemoteRow row = value(remote_load(db_)).at(NodeId("n"));
    EXPECT_EQ(row.kind, c.want_kind);
    EXPECT_EQ(row.status, c.want_status);
    EXPECT_EQ(row.read_only, c.want_read_only);
  }
}

// Flags are stored as integers: -7 and 2 must count as true, although true itself is written as 1.
TEST_F(RemoteRowTest, AnyNonZeroIntegerIsTrue) {
  sql("INSERT INTO remote(node_id,name,kind,size,revision,status,downloadable,shared) "
      "VALUES('n','x','file',0,'v','available',-7,2)");
  RemoteRow row = value(remote_load(db_)).at(NodeId("n"));
  EXPECT_TRUE(row.downloadable);
  EXPECT_TRUE(row.shared);
}

TEST_F(RemoteRowTest, MapIsOrderedByIdBytes) {
  // The ids are stored out of order, so the order checked below cannot come from insertion.
  for (const char* id : {"b", "B", "a", "\xc3\xa9", "10", "9"}) {
    RemoteRow row = bare_folder();
    row.node_id = NodeId(id);
    ok(remote_upsert(db_, row));
  }
  std::string order;
  for (const auto& [id, row] : value(remote_load(db_))) order += id.text() + " ";
  // Ids compare byte by byte as unsigned values: "10" precedes "9" because '1' is below '9',
  // capitals come before small letters, and the lead byte 0xc3 comes after the ASCII ids.
  EXPECT_EQ(order, "10 9 B a b \xc3\xa9 ");
}

}  // namespace
}  // namespace corvessa::engine::model
