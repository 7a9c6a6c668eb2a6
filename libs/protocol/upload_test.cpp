/*
 * Pins the JSON forms of the upload and download requests: which texts read as a CommitTarget or
 * an UploadSession, the message given for those that do not, and the exact text written back. The
 * reading tests run tables of rows through json::read_text and stream the row's text into the
 * checks, so a failure names its row. Written forms are compared as whole strings, which makes
 * member order part of what is tested. Two small helpers build the two CommitTarget alternatives
 * for the tests that need them.
 */
#include "protocol/upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"

namespace corvessa::protocol {
namespace {

namespace json = base::json;
using ::testing::StartsWith;

CommitTarget new_file(std::string parent, std::string name) {
  return CommitTarget{CommitTarget::NewFile{NodeId(std::move(parent)), std::move(name)}};
}

CommitTarget overwrite(std::string node, std::string revision) {
  return CommitTarget{
      CommitTarget::Overwrite{NodeId(std::move(node)), Revision(std::move(revision))}};
}

// The tag may stand first, in the middle or last in an object, so the alternative is not settled
// by the first member. In the array form it is element 0 and the fields follow by position:
// ["overwrite","n1","r2"] gives node_id n1 and if_match r2.
TEST(CommitTarget, ReadsWhereverTheTagStands) {
  struct Row {
    const char* text;
    CommitTarget expected;
  };
  // The row with parent_id 7 and name null still reads as an overwrite: members of the alternative
  // not chosen are not checked for type, even when they come before the tag. Empty strings are
  // accepted as field values, and white space may surround the text.
  const Row rows[] = {
      {R"({"mode":"new_file","parent_id":"p1","name":"a.txt"})", new_file("p1", "a.txt")},
      {R"({"name":"a.txt","parent_id":"p1","mode":"new_file"})", new_file("p1", "a.txt")},
      {R"({"node_id":"n1","mode":"overwrite","if_match":"r2"})", overwrite("n1", "r2")},
      // The other variant's fields and unknown members are ignored, repeats included.
      {R"({"mode":"new_file","parent_id":"p1","name":"a.txt","node_id":"n1","if_match":"r2"})",
       new_file("p1", "a.txt")},
      {R"({"parent_id":7,"name":null,"mode":"overwrite","node_id":"n1","if_match":"r2"})",
       overwrite("n1", "r2")},
      {R"({"mode":"overwrite","node_id":"n1","if_match":"r2","x":[1],"x":{}})",
       overwrite("n1", "r2")},
      {R"(["overwrite","n1","r2"])", overwrite("n1", "r2")},
      {R"(["new_file","p1","a.txt"])", new_file("p1", "a.txt")},
      {" \n{\"mode\":\"new_file\",\"parent_id\":\"\",\"name\":\"\"}\t ", new_file("", "")},
  };
  for (const Row& row : rows) {
    auto target = json::read_text<CommitTarget>(row.text);
    // A failed ASSERT leaves the test at once, so the dereference below is reached only with a
    // value present; a failed EXPECT lets the later rows run.
    ASSERT_TRUE(target) << row.text << ": " << target.error().message;
    EXPECT_EQ(*target, row.expected) << row.text;
  }
}

// Many rows fix which error wins when more than one could be given. A second mode is reported as a
// duplicate before its value is looked at, so "bogus" is not named. With both fields of new_file
// absent, parent_id is the one reported. Names match by exact case: "Mode" counts as an unknown
// member, leaving mode missing, while "Overwrite" is an unknown variant.
TEST(CommitTarget, Failures) {
  struct Row {
    const char* text;
    const char* message;
  };
  // Lengths in the array messages leave out the tag: ["overwrite","n1"] is reported as length 1,
  // ["new_file"] as 0 and ["overwrite","n1","r2","r3"] as 3. An empty array has no tag either, so
  // it fails as a missing mode and not as a wrong length.
  const Row rows[] = {
      {R"({"mode":"new_file","parent_id":"p1","name":"a","mode":"new_file"})",
       "duplicate field `mode`"},
      {R"({"mode":"new_file","mode":"bogus","parent_id":"p1","name":"a"})",
       "duplicate field `mode`"},
      {R"({"node_id":"n1","if_match":"r2"})", "missing field `mode`"},
      {R"({"Mode":"overwrite","node_id":"n1","if_match":"r2"})", "missing field `mode`"},
      {R"({})", "missing field `mode`"},
      {R"({"mode":"newfile","parent_id":"p1","name":"a"})",
       "unknown variant `newfile`, expected `new_file` or `overwrite`"},
      {R"({"mode":"Overwrite","node_id":"n1","if_match":"r2"})",
       "unknown variant `Overwrite`, expected `new_file` or `overwrite`"},
      {R"({"mode":1,"node_id":"n1","if_match":"r2"})",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"mode":null})", "invalid type: null, expected variant identifier"},
      {R"({"mode":"overwrite","node_id":"n1"})", "missing field `if_match`"},
      {R"({"mode":"new_file","node_id":"n1","if_match":"r2"})", "missing field `parent_id`"},
      {R"({"mode":"new_file","parent_id":"p1","name":"a","parent_id":"p2"})",
       "duplicate field `parent_id`"},
      {R"({"mode":"new_file","parent_id":7,"name":"a"})",
       "invalid type: integer `7`, expected a string"},
      {R"(["overwrite","n1"])",
       "invalid length 1, expected struct variant CommitTarget::Overwrite with 2 elements"},
      {R"(["new_file"])",
       "invalid length 0, expected struct variant CommitTarget::NewFile with 2 elements"},
      {R"(["overwrite","n1","r2","r3"])", "invalid length 3, expected fewer elements in array"},
      {R"([])", "missing field `mode`"},
      {R"(["copy","n1","r2"])", "unknown variant `copy`, expected `new_file` or `overwrite`"},
      {R"([null,"n1","r2"])", "invalid type: null, expected variant identifier"},
      {"null", "invalid type: null, expected internally tagged enum CommitTarget"},
      {"5", "invalid type: integer `5`, expected internally tagged enum CommitTarget"},
      {R"("new_file")",
       R"(invalid type: string "new_file", expected internally tagged enum CommitTarget)"},
  };
  for (const Row& row : rows) {
    auto target = json::read_text<CommitTarget>(row.text);
    ASSERT_FALSE(target) << row.text;
    EXPECT_EQ(target.error().message, row.message) << row.text;
  }
}

TEST(CommitTarget, OnlyWhitespaceMayFollowTheText) {
  // The array is complete and valid by itself; the space after it is allowed and the x is what
  // makes the read fail. Only the start of the message is compared, so its ending may change
  // freely.
  auto target = json::read_text<CommitTarget>(R"(["overwrite","n1","r2"] x)");
  ASSERT_FALSE(target);
  EXPECT_THAT(target.error().message, StartsWith("trailing characters"));
}

// The compact text keeps the tag first and then the fields in the order parent_id, name or
// node_id, if_match. The name holds quotes to show that they are escaped on writing and restored
// when the text is read back.
TEST(CommitTarget, CompactTextPutsTheTagFirst) {
  const CommitTarget file = new_file("p1", "say \"hi\".txt");
  EXPECT_EQ(file.to_compact_json(),
            R"({"mode":"new_file","parent_id":"p1","name":"say \"hi\".txt"})");
  EXPECT_EQ(overwrite("n1", "r2").to_compact_json(),
            R"({"mode":"overwrite","node_id":"n1","if_match":"r2"})");
  EXPECT_EQ(json::read_text<CommitTarget>(file.to_compact_json()).value(), file);
}

// This form goes through a JSON value whose keys come out sorted, so the tag loses its first
// place: if_match sorts before mode. It must not be compared as text with the output of
// to_compact_json.
TEST(CommitTarget, RequestFormSortsItsKeys) {
  EXPECT_EQ(json::write_compact(new_file("p1", "a.txt").to_request_json()),
            R"({"mode":"new_file","name":"a.txt","parent_id":"p1"})");
  EXPECT_EQ(json::write_compact(overwrite("n1", "r2").to_request_json()),
            R"({"if_match":"r2","mode":"overwrite","node_id":"n1"})");
}

// The ids and the revision show their type name around the quoted text, while the plain string
// name is only quoted and escaped.
TEST(CommitTarget, DebugTextNamesTheVariantAndItsFields) {
  EXPECT_EQ(debug_text(new_file("p1", "a\"b")),
            R"(NewFile { parent_id: NodeId("p1"), name: "a\"b" })");
  EXPECT_EQ(debug_text(overwrite("n1", "r2")),
            R"(Overwrite { node_id: NodeId("n1"), if_match: Revision("r2") })");
}

TEST(UploadRequests, BodiesHaveTheirMembersInKeyOrder) {
  // target and name are set here but do not appear in the create body, which carries only the hash
  // and the size. The unset client_modified_at is left out rather than written as null.
  UploadCreateRequest create{
      .target = new_file("p1", "a.txt"),
      .name = "a.txt",
      .size = 12,
      .sha256 = ContentHash("ab12"),
  };
  EXPECT_EQ(json::write_compact(create.to_request_json()), R"({"sha256":"ab12","size":12})");
  create.client_modified_at = Timestamp("2024-05-01T10:00:00Z");
  EXPECT_EQ(json::write_compact(create.to_request_json()),
            R"({"client_modified_at":"2024-05-01T10:00:00Z","sha256":"ab12","size":12})");

  const CommitRequest commit{.upload_id = UploadId("u1"), .target = overwrite("n1", "r2")};
  EXPECT_EQ(json::write_compact(commit.to_request_json()),
            R"({"target":{"if_match":"r2","mode":"overwrite","node_id":"n1"},"upload_id":"u1"})");

  // The size is 2^64 - 1, the largest 64-bit unsigned value. It must come out digit for digit;
  // passing through a double would round it up to 18446744073709551616. Unlike the create body,
  // this one carries both the name and the target.
  const DirectUploadRequest direct{
      .target = new_file("p1", "a.txt"),
      .name = "a.txt",
      .size = 18446744073709551615ull,
      .sha256 = ContentHash("ab12"),
  };
  EXPECT_EQ(json::write_compact(direct.to_request_json()),
            R"({"name":"a.txt","sha256":"ab12","size":18446744073709551615,)"
            R"("target":{"mode":"new_file","name":"a.txt","parent_id":"p1"}})");
}

TEST(UploadSession, ObjectAndArrayForms) {
  const UploadSession expected{
      .upload_id = UploadId("u1"), .offset = 4096, .expires_at = "2024-05-02T10:00:00Z"};
  struct Row {
    const char* text;
    const char* message;  // null when the text reads as `expected`
  };
  // Object members may come in a different order and unknown ones are skipped, but the array form
  // needs exactly three elements in field order. The offset takes only unsigned integers: -1 is a
  // bad value of the right type, while 1.0 is a wrong type although it is a whole number.
  const Row rows[] = {
      {R"({"upload_id":"u1","offset":4096,"expires_at":"2024-05-02T10:00:00Z"})", nullptr},
      {R"({"expires_at":"2024-05-02T10:00:00Z","extra":[null],"offset":4096,"upload_id":"u1"})",
       nullptr},
      {R"(["u1",4096,"2024-05-02T10:00:00Z"])", nullptr},
      {R"({"upload_id":"u1","offset":4096})", "missing field `expires_at`"},
      {R"({"upload_id":"u1","offset":-1,"expires_at":"x"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"upload_id":"u1","offset":1.0,"expires_at":"x"})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"upload_id":null,"offset":0,"expires_at":"x"})",
       "invalid type: null, expected a string"},
      {R"({"upload_id":"u1","upload_id":"u2","offset":0,"expires_at":"x"})",
       "duplicate field `upload_id`"},
      {R"(["u1",4096])", "invalid length 2, expected struct UploadSession with 3 elements"},
      {R"(["u1",4096,"x","y"])", "invalid length 4, expected fewer elements in array"},
      {R"("u1")", R"(invalid type: string "u1", expected struct UploadSession)"},
  };
  for (const Row& row : rows) {
    auto session = json::read_text<UploadSession>(row.text);
    // A null message marks a row that must read; the other rows must fail with exactly the given
    // text.
    if (row.message == nullptr) {
      ASSERT_TRUE(session) << row.text << ": " << session.error().message;
      EXPECT_EQ(*session, expected) << row.text;
    } else {
      ASSERT_FALSE(session) << row.text;
      EXPECT_EQ(session.error().message, row.message) << row.text;
    }
  }
}

// A null is a successful read that gives an empty optional, which differs from a failed read: a
// number or the cut-off word "nul" is an error and does not pass as absent. Writing mirrors this,
// with null for the empty optional.
TEST(UploadId, OptionalJournalMember) {
  EXPECT_EQ(json::read_text<std::optional<UploadId>>(" \n null").value(), std::nullopt);
  EXPECT_EQ(json::read_text<std::optional<UploadId>>(R"("u-1")").value(), UploadId("u-1"));
  EXPECT_FALSE(json::read_text<std::optional<UploadId>>("5"));
  EXPECT_FALSE(json::read_text<std::optional<UploadId>>("nul"));
  EXPECT_EQ(json::write_compact(json::to_value(std::optional<UploadId>())), "null");
  EXPECT_EQ(json::write_compact(json::to_value(std::optional<UploadId>(UploadId("u\"1")))),
            R"("u\"1")");
}

// A range counts only when end is greater than start. Equal bounds such as 5 and 5 ask for the
// whole content, and so does 200 to 100, while 0 to 1 is already a real range.
TEST(DownloadRequest, EmptyOrReversedRangeAsksForTheWholeContent) {
  EXPECT_TRUE((DownloadRequest{.start = 0, .end = 0}).asks_whole_content());
  EXPECT_TRUE((DownloadRequest{.start = 200, .end = 100}).asks_whole_content());
  EXPECT_TRUE((DownloadRequest{.start = 5, .end = 5}).asks_whole_content());
  EXPECT_FALSE((DownloadRequest{.start = 100, .end = 200}).asks_whole_content());
  EXPECT_FALSE((DownloadRequest{.start = 0, .end = 1}).asks_whole_content());
}

}  // namespace
}  // namespace corvessa::protocol
