/*
 * Runs the content transfers of HttpSync against a real loopback server and checks both sides:
 * what the request carried and what the caller got back. SignedInClient bundles the server, its
 * token gate and a client; a test registers answers on the gate, calls the client or a share taken
 * from it, then reads the recorded requests. Downloads and offset queries are tables of cases,
 * where a case holds either an expected value or an expected error text. The remaining tests cover
 * chunks, stopping, sessions and direct uploads one by one. Handlers run on server threads, so
 * what they capture must outlive the server's use of it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/base64.h"
#include "base/json/write.h"
#include "http/compat_bodies.h"
#include "http/http_sync.h"
#include "http/testing/signed_in_client.h"

namespace corvessa::http {
namespace {

using protocol::ClientError;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::Revision;
using protocol::UploadId;
using testing::SignedInClient;

constexpr std::string_view kApiPath = SignedInClient::kApiPath;

// A file whose every byte tells its position, so a wrong slice shows.
std::string file_of(std::size_t size) {
  // The i / 26 term shifts each row of 26 letters by one. Without it the text would repeat every
  // 26 bytes: here byte 0 is 'a' and byte 26 is 'b', since 26 * 7 + 1 = 183 leaves 1 when divided
  // by 26.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// What the error says, for comparing with the expected text.
std::string describe(const ClientError& error) {
  // A server error reads as "code: message", so one with an empty message ends in a colon and a
  // space, as in "upload_not_found: ". Errors of other kinds are expected to carry a text, which
  // is dereferenced without a test.
  if (const protocol::ApiError* api = error.api_error()) {
    return std::string(protocol::wire_string(api->code)) + ": " + api->message;
  }
  return *error.text();
}

// The defaults describe an empty file answered with 200, so a case names just what differs. If
// error is set, the slice, total and sha256 fields are not looked at.
struct DownloadCase {
  std::string name;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  int status = 200;
  // The bytes of the file that the answer carries, [from, to).
  std::size_t from = 0;
  std::size_t to = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent chunked, so without "Content-Length".
  bool chunked = false;
  std::string expected_range;
  // The chunk expected, as a slice of the file, and the size stated.
  std::size_t slice_from = 0;
  std::size_t slice_to = 0;
  std::uint64_t total = 0;
  std::optional<std::string> sha256;
  // Or the failure expected.
  std::optional<std::string> error;
};

class Download : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Download, ReadsTheAnswerAsTheRangeAsked) {
  const DownloadCase& c = GetParam();
  SignedInClient archive;
  const std::string file = file_of(5000);
  // The handler sends the slice the case prescribes and never looks at the Range header. That lets
  // a case play a server that ignores the range or holds a shorter file.
  archive.gate.serve("GET", "/shared/7/nodes/42/content",
                     [&](const httplib::Request&, httplib::Response& response) {
                       response.status = c.status;
                       for (const auto& [name, value] : c.headers) response.set_header(name, value);
                       const std::string body = file.substr(c.from, c.to - c.from);
                       // set_content makes httplib state a Content-Length; the chunked provider
                       // below sends none, which forces the client to work out the total from the
                       // bytes it saw.
                       if (!c.chunked) {
                         response.set_content(body, "application/octet-stream");
                         return;
                       }
                       // The body is captured by value because the provider runs after this
                       // handler has returned, when the local string is gone.
                       response.set_chunked_content_provider(
                           "application/octet-stream",
                           [body](std::size_t, httplib::DataSink& sink) {
                             sink.write(body.data(), body.size());
                             sink.done();
                             return true;
                           });
                     });
  auto share = std::move(*archive.client->shared("7"));
  const auto chunk = share->download(
      {.node = NodeId("42"), .if_match = Revision("r2"), .start = c.start, .end = c.end});

  const auto sent = archive.requests();
  // Exactly one request: opening the share and asking for the range cause no other traffic.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, std::string(kApiPath) + "/shared/7/nodes/42/content");
  EXPECT_EQ(sent[0].header("If-Match"), "\"r2\"");
  // An empty expected_range stands for a request without the header.
  EXPECT_EQ(sent[0].header("Range"), c.expected_range);
  if (c.error) {
    ASSERT_FALSE(chunk);
    EXPECT_EQ(describe(chunk.error()), *c.error);
    return;
  }
  ASSERT_TRUE(chunk) << describe(chunk.error());
  EXPECT_EQ(text_of(chunk->data), file.substr(c.slice_from, c.slice_to - c.slice_from));
  EXPECT_EQ(chunk->total, c.total);
  EXPECT_EQ(chunk->sha256, c.sha256);
}

// The totals show where the size comes from. "RangeIgnored" gets 5000 from Content-Length, while
// the chunked variant of the same answer gets 200, the 100 bytes skipped plus the 100 kept. On a
// file of 50 bytes the range from 100 lies past the end, so the chunk is empty and the total is
// 50. An ETag with a control character is treated as absent, so revision r3 passes there although
// r2 was asked for.
INSTANTIATE_TEST_SUITE_P(
    Answers, Download,
    ::testing::Values(
        DownloadCase{.name = "EmptyFileAsksNoRange", .total = 0},
        DownloadCase{.name = "PartialAnswer",
                     .start = 100,
                     .end = 200,
                     .status = 206,
                     .from = 100,
                     .to = 200,
                     .headers = {{"Content-Range", "bytes 100-199/5000"}},
                     .expected_range = "bytes=100-199",
                     .slice_from = 100,
                     .slice_to = 200,
                     .total = 5000},
        DownloadCase{.name = "PartialAnswerWithoutContentRange",
                     .start = 100,
                     .end = 200,
                     .status = 206,
                     .from = 100,
                     .to = 200,
                     .expected_range = "bytes=100-199",
                     .error = "Content-Range mancante"},
        DownloadCase{.name = "PartialAnswerOfUnknownSize",
                     .start = 100,
                     .end = 200,
                     .status = 206,
                     .from = 100,
                     .to = 200,
                     .headers = {{"Content-Range", "bytes 100-199/*"}},
                     .expected_range = "bytes=100-199",
                     .error = "Content-Range non valido"},
        DownloadCase{.name = "RangeIgnored",
                     .start = 100,
                     .end = 200,
                     .to = 5000,
                     .expected_range = "bytes=100-199",
                     .slice_from = 100,
                     .slice_to = 200,
                     .total = 5000},
        DownloadCase{.name = "RangeIgnoredWithoutContentLength",
                     .start = 100,
                     .end = 200,
                     .to = 5000,
                     .chunked = true,
                     .expected_range = "bytes=100-199",
                     .slice_from = 100,
                     .slice_to = 200,
                     .total = 200},
        DownloadCase{.name = "RangeIgnoredOnAShorterFile",
                     .start = 100,
                     .end = 200,
                     .to = 50,
                     .expected_range = "bytes=100-199",
                     .total = 50},
        DownloadCase{.name = "WeakTagOfTheExpectedRevision",
                     .end = 10,
                     .to = 10,
                     .headers = {{"ETag", "W/\"r2\""}},
                     .expected_range = "bytes=0-9",
                     .slice_to = 10,
                     .total = 10},
        DownloadCase{.name = "TagOfAnotherRevision",
                     .end = 10,
                     .to = 10,
                     .headers = {{"ETag", "\"r3\""}},
                     .expected_range = "bytes=0-9",
                     .error = "conflict: revisione cambiata durante lo scaricamento (ETag \"r3\", "
                              "attesa r2)"},
        DownloadCase{.name = "TagWithAnInvisibleCharacterIsNotChecked",
                     .end = 10,
                     .to = 10,
                     .headers = {{"ETag", "\"r3\x01\""}},
                     .expected_range = "bytes=0-9",
                     .slice_to = 10,
                     .total = 10},
        DownloadCase{.name = "ContentHashTrimmedAndLowered",
                     .end = 10,
                     .to = 10,
                     .headers = {{"X-Content-SHA256", "ABCDEF01 "}},
                     .expected_range = "bytes=0-9",
                     .slice_to = 10,
                     .total = 10,
                     .sha256 = "abcdef01"},
        DownloadCase{.name = "RefusalIsTheServersError",
                     .end = 10,
                     .status = 412,
                     .headers = {{"X-Error-Code", "conflict"}},
                     .expected_range = "bytes=0-9",
                     .error = "conflict: "}),
    [](const auto& info) { return info.param.name; });

// A server that ignores Range while sending a large file: the bytes before
// the range are dropped as they arrive and the rest is never read.
TEST(DownloadIgnoringRange, KeepsOnlyTheRangeOfALargeFile) {
  constexpr std::size_t kSize = 96 * 1024 * 1024;
  constexpr std::size_t kBlock = 1 << 20;
  // Sliced, not filled per byte: a slow server would time the client out.
  // Declared before the server, whose threads may still be sending from it
  // after the client has read its range.
  std::string pattern(kBlock + 251, '\0');
  // Byte i of the file is i % 251. As 251 is prime, the pattern does not line up with blocks whose
  // size is a power of two, so a slice shifted by a whole block still shows. The extra 251 bytes
  // let a full block start at any remainder from 0 to 250.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % 251);
  std::atomic<std::size_t> sent{0};
  SignedInClient archive;
  archive.gate.serve("GET", "/nodes/42/content",
                     [&](const httplib::Request&, httplib::Response& r) {
                       r.set_content_provider(
                           kSize, "application/octet-stream",
                           [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // At most 1 MiB per call. Starting at offset % 251 continues the
                             // pattern exactly where the previous call ended.
                             const std::size_t n = std::min(length, kBlock);
                             sent += n;
                             return sink.write(pattern.data() + offset % 251, n);
                           });
                     });
  archive.gate.serve("GET", "/account", 200,
                     R"({"user_id":"u1","email":"a@b.it","display_name":"A","sync_enabled":true,)"
                     R"("root_id":"1","quota":{"used":0},"device":{"id":"d","name":"pc"}})");
  // 80 MiB lie before the range and almost 16 MiB after it, so both the dropping of early bytes
  // and the stop after the range are exercised.
  const std::uint64_t start = 80 * 1024 * 1024;
  const auto chunk = archive.client->download(
      {.node = NodeId("42"), .if_match = Revision("r2"), .start = start, .end = start + 1000});
  ASSERT_TRUE(chunk) << describe(chunk.error());
  ASSERT_EQ(chunk->data.size(), 1000u);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(chunk->data[i], (start + i) % 251) << i;
  // The capacity, not just the size, is checked: a client that collected the whole file and then
  // cut it down would keep a much larger buffer.
  EXPECT_LE(chunk->data.capacity(), 1000u);
  // The total is still the full 96 MiB, as it comes from Content-Length and not from the bytes
  // read.
  EXPECT_EQ(chunk->total, kSize);
}

// Either expected holds the offset to be read or error holds the text of the failure. An unset
// offset makes the server leave the header out.
struct OffsetCase {
  std::string name;
  int status = 200;
  std::optional<std::string> offset;
  std::string body;
  std::optional<std::uint64_t> expected;
  std::string error;
};

class UploadOffset : public ::testing::TestWithParam<OffsetCase> {};

// Asks through a share, yet the gate serves the plain "/uploads/u1" path: an open session is
// addressed outside the share's scope.
TEST_P(UploadOffset, ReadsTheHeaderOrNamesTheFault) {
  const OffsetCase& c = GetParam();
  SignedInClient archive;
  // Registered as GET although the request is recorded as HEAD below, because httplib routes HEAD
  // to the GET handlers.
  archive.gate.serve("GET", "/uploads/u1", [&](const httplib::Request&, httplib::Response& r) {
    r.status = c.status;
    if (c.offset) r.set_header("Upload-Offset", *c.offset);
    if (!c.body.empty()) r.set_content(c.body, "application/json");
  });
  auto share = std::move(*archive.client->shared("7"));
  const auto offset = share->upload_offset(UploadId("u1"));
  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "HEAD");
  EXPECT_EQ(sent[0].header("Tus-Resumable"), "1.0.0");
  if (c.expected) {
    ASSERT_TRUE(offset) << describe(offset.error());
    EXPECT_EQ(*offset, *c.expected);
    return;
  }
  ASSERT_FALSE(offset);
  EXPECT_EQ(describe(offset.error()), c.error);
}

// 18446744073709551615 is 2^64 - 1, the largest value that fits; one more must be refused, not
// wrapped to 0. Blanks around the number and a leading plus are accepted, while a minus or a lone
// plus counts as a missing header. Both 404 and 410 become upload_not_found, but 429 keeps its own
// code.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadOffset,
    ::testing::Values(
        OffsetCase{.name = "Plain", .offset = "1024", .expected = 1024},
        OffsetCase{.name = "Padded", .offset = "  1024\t ", .expected = 1024},
        OffsetCase{.name = "Plus", .offset = "+7", .expected = 7},
        OffsetCase{.name = "Largest", .offset = "18446744073709551615", .expected = UINT64_MAX},
        OffsetCase{.name = "Overflow",
                   .offset = "18446744073709551616",
                   .error = "Upload-Offset mancante"},
        OffsetCase{.name = "Negative", .offset = "-1", .error = "Upload-Offset mancante"},
        OffsetCase{.name = "LonePlus", .offset = "+", .error = "Upload-Offset mancante"},
        OffsetCase{.name = "Missing", .error = "Upload-Offset mancante"},
        OffsetCase{.name = "NotFound", .status = 404, .error = "upload_not_found: "},
        OffsetCase{.name = "Gone", .status = 410, .error = "upload_not_found: "},
        OffsetCase{.name = "OtherRefusal", .status = 429, .error = "rate_limited: HTTP 429"}),
    [](const auto& info) { return info.param.name; });

// Four bytes at offset 4095 end at 4099, the offset the server returns. The share has the scope
// "/shared/7", and the request would miss the registered path if that prefix were added.
TEST(UploadChunk, SendsTheBytesAtTheOffsetOutsideTheScope) {
  SignedInClient archive;
  archive.gate.serve("PATCH", "/uploads/u1", 204, "", {{"Upload-Offset", "4099"}});
  auto share = std::move(*archive.client->shared("7"));
  // Includes a zero byte and 0xff, so a body handled as C text or re-encoded as UTF-8 would not
  // match.
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 0xff};
  const auto offset = share->upload_chunk(UploadId("u1"), 4095, bytes);
  ASSERT_TRUE(offset) << describe(offset.error());
  EXPECT_EQ(*offset, 4099u);
  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Tus-Resumable"), "1.0.0");
  EXPECT_EQ(sent[0].header("Upload-Offset"), "4095");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/offset+octet-stream");
  // The explicit length is needed: built from the literal alone, the string would end at its first
  // byte, which is zero.
  EXPECT_EQ(sent[0].body, std::string("\0\1\2\xff", 4));
}

// The client has sent offset 4 while the server stands at 10. The error must carry that
// current_offset through, since a caller needs it to resume from the right place.
TEST(UploadChunk, PassesTheServersRefusalOn) {
  SignedInClient archive;
  archive.gate.serve("PATCH", "/uploads/u1", 409,
                     R"({"error":{"code":"offset_mismatch","message":"m","current_offset":10}})");
  const std::vector<std::uint8_t> bytes(3, 1);
  const auto offset = archive.client->upload_chunk(UploadId("u1"), 4, bytes);
  ASSERT_FALSE(offset);
  ASSERT_NE(offset.error().api_error(), nullptr);
  EXPECT_EQ(offset.error().api_error()->code, ErrorCode::kOffsetMismatch);
  EXPECT_EQ(offset.error().api_error()->current_offset, 10u);
}

// The times are chosen to tell the causes apart: the server stays silent for 2 s, the stop comes
// after 200 ms, and the upload must have returned before 1500 ms. A return in that time can come
// from the stop but not from the answer.
TEST(TransferStop, EndsTransfersInFlightAndRefusesNewOnesButNotOtherRequests) {
  using namespace std::chrono_literals;
  SignedInClient archive;
  // A line so slow that nothing comes back for two seconds.
  const auto stall = [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(2s);
    response.status = 204;
    response.set_header("Upload-Offset", "3");
  };
  archive.gate.serve("PATCH", "/uploads/u1", stall);
  // httplib answers a HEAD through the GET handler.
  archive.gate.serve("GET", "/uploads/u1", 200, "", {{"Upload-Offset", "0"}});
  std::stop_source stop;
  // The token is set on the client, but the upload that gets cut runs on the share, so this also
  // covers the stop reaching a share.
  archive.client->set_transfer_stop(stop.get_token());
  auto share = std::move(*archive.client->shared("7"));
  const std::vector<std::uint8_t> bytes(3, 1);

  // Requests the stop from a second thread because upload_chunk blocks this one. The jthread joins
  // by itself when the test ends.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto asked = std::chrono::steady_clock::now();
  const auto cut = share->upload_chunk(UploadId("u1"), 0, bytes);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
  ASSERT_FALSE(cut);
  // A stopped transfer looks like a network failure, not like a refusal by the server.
  EXPECT_EQ(cut.error().kind(), ClientError::Kind::kNetwork);

  // Counted after the cut upload, so its own request is already included. The unchanged count
  // below proves that the two refused transfers never reached the server.
  const auto requests_before = archive.requests().size();
  EXPECT_FALSE(archive.client->upload_chunk(UploadId("u1"), 0, bytes));
  EXPECT_FALSE(archive.client->download(
      {.node = NodeId("5"), .if_match = Revision("r1"), .start = 0, .end = 3}));
  EXPECT_EQ(archive.requests().size(), requests_before);
  // The offset query is no content transfer and still works after the stop. An error result would
  // compare unequal to 0, so this one line checks both success and value.
  EXPECT_EQ(archive.client->upload_offset(UploadId("u1")), 0u);
}

// The session is opened under "/shared/7" but committed under plain "/uploads/u1". Each path is
// registered in just one form, so a request with the wrong scope would fail.
TEST(UploadSession, CreateAndCommitUseTheScopeOnlyToOpen) {
  SignedInClient archive;
  archive.gate.serve("POST", "/shared/7/uploads", 201,
                     R"({"upload_id":"u1","offset":0,"expires_at":"2030-01-01T00:00:00Z"})");
  archive.gate.serve("POST", "/uploads/u1/commit", 200,
                     R"({"id":"9","name":"a.txt","kind":"file","revision":"r1","size":3})");
  auto share = std::move(*archive.client->shared("7"));
  // The parent is "0", the share's own root as the client names it. Both bodies below must
  // therefore say "parent_id":null instead of sending that id.
  const protocol::CommitTarget target{protocol::CommitTarget::NewFile{NodeId("0"), "a.txt"}};
  const auto session = share->upload_create({.target = target,
                                             .name = "a.txt",
                                             .size = 3,
                                             .sha256 = protocol::ContentHash(std::string(64, 'a'))},
                                            "k-open");
  ASSERT_TRUE(session) << describe(session.error());
  EXPECT_EQ(session->upload_id, UploadId("u1"));
  const auto entry =
      share->commit_upload({.upload_id = UploadId("u1"), .target = target}, "k-commit");
  ASSERT_TRUE(entry) << describe(entry.error());
  EXPECT_EQ(entry->id, NodeId("9"));
  // The server's answer has no parent_id; the client fills in the root id itself.
  EXPECT_EQ(entry->parent_id, NodeId("0"));

  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Idempotency-Key"), "k-open");
  // The comparison is on the exact text, so the order of the keys and the absence of spaces count
  // as well as the values.
  EXPECT_EQ(sent[0].body, R"({"name":"a.txt","parent_id":null,"sha256":")" + std::string(64, 'a') +
                              R"(","size":3})");
  EXPECT_EQ(sent[1].header("Idempotency-Key"), "k-commit");
  EXPECT_EQ(sent[1].body,
            R"({"target":{"mode":"new_file","name":"a.txt","parent_id":null},"upload_id":"u1"})");
}

// Compares the header with metadata built here by the same steps upload_direct takes, at a length
// where padding would show if it were added.
TEST(UploadDirect, MetadataIsUnpaddedUrlSafeBase64OfTheCompactJson) {
  SignedInClient archive;
  archive.gate.serve("POST", "/shared/7/uploads/direct", 201,
                     R"({"id":"9","name":"a.txt","kind":"file","revision":"r1","size":3})");
  auto share = std::move(*archive.client->shared("7"));
  protocol::DirectUploadRequest request{
      .target = {protocol::CommitTarget::NewFile{NodeId("5"), "x"}},
      .size = 3,
      .sha256 = protocol::ContentHash(std::string(64, 'f'))};
  // A name that makes the metadata text 160 bytes long: 53 groups of three
  // and one byte left, which padding would have filled with "==".
  const auto metadata_of = [](const protocol::DirectUploadRequest& r) {
    // "0" is the root id of the share. It has to match what the client uses, or the decoded header
    // would differ from this text.
    return base::json::write_compact(
        base::json::sorted_keys(compat::direct_upload_metadata(r, "0")));
  };
  // The name is still empty when the right side is evaluated, so its size is that of the text
  // around the name. Each 'n' then adds exactly one byte, as it needs no JSON escape.
  request.name = std::string(160 - metadata_of(request).size(), 'n');
  const std::string metadata = metadata_of(request);
  ASSERT_EQ(metadata.size(), 160u);

  const std::vector<std::uint8_t> content = {'a', 'b', 'c'};
  ASSERT_TRUE(share->upload_direct(request, content, "k1"));
  const auto sent = archive.requests();
  ASSERT_EQ(sent.size(), 1u);
  const std::string header = sent[0].header("X-Upload-Metadata");
  // 53 full groups give 212 characters and the byte left over gives 2 more, 214 in all. With
  // padding it would be 216.
  EXPECT_EQ(header.size(), 214u);
  EXPECT_FALSE(header.ends_with('='));
  EXPECT_EQ(base::base64url_decode(header), metadata);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(sent[0].header("Idempotency-Key"), "k1");
  // The content goes out as it is; just the metadata is encoded.
  EXPECT_EQ(sent[0].body, "abc");
}

}  // namespace
}  // namespace corvessa::http
