/*
 * Pins down which source wins for each field of a base row and of an upload's journal payload. The
 * helpers build a server row and a local item that disagree on size, hash and read-only state, so
 * a value taken from the wrong side shows up in the comparison. The tests go from the server-only
 * row, through the row merged with a local item, to the upload payload.
 */
#include "engine/exec/base_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvessa::engine::exec {
namespace {

using protocol::ContentHash;
using protocol::NodeId;
using protocol::NodeKind;

// Two different hashes, so a test can tell from the result alone which side supplied it.
const ContentHash kServer(std::string(64, 'a'));
const ContentHash kLocal(std::string(64, 'b'));

// The size of 9 differs from the local item's 7, and no read-only reason is set; tests change
// single fields on their own copy.
model::RemoteRow remote_file() {
  return model::RemoteRow{.node_id = NodeId("n"),
                          .parent_id = NodeId("p"),
                          .name = "Report.pdf",
                          .kind = NodeKind::kFile,
                          .size = 9,
                          .sha256 = kServer,
                          .revision = protocol::Revision("r3"),
                          .status = protocol::AvailabilityStatus::kScanning};
}

// The time is negative to show that it passes through signed, and the read-only bit is set so that
// a leak into the base row would be noticed.
scan::LocalItem local_item(const std::string& path) {
  return scan::LocalItem{.path = platform::RelPath::parse(path),
                         .meta = platform::FsMeta{.kind = platform::FsKind::kFile,
                                                  .size = 7,
                                                  .mtime_ns = -5,
                                                  .file_id = 42,
                                                  .readonly = true}};
}

TEST(BaseFromRemote, CopiesTheServerSideAndNothingLocal) {
  const model::BaseRow row = base_from_remote(remote_file(), NodeId("root"));
  // The whole row is compared, so the local fields are checked as well: the server's size of 9
  // must not appear, and size stays 0 until a local item is known.
  EXPECT_EQ(row, (model::BaseRow{.node_id = NodeId("n"),
                                 .parent_id = NodeId("p"),
                                 .name = "Report.pdf",
                                 .local_name = "Report.pdf",
                                 .kind = NodeKind::kFile,
                                 .revision = protocol::Revision("r3"),
                                 .sha256 = kServer,
                                 .status = protocol::AvailabilityStatus::kScanning,
                                 .read_only = false,
                                 .file_id = std::nullopt,
                                 .size = 0,
                                 .mtime_ns = 0}));
}

// The row keeps only whether a read-only reason exists, not which one, so any reason would do
// here.
TEST(BaseFromRemote, ATopNodeGetsTheDefaultParentAndAReasonMakesItReadOnly) {
  model::RemoteRow remote = remote_file();
  remote.parent_id.reset();
  remote.read_only = protocol::ReadOnlyReason::kRetention;
  const model::BaseRow row = base_from_remote(remote, NodeId("root"));
  EXPECT_EQ(row.parent_id, NodeId("root"));
  EXPECT_TRUE(row.read_only);
}

TEST(BaseFrom, TakesTheLocalItemsNameIdentitySizeAndTime) {
  const model::BaseRow row =
      base_from(remote_file(), NodeId("root"), local_item("docs/report.pdf"), std::nullopt);
  // The server's spelling and the local one are kept side by side: "Report.pdf" stays as the name
  // while the last component of "docs/report.pdf" becomes the local name.
  EXPECT_EQ(row.name, "Report.pdf");
  EXPECT_EQ(row.local_name, "report.pdf");
  EXPECT_EQ(row.file_id, 42u);
  EXPECT_EQ(row.size, 7u);
  EXPECT_EQ(row.mtime_ns, -5);
  // The local read-only bit is not the server's.
  EXPECT_FALSE(row.read_only);
}

// The local name must not fall back to the server's "Report.pdf", which base_from_remote had put
// there first.
TEST(BaseFrom, ALocalItemWithoutComponentsGivesAnEmptyLocalName) {
  EXPECT_EQ(base_from(remote_file(), NodeId("root"), local_item(""), std::nullopt).local_name, "");
}

// The order of choice is kind first, then the given hash, then the server's. A folder ends without
// a hash whatever the two sources hold.
TEST(BaseFrom, ContentHashByKindAndSource) {
  struct Case {
    std::string name;
    NodeKind kind;
    std::optional<ContentHash> server;
    std::optional<ContentHash> given;
    std::optional<ContentHash> want;
  };
  const std::vector<Case> cases = {
      {"file takes the given hash", NodeKind::kFile, kServer, kLocal, kLocal},
      {"file falls back to the server's", NodeKind::kFile, kServer, std::nullopt, kServer},
      {"file with neither has none", NodeKind::kFile, std::nullopt, std::nullopt, std::nullopt},
      {"folder ignores a given hash", NodeKind::kFolder, std::nullopt, kLocal, std::nullopt},
      {"folder ignores the server's", NodeKind::kFolder, kServer, kLocal, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since all of them share one expectation.
    SCOPED_TRACE(c.name);
    model::RemoteRow remote = remote_file();
    remote.kind = c.kind;
    remote.sha256 = c.server;
    // The local item is the same for each case and its own kind is a file even in the folder
    // cases, so this also shows that the server's kind decides.
    EXPECT_EQ(base_from(remote, NodeId("root"), local_item("a"), c.given).sha256, c.want);
  }
}

// The target, path, size, hash, stat and direct flag come from the job; the upload id and the
// committing flag come from the state. The job's key and operation id have no place in the
// payload.
TEST(UploadKind, FollowsTheJobAndItsProgress) {
  const transfer::UploadJob job{
      .target = {protocol::CommitTarget::NewFile{.parent_id = NodeId("p"), .name = "a.txt"}},
      .key = "k",
      .local_path = "docs/a.txt",
      .sha256 = kLocal,
      .state = {},
      .op_id = 3,
      .size = 11,
      .stat = db::StatSnap{.file_id = 5, .size = 11, .mtime_ns = 9},
      .direct = true};
  // Both values differ from an upload that has not started, so a payload that ignored the state
  // would not match.
  const transfer::UpState state{.upload_id = protocol::UploadId("u1"), .committing = true};
  EXPECT_EQ(upload_kind(job, state), (db::OpKind::Upload{.local_path = "docs/a.txt",
                                                         .target = job.target,
                                                         .size = 11,
                                                         .sha256 = kLocal,
                                                         .stat = job.stat,
                                                         .upload_id = protocol::UploadId("u1"),
                                                         .committing = true,
                                                         .direct = true}));
}

}  // namespace
}  // namespace corvessa::engine::exec
