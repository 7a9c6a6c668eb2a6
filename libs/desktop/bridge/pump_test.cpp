/*
 * Drives the pump with hand-made events on a test application and checks what reaches the activity
 * list, the attention map, the web to-do list, the tray, the main window and the pages. The
 * fixture's own `pump` sends one event and then runs the event loop, so the effects can be read as
 * soon as it returns. Tests of a stalled loop call `bridge::pump` directly and run the loop
 * themselves afterwards, which lets events pile up and merge in the outbox. What the pages got is
 * judged by the web events the test views recorded. Pruning is tested against real files, since it
 * looks at the disk.
 */
#include "desktop/bridge/pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"
#include "service/testing/service_setup.h"

namespace corvessa::desktop::bridge {
namespace {

using engine::events::EngineEvent;
using engine::events::EngineState;
using engine::events::ItemErrorCode;
using service::ServiceEvent;
using service::ServiceNotice;
using E = EngineEvent;
using N = ServiceNotice;

// Without a perimeter the event speaks for the whole account, and only such a state change is
// stored for the tray; tests of that pass `std::nullopt`.
ServiceEvent engine(EngineEvent event, std::optional<std::string> perimeter = "personal") {
  return {.perimeter = std::move(perimeter), .space = std::nullopt, .body = std::move(event)};
}
ServiceEvent notice(ServiceNotice notice) {
  return {.perimeter = std::nullopt, .space = std::nullopt, .body = std::move(notice)};
}
// The error is fixed, so two of these are equal exactly when path and perimeter are. The tests of
// repeats rely on that, because the pump folds events by comparing them.
ServiceEvent item_error(std::string path, std::optional<std::string> perimeter = "personal") {
  return engine(E::ItemError{.path = std::move(path), .error = ItemErrorCode::Network{}},
                std::move(perimeter));
}

Logged logged(std::int64_t at, ServiceEvent event, std::uint32_t count = 1) {
  return {
      .at = at, .event = std::make_shared<const ServiceEvent>(std::move(event)), .count = count};
}

// An application whose pump is fed by hand.
struct Pumping {
  // Pumps one event and lets the event loop run; whether the tray was
  // refreshed.
  bool pump(ServiceEvent event) {
    // The tray refresh is seen only through the "service-changed" event it leads to, and that is
    // emitted on the event loop. The count is therefore read again after `run_all`, not right
    // after the pump.
    const std::size_t before = count("service-changed");
    // Qualified, because inside this struct a plain `pump` would find the member itself.
    bridge::pump(t.app, std::move(event));
    t.ui->run_all();
    return count("service-changed") > before;
  }
  std::size_t count(std::string_view name) const {
    // The views keep what they received from the start, so a count covers the whole test; compare
    // two counts to learn what one step did.
    return std::ranges::count_if(t.views->received(),
                                 [&](const WebEvent& e) { return e.name == name; });
  }
  // Copied out under the lock, so the checks can compare it at leisure without holding the state.
  std::deque<Logged> activity() {
    return t.app->state.activity.with([](auto& a) { return a; });
  }
  std::map<std::string, Logged, std::less<>> attention() {
    return t.app->state.attention.with([](auto& a) { return a; });
  }
  bool main_shown() const {
    return std::ranges::count(t.windows->requests(), std::string("show main")) > 0;
  }
  // Whole seconds turned into milliseconds. Expected times match the pump's stamps because the
  // tests move the clock by full seconds only, such as 5,000 ms.
  std::int64_t now_ms() const { return static_cast<std::int64_t>(t.clock->wall_unix_s()) * 1000; }

  testing::TestApp t;
};

enum class Attention { kUntouched, kPut, kRemoved };

// The defaults describe an event that only goes to the pages: no list, no window, no tray refresh.
// A row spells out just what goes beyond that.
struct Row {
  std::string name;
  ServiceEvent event;
  Attention attention = Attention::kUntouched;
  bool activity = false;
  bool shows_window = false;
  bool refreshes = false;
};

// A row names the effects expected of one event. Paths are "a.txt" wherever an event touches the
// attention map, so it meets the entry seeded under that key and the three outcomes can be told
// apart: left as it was, replaced or removed.
TEST(PumpTest, EachKindOfEventReachesItsListsAndEveryOneThePages) {
  const Row rows[] = {
      {"aggregate state", engine(E::StateChanged{EngineState::Idle{}}, std::nullopt),
       Attention::kUntouched, false, false, true},
      {"perimeter state", engine(E::StateChanged{EngineState::Idle{}})},
      {"progress", engine(E::Progress{1, 2, 3, 4})},
      {"scanning", engine(E::Scanning{"a.txt"})},
      {"quota", engine(E::QuotaUpdated{.used = 1, .total = 2})},
      {"resolved", engine(E::AttentionResolved{"a.txt"}), Attention::kRemoved, false, false, true},
      {"synced",
       engine(E::ItemSynced{"a.txt", protocol::ChangeDirection::kDownload,
                            engine::events::SyncAction::kCreated}),
       Attention::kRemoved, true, false, true},
      {"incompatible name",
       engine(E::IncompatibleName{.remote_path = "a.txt",
                                  .issue = platform::NameIssue::ReservedName{}}),
       Attention::kPut, true, false, true},
      {"rejected", engine(E::Rejected{"a.txt", engine::events::RejectedReason::kInfected}),
       Attention::kPut, true, false, true},
      {"read only",
       engine(E::ReadOnlyViolation{"a.txt", protocol::ReadOnlyReason::kRetention, std::nullopt}),
       Attention::kPut, true, false, true},
      {"locked", engine(E::Locked{"a.txt"}), Attention::kPut, true, false, true},
      {"another item error", engine(E::ItemError{"a.txt", ItemErrorCode::Protocol{}}),
       Attention::kPut, true, false, true},
      {"mass change",
       engine(
           E::MassChangePending{.id = "m", .kind = protocol::MassChangeKind::kDelete, .count = 60}),
       Attention::kUntouched, true, true, true},
      {"upload guard", engine(E::UploadGuardTriggered{.modified = 5}), Attention::kUntouched, true,
       true, true},
      {"conflict", engine(E::Conflict{"a.txt", "a (copia).txt"}), Attention::kUntouched, true},
      {"full resync", engine(E::FullResync{}), Attention::kUntouched, true},
      {"space freed", engine(E::SpaceFreed{1, 2}), Attention::kUntouched, true},
      {"web to-do", notice(N::WebTodo{{{.kind = protocol::WebLinkKind::kTrash, .count = 2}}}),
       Attention::kUntouched, false, false, true},
      {"space renamed", notice(N::WorkspaceRenamed{"A", "B"}), Attention::kUntouched, true},
      {"shares added", notice(N::SharesAdded{1, "Progetti", "Bea"}), Attention::kUntouched, true},
  };
  // The seed has time 1 and a network error. The row with another item error uses a protocol error
  // for this reason: an equal event would only bring the time forward, and no refresh would
  // follow.
  const Logged seeded = logged(1, item_error("a.txt"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new application for each row, so that no list, window request or recorded page event
    // carries over.
    Pumping p;
    p.t.app->state.attention.with([&](auto& a) { a.emplace("a.txt", seeded); });

    EXPECT_EQ(p.pump(row.event), row.refreshes);

    const auto attention = p.attention();
    switch (row.attention) {
      case Attention::kUntouched:
        EXPECT_EQ(attention, (std::map<std::string, Logged, std::less<>>{{"a.txt", seeded}}));
        break;
      case Attention::kPut:
        // A put replaces the seed's event and time and leaves the count at 1, as the attention map
        // does not count repeats.
        EXPECT_EQ(
            attention,
            (std::map<std::string, Logged, std::less<>>{{"a.txt", logged(p.now_ms(), row.event)}}));
        break;
      case Attention::kRemoved:
        EXPECT_TRUE(attention.empty());
        break;
    }
    EXPECT_EQ(p.activity().size(), row.activity ? 1u : 0u);
    if (row.activity) {
      EXPECT_EQ(*p.activity().front().event, row.event);
    }
    EXPECT_EQ(p.main_shown(), row.shows_window);

    std::vector<WebEvent> to_pages;
    std::ranges::copy_if(p.t.views->received(), std::back_inserter(to_pages),
                         [](const WebEvent& e) { return e.name == "engine-event"; });
    // Checked for all rows, also those that touch no list: the pages get the event once and in its
    // own JSON form.
    EXPECT_EQ(to_pages, (std::vector<WebEvent>{{"engine-event", row.event.to_json()}}));
  }
}

TEST(PumpTest, OnlyTheAccountsOwnStateIsKeptForTheTray) {
  Pumping p;
  p.pump(engine(E::StateChanged{EngineState::Offline{}}));
  EXPECT_EQ(p.t.app->state.engine_state.with([](auto& s) { return s; }), std::nullopt);
  p.pump(engine(E::StateChanged{EngineState::Offline{}}, std::nullopt));
  EXPECT_EQ(p.t.app->state.engine_state.with([](auto& s) { return s; }),
            EngineState(EngineState::Offline{}));
}

// Three equal errors, five seconds apart. The activity folds them into one entry with count 3 and
// the last time. The attention entry also takes the last time but stays at count 1, and only the
// first error changes the map, so only that one refreshes the tray.
TEST(PumpTest, ARepeatedErrorIsCountedInTheActivityAndRefreshesTheTrayOnce) {
  Pumping p;
  EXPECT_TRUE(p.pump(item_error("doc/a.txt")));
  p.t.clock->advance_ms(5'000);
  EXPECT_FALSE(p.pump(item_error("doc/a.txt")));
  p.t.clock->advance_ms(5'000);
  EXPECT_FALSE(p.pump(item_error("doc/a.txt")));

  const auto activity = p.activity();
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity.front().count, 3u);
  EXPECT_EQ(activity.front().at, p.now_ms());
  const auto attention = p.attention();
  ASSERT_EQ(attention.size(), 1u);
  EXPECT_EQ(attention.at("doc/a.txt").count, 1u);
  EXPECT_EQ(attention.at("doc/a.txt").at, p.now_ms());
  // Pins the written form of an entry, the order of its keys included.
  EXPECT_EQ(base::json::write_compact(activity.front().to_json()),
            R"({"at":)" + std::to_string(p.now_ms()) + R"(,"event":)" +
                item_error("doc/a.txt").to_compact_json() + R"(,"count":3})");
}

// Both events name the same path, and the path is the key under which the second one finds and
// removes the error.
TEST(PumpTest, ASyncedItemClearsItsErrorAndBothStayInTheActivityNewestFirst) {
  Pumping p;
  p.pump(item_error("a.txt"));
  const ServiceEvent synced = engine(E::ItemSynced{"a.txt", protocol::ChangeDirection::kUpload,
                                                   engine::events::SyncAction::kModified});
  EXPECT_TRUE(p.pump(synced));
  EXPECT_TRUE(p.attention().empty());
  const auto activity = p.activity();
  ASSERT_EQ(activity.size(), 2u);
  EXPECT_EQ(*activity[0].event, synced);
  EXPECT_EQ(*activity[1].event, item_error("a.txt"));
}

// Each event is compared with the front of the list only. The second "a.txt" meets "b.txt" there
// and becomes an entry of its own, which gives three.
TEST(PumpTest, OnlyARepeatOfTheNewestEntryIsFolded) {
  Pumping p;
  p.pump(item_error("a.txt"));
  p.pump(item_error("b.txt"));
  p.pump(item_error("a.txt"));
  EXPECT_EQ(p.activity().size(), 3u);
}

TEST(PumpTest, TheActivityKeepsTheLatestTwoHundred) {
  Pumping p;
  // That is 201 different events, f0 to f200. The last one takes the list past its limit and
  // pushes out f0, so f1 is the oldest left.
  for (int i = 0; i <= 200; ++i) p.pump(item_error("f" + std::to_string(i)));
  const auto activity = p.activity();
  ASSERT_EQ(activity.size(), kActivityLimit);
  EXPECT_EQ(*activity.front().event, item_error("f200"));
  EXPECT_EQ(*activity.back().event, item_error("f1"));
}

TEST(PumpTest, TheCountStopsAtItsLargestValue) {
  Pumping p;
  p.pump(item_error("a.txt"));
  // Set by hand to one below the largest value: the first repeat reaches it and the second must
  // leave it there instead of wrapping to 0.
  p.t.app->state.activity.with(
      [](auto& a) { a.front().count = std::numeric_limits<std::uint32_t>::max() - 1; });
  p.pump(item_error("a.txt"));
  p.pump(item_error("a.txt"));
  EXPECT_EQ(p.activity().front().count, std::numeric_limits<std::uint32_t>::max());
}

// The list is replaced as a whole by each to-do notice, so an empty one clears it. Such notices
// refresh the tray but are not listed in the activity.
TEST(PumpTest, AnEmptyToDoListEmptiesTheOneShown) {
  Pumping p;
  p.pump(notice(N::WebTodo{{{.kind = protocol::WebLinkKind::kTrash, .count = 2}}}));
  EXPECT_TRUE(p.pump(notice(N::WebTodo{{}})));
  EXPECT_TRUE(p.t.app->state.web_todos.with([](auto& w) { return w.empty(); }));
  EXPECT_TRUE(p.activity().empty());
}

// The attention map is keyed by path alone. The second event differs from the first in its
// perimeter, so it replaces the entry and counts as a change that refreshes the tray.
TEST(PumpTest, PerimetersShareTheEntryOfOnePathTheLaterWins) {
  Pumping p;
  p.pump(item_error("Progetti/a.txt", "personal"));
  EXPECT_TRUE(p.pump(item_error("Progetti/a.txt", "ws:7")));
  const auto attention = p.attention();
  ASSERT_EQ(attention.size(), 1u);
  EXPECT_EQ(attention.at("Progetti/a.txt").event->perimeter, "ws:7");
}

// The loop does not run between these 200 events, each of which asks for a tray refresh. The
// requests must collapse into one waiting task, and the pages' queue must ask for a turn just
// once.
TEST(PumpTest, ABurstOfChangesCostsTheEventLoopOneRefresh) {
  Pumping p;
  for (int i = 0; i < 100; ++i) {
    bridge::pump(p.t.app, item_error("f" + std::to_string(i)));
    bridge::pump(p.t.app, engine(E::StateChanged{EngineState::Syncing{}}, std::nullopt));
  }
  EXPECT_EQ(p.t.ui->run_waiting(), 2);  // the refresh and the pages' batch
  // A delivery takes a limited batch and posts itself again while events are left, so the loop has
  // to run until nothing waits.
  p.t.ui->run_all();
  EXPECT_EQ(p.count("service-changed"), 1u);
  EXPECT_EQ(p.count("engine-event"), 200u);
}

TEST(PumpTest, WhileTheEventLoopIsStalledEachPerimeterKeepsOnlyItsNewestProgress) {
  Pumping p;
  const ServiceEvent error = item_error("a.txt");
  const ServiceEvent synced = engine(E::ItemSynced{"b.txt", protocol::ChangeDirection::kUpload,
                                                   engine::events::SyncAction::kCreated});
  // In all 40,000 progress events and two others, of which four may remain: one progress for each
  // of the two perimeters, the error and the synced item. The two others come in at rounds 10 and
  // 15,000, so later progress has to move behind both.
  for (std::uint64_t i = 1; i <= 20'000; ++i) {
    bridge::pump(p.t.app, engine(E::Progress{i, 0, i, 0}));
    bridge::pump(p.t.app, engine(E::Progress{0, i, 0, i}, "ws:7"));
    if (i == 10) bridge::pump(p.t.app, error);
    if (i == 15'000) bridge::pump(p.t.app, synced);
  }
  EXPECT_EQ(p.t.app->state.to_pages.with([](const Outbox& o) { return o.size(); }), 4u);

  p.t.ui->run_all();
  std::vector<WebEvent> to_pages;
  std::ranges::copy_if(p.t.views->received(), std::back_inserter(to_pages),
                       [](const WebEvent& e) { return e.name == "engine-event"; });
  // A newer progress goes after whatever came since the one it replaces.
  EXPECT_EQ(to_pages,
            (std::vector<WebEvent>{
                {"engine-event", error.to_json()},
                {"engine-event", synced.to_json()},
                {"engine-event", engine(E::Progress{20'000, 0, 20'000, 0}).to_json()},
                {"engine-event", engine(E::Progress{0, 20'000, 0, 20'000}, "ws:7").to_json()},
            }));
}

// The synced items all have different paths and cannot be merged, so they fill the queue to its
// limit. Progress keeps a single place beyond that limit, which is where the extra one in the
// bounds comes from.
TEST(PumpTest, WhileTheEventLoopIsStalledTheQueueStaysBoundedAndThePagesEndCurrent) {
  Pumping p;
  auto queued = [&] {
    return p.t.app->state.to_pages.with([](const Outbox& o) { return o.size(); });
  };
  auto synced = [](int i) {
    return engine(E::ItemSynced{"f" + std::to_string(i), protocol::ChangeDirection::kUpload,
                                engine::events::SyncAction::kCreated});
  };
  constexpr int kBurst = 20'000;
  std::size_t largest = 0;
  for (int i = 0; i < kBurst; ++i) {
    bridge::pump(p.t.app, synced(i));
    // Counts down from 20,000 to 1, so the newest progress is the one with 1 pending upload.
    bridge::pump(p.t.app, engine(E::Progress{.pending_uploads = std::uint64_t(kBurst - i)}));
    largest = std::max(largest, queued());
  }
  EXPECT_LE(largest, Outbox::kLimit + 1);

  p.t.ui->run_all();
  const std::vector<WebEvent>& received = p.t.views->received();
  EXPECT_EQ(p.count("engine-event"), Outbox::kLimit + 1);
  EXPECT_EQ(received.front(), (WebEvent{"engine-event", synced(0).to_json()}));
  // The pages heard only the oldest of the burst: they reload what they
  // show after that, and find the newest in the lists.
  const auto reload = std::ranges::find(received, "service-changed", &WebEvent::name);
  // Only dropped events can have caused this reload: the attention map is empty throughout, so a
  // synced item removes nothing and asks for no tray refresh.
  ASSERT_NE(reload, received.end());
  EXPECT_EQ(*p.activity().front().event, synced(kBurst - 1));
  // The transfer counts are the newest, whatever was dropped.
  EXPECT_EQ(received.back(),
            (WebEvent{"engine-event", engine(E::Progress{.pending_uploads = 1}).to_json()}));
  EXPECT_EQ(queued(), 0u);

  // Heard again from the first event on, once the loop runs.
  p.pump(synced(kBurst));
  EXPECT_EQ(p.t.views->received().back(), (WebEvent{"engine-event", synced(kBurst).to_json()}));
}

// 9,000 events leave three in the queue. The first mass change and the upload guard share the
// perimeter "personal" yet wait side by side, so the kind tells them apart as well. The counts
// rise with each round, and the 3,000 in the result shows that the newest one is kept.
TEST(PumpTest, WhileTheEventLoopIsStalledADecisionWaitsOnceForEachPerimeterAndKind) {
  Pumping p;
  auto held = [](std::uint64_t count, std::optional<std::string> perimeter) {
    return engine(
        E::MassChangePending{.id = "m", .kind = protocol::MassChangeKind::kDelete, .count = count},
        std::move(perimeter));
  };
  auto guard = [](std::uint64_t modified) {
    return engine(E::UploadGuardTriggered{.modified = modified});
  };
  for (std::uint64_t i = 1; i <= 3'000; ++i) {
    bridge::pump(p.t.app, held(i, "personal"));
    bridge::pump(p.t.app, held(i, "ws:7"));
    bridge::pump(p.t.app, guard(i));
  }
  EXPECT_EQ(p.t.app->state.to_pages.with([](const Outbox& o) { return o.size(); }), 3u);

  p.t.ui->run_all();
  std::vector<WebEvent> to_pages;
  std::ranges::copy_if(p.t.views->received(), std::back_inserter(to_pages),
                       [](const WebEvent& e) { return e.name == "engine-event"; });
  ASSERT_EQ(to_pages.size(), 3u);
  EXPECT_EQ(to_pages, (std::vector<WebEvent>{
                          {"engine-event", held(3'000, "personal").to_json()},
                          {"engine-event", held(3'000, "ws:7").to_json()},
                          {"engine-event", guard(3'000).to_json()},
                      }));
}

TEST(PumpTest, AWipeRequestWhileAWipeRunsStartsNoOther) {
  Pumping p;
  // Makes the pump's exchange find the flag already set, so no second wipe starts. The request is
  // still listed in the activity.
  p.t.app->state.wipe_started = true;
  const std::uint64_t generation = p.t.app->state.start_generation;
  p.pump(notice(N::DeviceWipeRequested{}));
  EXPECT_EQ(p.t.app->state.start_generation, generation);
  EXPECT_TRUE(p.t.app->state.wipe_started);
  EXPECT_EQ(p.activity().size(), 1u);
}

TEST(PumpTest, AWipeRequestStartsOneWipe) {
  Pumping p;
  p.pump(notice(N::DeviceWipeRequested{}));
  // The wipe thread moves the generation on, finds no service and ends.
  ASSERT_TRUE(service::testing::ServiceSetup::eventually(
      [&] { return !p.t.app->state.wipe_started && p.t.app.use_count() == 1; }));
  EXPECT_EQ(p.t.app->state.start_generation, 1u);
}

TEST(PumpTest, ClearingEmptiesAllThreeLists) {
  Pumping p;
  // One item error fills both the activity list and the attention map; the notice after it fills
  // the third list.
  p.pump(item_error("a.txt"));
  p.pump(notice(N::WebTodo{{{.kind = protocol::WebLinkKind::kTrash, .count = 2}}}));
  clear_activity(*p.t.app);
  EXPECT_TRUE(p.activity().empty());
  EXPECT_TRUE(p.attention().empty());
  EXPECT_TRUE(p.t.app->state.web_todos.with([](auto& w) { return w.empty(); }));
}

// Of five entries only "/doc/gone.txt" goes. Its leading slash is stripped before the path is
// joined to the root, as joining an absolute path would discard the root. The refused name has no
// file either, but pruning passes over such entries.
TEST(PumpTest, PruningDropsTheEntriesOfDeletedItemsButNotRefusedNames) {
  Pumping p;
  const std::filesystem::path root = std::filesystem::path(p.t.dir.path()) / "radice";
  std::filesystem::create_directories(root / "doc");
  std::ofstream(root / "doc" / "kept.txt") << "x";
  // The link's target does not exist. Pruning looks at the link itself and not at what it points
  // to, so the entry counts as present.
  std::filesystem::create_symlink("nowhere", root / "link");
  // Pruning takes the local folder from the settings, so it has to be stored there first.
  ASSERT_TRUE(
      settings::update(*p.t.paths, [&](settings::Settings& s) { s.local_root = root.string(); }));
  const ServiceEvent refused = engine(
      E::IncompatibleName{.remote_path = "gone/a:b", .issue = platform::NameIssue::ReservedName{}});
  for (const ServiceEvent& event :
       {item_error("doc/kept.txt"), item_error("/doc/gone.txt"), item_error("link"),
        item_error("doc/kept.txt/below"), refused}) {
    p.pump(event);
  }

  EXPECT_TRUE(prune_attention(*p.t.app));
  std::vector<std::string> keys;
  for (const auto& [key, entry] : p.attention()) keys.push_back(key);
  // A path below a file is no "not found": the entry stays.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"doc/kept.txt", "doc/kept.txt/below", "gone/a:b", "link"}));
  // Nothing is left to drop, so a second pass must report no change.
  EXPECT_FALSE(prune_attention(*p.t.app));
}

// With no local folder set there is nowhere to look, and pruning ends before it reads the map,
// even though no "gone.txt" was ever created.
TEST(PumpTest, PruningWithoutALocalFolderKeepsEverything) {
  Pumping p;
  p.pump(item_error("gone.txt"));
  EXPECT_FALSE(prune_attention(*p.t.app));
  EXPECT_EQ(p.attention().size(), 1u);
}

}  // namespace
}  // namespace corvessa::desktop::bridge
