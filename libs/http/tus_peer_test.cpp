// The resumable uploads against a standard tus 1.0.0 server (the npm
// packages beside this file), started on 127.0.0.1 by the test.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/http_sync.h"
#include "http/testing/scripted_token_store.h"
#include "http/testing/signed_in_client.h"
#include "platform/testing/temp_dir.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that node inherits
// the test's environment.
extern char** environ;

namespace corvessa::http {
namespace {

// The macro has to come from the build as a string literal; without it this file does not compile.
constexpr std::string_view kPeerDir = CORVESSA_TUS_PEER_DIR;
// Handed to the server as the path it serves, and used by open_upload(). It must begin with the
// "/archivio" that client_of() puts in the client's address.
constexpr std::string_view kUploads = "/archivio/api/sync/v1/uploads";

// Takes the first executable "node" in the order of PATH, as a shell would. An unset PATH is read
// as an empty list and gives no result.
std::optional<std::string> find_node() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The tus server, for as long as the object lives.
class TusPeer {
 public:
  // Starts the server script and then blocks until it prints one line, the port it listens on, so
  // a constructed peer is ready for requests. `cut_after` becomes an extra argument only when
  // given.
  TusPeer(const std::string& node, const std::string& directory,
          std::optional<std::size_t> cut_after) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and drops its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(kPeerDir) + "/server.mjs";
    std::vector<std::string> args = {node, script, directory, std::string(kUploads)};
    if (cut_after) args.push_back(std::to_string(*cut_after));
    // posix_spawn takes an array of pointers closed by a null. They point into the strings of
    // `args`, which must not change or go away before the call.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now, so a child that exits without printing ends the
    // loop with end-of-file instead of leaving it blocked.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // Without a line to read this gives 0.
    port_ = std::atoi(line.c_str());
  }
  // The guard matters because kill() with -1 signals every process it may reach, and with 0 the
  // caller's own group. Waiting afterwards leaves no zombie behind.
  ~TusPeer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would stop and wait for the same process a second time.
  TusPeer(const TusPeer&) = delete;
  TusPeer& operator=(const TusPeer&) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Each test creates its own peer in its body, so the server has stopped before the fixture and its
// store directory go away.
class TusInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = find_node();
    // A machine without node skips the tests, while missing npm packages make them fail, since
    // those are a matter of setup.
    if (!node_) GTEST_SKIP() << "node non installato: la prova con il server tus è saltata";
    ASSERT_TRUE(std::filesystem::exists(std::string(kPeerDir) + "/node_modules/@tus/server"))
        << "pacchetti npm mancanti in " << kPeerDir << ": eseguire scripts/setup";
  }

  // A client of the peer's address, and a new upload of `size` bytes opened
  // with tus's own creation request, as the archive's API would.
  std::unique_ptr<HttpSync> client_of(const TusPeer& peer) {
    const std::string address = "http://127.0.0.1:" + std::to_string(peer.port()) + "/archivio";
    auto store = testing::signed_in_store(address);
    ClientOptions options = testing::loopback_options();
    // A proxy configured on the machine must not come between the client and 127.0.0.1.
    options.proxy = ProxyMode::no_proxy();
    auto client = HttpSync::create(address, options, store);
    EXPECT_TRUE(client);
    return std::move(*client);
  }

  static std::string open_upload(const TusPeer& peer, std::size_t size) {
    httplib::Client creator("127.0.0.1", peer.port());
    auto created =
        creator.Post(std::string(kUploads),
                     {{"Tus-Resumable", "1.0.0"}, {"Upload-Length", std::to_string(size)}}, "",
                     "application/offset+octet-stream");
    EXPECT_TRUE(created);
    EXPECT_EQ(created->status, 201);
    const std::string location = created->get_header_value("Location");
    // The id is the last segment of the Location: ".../uploads/abc" gives "abc".
    return location.substr(location.rfind('/') + 1);
  }

  // Repeatable bytes that depend on their position. `i * 131` alone would repeat every 251 bytes;
  // the added i / 997 shifts the pattern as it goes, so a chunk stored in the wrong place shows up
  // in the comparison. The first bytes are 0, 131 and 11 (262 % 251).
  static std::string content_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) % 251);
    return bytes;
  }

  // The span only borrows the bytes, so the string must outlive it.
  static std::span<const std::uint8_t> span_of(const std::string& bytes, std::size_t from,
                                               std::size_t n) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()) + from, n};
  }

  // Relies on the server keeping an upload's bytes in a file named after its id.
  static std::string stored(const std::string& directory, const std::string& id) {
    std::ifstream in(directory + "/" + id, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::optional<std::string> node_;
  platform::testing::TempDir store_dir_;
};

TEST_F(TusInterop, ChunksAtTheOffsetsTheServerReports) {
  TusPeer peer(*node_, store_dir_.path(), std::nullopt);
  auto client = client_of(peer);
  // With 2 MiB chunks this makes three uploads, of 2 MiB, 2 MiB and 1 MiB + 17 bytes; the odd end
  // proves that a short last chunk is accepted.
  const std::string content = content_of(5 * 1024 * 1024 + 17);
  const protocol::UploadId id(open_upload(peer, content.size()));

  auto offset = client->upload_offset(id);
  ASSERT_TRUE(offset) << protocol::to_string(offset.error());
  EXPECT_EQ(*offset, 0u);
  constexpr std::size_t kChunk = 2 * 1024 * 1024;
  while (*offset < content.size()) {
    const std::size_t n = std::min(kChunk, content.size() - *offset);
    // Kept apart because `offset` is overwritten by the server's answer, which is then checked
    // against it.
    const std::uint64_t from = *offset;
    offset = client->upload_chunk(id, from, span_of(content, from, n));
    ASSERT_TRUE(offset) << protocol::to_string(offset.error());
    EXPECT_EQ(*offset, from + n);
  }
  EXPECT_EQ(client->upload_offset(id), content.size());
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
  EXPECT_TRUE(stored(store_dir_.path(), id.text()) == content);
}

TEST_F(TusInterop, WrongOffsetIsRefused) {
  TusPeer peer(*node_, store_dir_.path(), std::nullopt);
  auto client = client_of(peer);
  const std::string content = content_of(1000);
  const protocol::UploadId id(open_upload(peer, content.size()));
  // A new upload stands at offset 0, so a chunk that starts at 10 would leave a gap.
  const auto refused = client->upload_chunk(id, 10, span_of(content, 10, 100));
  ASSERT_FALSE(refused);
  // The kind shows that the server answered and refused; a lost connection would not pass.
  EXPECT_EQ(refused.error().kind(), protocol::ClientError::Kind::kApi);
  const auto unknown = client->upload_offset(protocol::UploadId("nessuno"));
  ASSERT_FALSE(unknown);
  ASSERT_NE(unknown.error().api_error(), nullptr);
  EXPECT_EQ(unknown.error().api_error()->code, protocol::ErrorCode::kUploadNotFound);
}

TEST_F(TusInterop, ResumesAfterADroppedConnection) {
  // The second chunk's connection is cut after its first mebibyte.
  TusPeer peer(*node_, store_dir_.path(), 1024 * 1024);
  auto client = client_of(peer);
  const std::string content = content_of(12 * 1024 * 1024);
  const protocol::UploadId id(open_upload(peer, content.size()));
  // 12 MiB make three chunks: the first arrives whole, the second is cut on its way.
  constexpr std::size_t kChunk = 4 * 1024 * 1024;

  ASSERT_EQ(client->upload_chunk(id, 0, span_of(content, 0, kChunk)), kChunk);
  const auto dropped = client->upload_chunk(id, kChunk, span_of(content, kChunk, kChunk));
  // A network error, or the refusal of libcurl's own second attempt on a
  // fresh connection, sent at an offset the server has passed meanwhile.
  ASSERT_FALSE(dropped);

  auto offset = client->upload_offset(id);
  ASSERT_TRUE(offset) << protocol::to_string(offset.error());
  // Strictly between 4 MiB and 8 MiB: the server kept part of the cut chunk, but not all of it.
  EXPECT_GT(*offset, kChunk);
  EXPECT_LT(*offset, 2 * kChunk);
  // Goes on from the server's offset, so chunks no longer start at multiples of kChunk. From 5
  // MiB, for example, it would send 4 MiB and then the last 3 MiB.
  while (*offset < content.size()) {
    const std::size_t n = std::min(kChunk, content.size() - *offset);
    offset = client->upload_chunk(id, *offset, span_of(content, *offset, n));
    ASSERT_TRUE(offset) << protocol::to_string(offset.error());
  }
  EXPECT_TRUE(stored(store_dir_.path(), id.text()) == content);
}

}  // namespace
}  // namespace corvessa::http
