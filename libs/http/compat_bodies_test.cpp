/*
 * Compares the upload bodies with the exact JSON the server should get. Requests are built from a
 * few shared targets, passed through the builders and written as compact text with sorted keys, so
 * member order cannot make a case fail.
 */
#include "http/compat_bodies.h"

#include <gtest/gtest.h>

#include "base/json/write.h"

namespace corvessa::http::compat {
namespace {

using protocol::CommitTarget;
using protocol::ContentHash;
using protocol::NodeId;
using protocol::Revision;

// 64 characters, the length of a SHA-256 in hex. The expected texts write HASH in its place.
const std::string kHash(64, 'a');

std::string text(const base::json::Value& value) {
  return base::json::write_compact(base::json::sorted_keys(value));
}

// The target's name differs from the "b.txt" of the create requests, which shows that the upload
// body takes the request's name.
CommitTarget new_file(std::string parent) {
  return {CommitTarget::NewFile{.parent_id = NodeId(std::move(parent)), .name = "a.txt"}};
}

// The revision "r3" must appear in the commit body but not in the create body.
const CommitTarget kOverwrite{
    CommitTarget::Overwrite{.node_id = NodeId("9"), .if_match = Revision("r3")}};

// The last two lines each break one half of the condition: another parent in root "0", and parent
// "0" in another root.
TEST(RootParent, IsNullOnlyForTheRootZero) {
  EXPECT_TRUE(root_parent(NodeId("0"), "0").is_null());
  EXPECT_EQ(root_parent(NodeId("r1"), "r1"), base::json::Value("r1"));
  EXPECT_EQ(root_parent(NodeId("5"), "0"), base::json::Value("5"));
  EXPECT_EQ(root_parent(NodeId("0"), "r1"), base::json::Value("0"));
}

TEST(UploadBodies, CarryTheServersFormOfTheParent) {
  // The bodies are built while the table is initialised; the loop only compares text.
  const struct {
    const char* name;
    base::json::Value body;
    const char* expected;
  } cases[] = {
      {"create at share root",
       upload_create_body(
           {.target = new_file("0"), .name = "b.txt", .size = 3, .sha256 = ContentHash(kHash)},
           "0"),
       R"({"name":"b.txt","parent_id":null,"sha256":"HASH","size":3})"},
      {"create overwrite",
       upload_create_body({.target = kOverwrite,
                           .name = "b.txt",
                           .size = 3,
                           .sha256 = ContentHash(kHash),
                           .client_modified_at = protocol::Timestamp("2024-01-01T00:00:00Z")},
                          "0"),
       R"({"client_modified_at":"2024-01-01T00:00:00Z","name":"b.txt","node_id":"9",)"
       R"("sha256":"HASH","size":3})"},
      {"create without target",
       upload_create_body({.name = "b.txt", .size = 3, .sha256 = ContentHash(kHash)}, "0"),
       R"({"sha256":"HASH","size":3})"},
      {"commit new file in folder",
       commit_body({.upload_id = protocol::UploadId("u1"), .target = new_file("5")}, "0"),
       R"({"target":{"mode":"new_file","name":"a.txt","parent_id":"5"},"upload_id":"u1"})"},
      {"commit new file at root",
       commit_body({.upload_id = protocol::UploadId("u1"), .target = new_file("0")}, "0"),
       R"({"target":{"mode":"new_file","name":"a.txt","parent_id":null},"upload_id":"u1"})"},
      {"commit overwrite",
       commit_body({.upload_id = protocol::UploadId("u1"), .target = kOverwrite}, "0"),
       R"({"target":{"if_match":"r3","mode":"overwrite","node_id":"9"},"upload_id":"u1"})"},
      {"direct at root",
       direct_upload_metadata(
           {.target = new_file("0"), .name = "a.txt", .size = 1, .sha256 = ContentHash(kHash)},
           "0"),
       R"({"name":"a.txt","sha256":"HASH","size":1,)"
       R"("target":{"mode":"new_file","name":"a.txt","parent_id":null}})"},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected;
    // Replaces the four letters of the placeholder, first occurrence only, so a case may use it
    // once. Commit bodies carry no hash and pass through unchanged.
    if (const auto at = expected.find("HASH"); at != std::string::npos) {
      expected.replace(at, 4, kHash);
    }
    // The case name is printed on failure, as all rows share this line.
    EXPECT_EQ(text(c.body), expected) << c.name;
  }
}

}  // namespace
}  // namespace corvessa::http::compat
