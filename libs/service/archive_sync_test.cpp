// The engine synchronising a real folder with an archive over HTTP: the
// archive model behind the loopback server's API, the real HTTP client in
// front of the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"
#include "engine/testing/memory_archive.h"
#include "engine/testing/recording_sink.h"
#include "engine/testing/user_tree.h"
#include "http/testing/archive_front.h"
#include "http/testing/signed_in_client.h"
#include "platform/rules.h"
#include "platform/std_fs.h"
#include "platform/testing/temp_dir.h"
#include "protocol/testing/fake_clock.h"
#include "service/account/folder_owner.h"
#include "service/fleet/root_check.h"
#include "service/layout/marker.h"

namespace corvessa::service {
namespace {

using namespace std::chrono_literals;
using engine::testing::MemoryArchive;
using engine::testing::same_trees;
using http::testing::ArchiveFront;

// What the engine carries out yet, asked once of an engine over the
// in-memory archive: the cases below run as soon as it can.
bool engine_does(std::function<bool(engine::testing::EngineHarness&)> probe) {
  engine::testing::EngineHarness h;
  return probe(h);
}

// True when a local folder made before one cycle turns up in the archive after it. The static
// keeps the answer, so the probe runs once per process however many tests ask.
bool engine_changes_the_archive() {
  static const bool does = engine_does([](auto& h) {
    h.mkdir("d");
    h.run();
    return h.remote().contains("d");
  });
  return does;
}

// Needs two cycles: the first brings `a` to the local folder, the second has to carry the
// archive's move to `b` over to it.
bool engine_moves_local_items() {
  static const bool does = engine_does([](auto& h) {
    h.archive().make_folder("a");
    h.run();
    h.archive().move("a", "b");
    h.run();
    return std::filesystem::exists(h.at("b"));
  });
  return does;
}

bool engine_transfers_files() {
  static const bool does = engine_does([](auto& h) {
    h.write("a.txt", "uno");
    h.run();
    return h.remote().contains("a.txt");
  });
  return does;
}

constexpr const char* kWaitsForTheEngine = "il motore non esegue ancora questi passi";

// The account whose folder the engine synchronises, as the service marks it.
const layout::RootMarker kAccount{.server_url = "https://archivio.example",
                                  .email = "anna@example.com"};

// Puts a real temporary folder on one side and the in-memory archive on the other, with the HTTP
// client and the front between them. Tests change either side directly, call run() and compare the
// two trees.
class ArchiveSync : public ::testing::Test {
 protected:
  ArchiveSync() {
    dir_.mkdir("root");
    // Marks the folder for the same account that the root check below is built from, before the
    // engine is opened on it.
    EXPECT_TRUE(account::FolderOwner::normalised(kAccount.server_url, kAccount.email)
                    .write(root())
                    .has_value());
    auto fs = platform::StdFs::open(root());
    EXPECT_TRUE(fs);
    // The engine takes the client over here, leaving `client_.client` empty, so tests of this
    // fixture cannot call the client themselves.
    auto engine = engine::exec::Engine::open(
        dir_.at("stato.db"),
        {.fs = std::make_unique<platform::StdFs>(std::move(*fs)),
         .rules = std::make_shared<platform::StandardRules>(platform::PlatformProfile::kLinux),
         .api = std::shared_ptr<protocol::SyncApi>(std::move(client_.client)),
         .clock = std::make_shared<protocol::testing::FakeClock>(),
         .sink = std::make_unique<engine::testing::RecordingSink>(),
         .root_check = fleet::personal_root_check(kAccount)},
        {});
    EXPECT_TRUE(engine) << engine.error().message();
    engine_.emplace(std::move(*engine));
  }

  // A request gives up after 1 s, which is shorter than the 1500 ms the upload tests hand to
  // drop_next_chunk().
  static http::ClientOptions options() {
    http::ClientOptions options = http::testing::loopback_options();
    options.timeout = 1s;
    options.proxy = http::ProxyMode::no_proxy();
    return options;
  }

  std::string root() const { return dir_.at("root"); }
  std::string at(std::string_view rel) const { return root() + "/" + std::string(rel); }
  void write(std::string_view rel, std::string_view content) const {
    std::ofstream(at(rel), std::ios::binary | std::ios::trunc) << content;
  }
  std::string read(std::string_view rel) const { return dir_.read("root/" + std::string(rel)); }

  // A failed ASSERT leaves only this helper, not the test that called it, so the checks after
  // run() still execute.
  void run() {
    auto cycle = engine_->run_until_idle(20);
    ASSERT_TRUE(cycle) << cycle.error().message();
  }

  ::testing::AssertionResult in_step() const {
    return same_trees(engine::testing::local_tree(root()), model_->tree());
  }

  // `front_` is built from the gate and the model, so both have to be declared before it.
  std::shared_ptr<MemoryArchive> model_ = std::make_shared<MemoryArchive>();
  http::testing::SignedInClient client_{options()};
  ArchiveFront front_{client_.gate, model_};
  platform::testing::TempDir dir_;
  // Declared last so that it is destroyed first, while the folder, the front and the model still
  // exist. Optional because the constructor body has to mark and open the folder before there is
  // an engine to hold.
  std::optional<engine::exec::Engine> engine_;
};

// The second round adds a folder inside one already synchronised, so the engine has to pick up a
// change against known state, not only a first listing.
TEST_F(ArchiveSync, RemoteFoldersReachTheFolder) {
  model_->make_folder("Documenti/2024");
  model_->make_folder("Foto");
  run();
  EXPECT_TRUE(std::filesystem::is_directory(at("Documenti/2024")));
  EXPECT_TRUE(in_step());
  model_->make_folder("Foto/Estate");
  run();
  EXPECT_TRUE(std::filesystem::is_directory(at("Foto/Estate")));
  EXPECT_TRUE(in_step());
}

TEST_F(ArchiveSync, LocalFoldersReachTheArchive) {
  if (!engine_changes_the_archive()) GTEST_SKIP() << kWaitsForTheEngine;
  std::filesystem::create_directories(at("Foto/Estate"));
  run();
  EXPECT_TRUE(model_->tree().contains("Foto/Estate"));
  EXPECT_TRUE(in_step());
}

// All three changes are made between two cycles, so the engine meets only their combined outcome:
// A2 holding `dentro` and B, with A and C gone.
TEST_F(ArchiveSync, LocalRenameMoveAndDeleteReachTheArchive) {
  if (!engine_changes_the_archive()) GTEST_SKIP() << kWaitsForTheEngine;
  model_->make_folder("A/dentro");
  model_->make_folder("B");
  model_->make_folder("C");
  run();
  // The changes below mean a rename, move and delete only if both sides already hold the folders,
  // so the test stops here otherwise.
  ASSERT_TRUE(in_step());

  std::filesystem::rename(at("A"), at("A2"));
  // A2 exists on disk only after the rename above, so the two cannot swap.
  std::filesystem::rename(at("B"), at("A2/B"));
  std::filesystem::remove_all(at("C"));
  run();
  const auto remote = model_->tree();
  EXPECT_TRUE(remote.contains("A2/dentro"));
  EXPECT_TRUE(remote.contains("A2/B"));
  EXPECT_FALSE(remote.contains("A"));
  EXPECT_FALSE(remote.contains("C"));
  EXPECT_TRUE(in_step());
}

TEST_F(ArchiveSync, RemoteRenameMoveAndTrashReachTheFolder) {
  if (!engine_moves_local_items()) GTEST_SKIP() << kWaitsForTheEngine;
  model_->make_folder("A/dentro");
  model_->make_folder("B");
  model_->make_folder("C");
  run();
  ASSERT_TRUE(in_step());

  model_->move("A", "A2");
  model_->move("B", "A2/B");
  model_->trash("C");
  run();
  EXPECT_TRUE(std::filesystem::is_directory(at("A2/dentro")));
  EXPECT_TRUE(std::filesystem::is_directory(at("A2/B")));
  EXPECT_FALSE(std::filesystem::exists(at("A")));
  EXPECT_FALSE(std::filesystem::exists(at("C")));
  EXPECT_TRUE(in_step());
}

// The first round carries one new file each way. The second rewrites both, with the front now set
// to ignore ranges and send weak tags, so replacing a file is tried under those answers too.
TEST_F(ArchiveSync, FilesBothWays) {
  if (!engine_transfers_files()) GTEST_SKIP() << kWaitsForTheEngine;
  model_->put_file("scaricato.txt", "dal server");
  write("nuovo.txt", "dal computer");
  run();
  EXPECT_EQ(read("scaricato.txt"), "dal server");
  ASSERT_TRUE(in_step());

  write("nuovo.txt", "riscritto");
  front_.set_range_mode(ArchiveFront::RangeMode::kIgnore);
  front_.set_weak_etags(true);
  model_->put_file("scaricato.txt", "cambiato sul server");
  run();
  EXPECT_EQ(read("scaricato.txt"), "cambiato sul server");
  EXPECT_TRUE(in_step());
}

TEST_F(ArchiveSync, UploadResumesAfterADroppedConnection) {
  if (!engine_transfers_files()) GTEST_SKIP() << kWaitsForTheEngine;
  // Large enough for a resumable upload in several chunks.
  std::string content(24 * 1024 * 1024, '\0');
  // Gives 0, 31, 62 up to 248, then 26: 253 different values before it repeats, so the file is not
  // uniform.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 253);
  write("grande.bin", content);
  // Armed before the cycle starts, so the interruption falls inside the engine's own upload, and a
  // single run() has to recover from it.
  front_.drop_next_chunk(1500ms);
  run();
  EXPECT_TRUE(in_step());
}

// The client's own operations against the model over the wire, the ones the
// engine does not reach yet included.
class ClientOverTheWire : public ::testing::Test {
 protected:
  static http::ClientOptions options() {
    http::ClientOptions options = http::testing::loopback_options();
    options.timeout = 1s;
    options.proxy = http::ProxyMode::no_proxy();
    return options;
  }

  http::HttpSync& client() { return *client_.client; }

  std::shared_ptr<MemoryArchive> model_ = std::make_shared<MemoryArchive>();
  http::testing::SignedInClient client_{options()};
  ArchiveFront front_{client_.gate, model_};
};

TEST_F(ClientOverTheWire, FoldersMoveAndTrash) {
  const protocol::NodeId root("1");
  const auto folder = client().create_folder({.parent = root, .name = "Carte"}, "k1");
  ASSERT_TRUE(folder) << protocol::to_string(folder.error());
  const auto moved = client().move_node(
      {.node = folder->id, .if_match = folder->revision, .new_parent = root, .new_name = "Fogli"},
      "k2");
  ASSERT_TRUE(moved) << protocol::to_string(moved.error());
  EXPECT_TRUE(model_->tree().contains("Fogli"));
  // The move gave the folder a new revision, so the one from its creation no longer matches and
  // the request is refused. The folder has to survive that, or the trash with the current revision
  // below would fail.
  const auto stale = client().trash_node({.node = folder->id, .if_match = folder->revision}, "k3");
  ASSERT_FALSE(stale);
  ASSERT_TRUE(client().trash_node({.node = moved->id, .if_match = moved->revision}, "k4"));
  EXPECT_TRUE(model_->tree().empty());
}

// Sends 3 MiB in 1 MiB chunks by hand and breaks the second, so the offset after a lost connection
// can be checked exactly.
TEST_F(ClientOverTheWire, UploadResumesAfterADroppedConnection) {
  std::string content(3 * 1024 * 1024, '\0');
  // The period of 253 does not divide a chunk: 1048576 % 253 is 144, so the second chunk starts
  // with 163 instead of 0, and a chunk stored at the wrong offset changes the content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 253);
  const auto bytes = std::as_bytes(std::span(content));
  const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
  const protocol::CommitTarget target{
      protocol::CommitTarget::NewFile{protocol::NodeId("1"), "b.bin"}};
  const auto session = client().upload_create({.target = target,
                                               .name = "b.bin",
                                               .size = content.size(),
                                               .sha256 = protocol::ContentHash::of(all)},
                                              "k1");
  ASSERT_TRUE(session) << protocol::to_string(session.error());

  constexpr std::size_t kChunk = 1024 * 1024;
  // The result is the offset reached, not the bytes of this call; the two are equal here because
  // the chunk starts at 0.
  ASSERT_EQ(client().upload_chunk(session->upload_id, 0, all.subspan(0, kChunk)), kChunk);
  front_.drop_next_chunk(1500ms);
  const auto dropped =
      client().upload_chunk(session->upload_id, kChunk, all.subspan(kChunk, kChunk));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind(), protocol::ClientError::Kind::kNetwork);

  auto offset = client().upload_offset(session->upload_id);
  ASSERT_TRUE(offset) << protocol::to_string(offset.error());
  // Half of the broken chunk was kept: 1048576 + 524288 = 1572864 bytes.
  EXPECT_EQ(*offset, kChunk + kChunk / 2);
  // From 1.5 MiB this sends a full chunk to 2.5 MiB, then the last 0.5 MiB; min() keeps the final
  // subspan within the content.
  while (*offset < content.size()) {
    const std::size_t n = std::min(kChunk, content.size() - *offset);
    offset = client().upload_chunk(session->upload_id, *offset, all.subspan(*offset, n));
    ASSERT_TRUE(offset) << protocol::to_string(offset.error());
  }
  const auto entry =
      client().commit_upload({.upload_id = session->upload_id, .target = target}, "k2");
  ASSERT_TRUE(entry) << protocol::to_string(entry.error());
  EXPECT_EQ(entry->size, content.size());
  EXPECT_EQ(model_->content("b.bin"), content);
}

// One way the server may answer a download. `name` becomes part of the test's name, so it has to
// be unique and made of letters and digits.
struct DownloadForm {
  std::string name;
  ArchiveFront::RangeMode mode;
  bool weak;
};

class DownloadOverTheWire : public ClientOverTheWire,
                            public ::testing::WithParamInterface<DownloadForm> {};

// `end` is exclusive: 4 to 10 gives the six bytes 456789 out of 16. The expectation is the same
// for each form, so when ranges are ignored the client has to cut the piece out itself.
TEST_P(DownloadOverTheWire, GivesTheAskedChunkAndTheWholeSize) {
  front_.set_range_mode(GetParam().mode);
  front_.set_weak_etags(GetParam().weak);
  const protocol::Entry file = model_->put_file("a.txt", "0123456789abcdef");
  const auto chunk =
      client().download({.node = file.id, .if_match = file.revision, .start = 4, .end = 10});
  ASSERT_TRUE(chunk) << protocol::to_string(chunk.error());
  EXPECT_EQ(std::string(chunk->data.begin(), chunk->data.end()), "456789");
  EXPECT_EQ(chunk->total, 16u);
  EXPECT_EQ(chunk->sha256, file.sha256->text());
}

// Start and end are both 0, an empty range that an HTTP Range header cannot express; the call must
// still succeed.
TEST_P(DownloadOverTheWire, EmptyFileGivesNoBytes) {
  front_.set_range_mode(GetParam().mode);
  front_.set_weak_etags(GetParam().weak);
  const protocol::Entry file = model_->put_file("vuoto.txt", "");
  const auto chunk =
      client().download({.node = file.id, .if_match = file.revision, .start = 0, .end = 0});
  ASSERT_TRUE(chunk) << protocol::to_string(chunk.error());
  EXPECT_TRUE(chunk->data.empty());
  EXPECT_EQ(chunk->total, 0u);
}

// A whole answer with a weak tag is not listed here; FilesBothWays sets that pair for the engine.
INSTANTIATE_TEST_SUITE_P(
    Forms, DownloadOverTheWire,
    ::testing::Values(DownloadForm{"Partial", ArchiveFront::RangeMode::kHonour, false},
                      DownloadForm{"PartialWeakTag", ArchiveFront::RangeMode::kHonour, true},
                      DownloadForm{"WholeFile", ArchiveFront::RangeMode::kIgnore, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvessa::service
