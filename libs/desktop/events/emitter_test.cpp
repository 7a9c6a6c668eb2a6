#include "desktop/events/emitter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/value.h"
#include "desktop/testing/fake_ui_thread.h"
#include "desktop/testing/fake_web_views.h"

namespace corvessa::desktop {
namespace {

using base::json::Object;
using base::json::Value;

Value progress(std::string perimeter, int files) {
  return Object{{"perimeter", std::move(perimeter)}, {"type", "progress"}, {"files", files}};
}
Value event_of(std::string type) { return Object{{"type", std::move(type)}}; }

class EmitterTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeUiThread> ui = std::make_shared<testing::FakeUiThread>();
  std::shared_ptr<testing::FakeWebViews> views = std::make_shared<testing::FakeWebViews>();
  EventEmitter emitter{ui, views};
};

TEST_F(EmitterTest, EventsReachThePagesOnlyFromTheEventLoopInOrder) {
  emitter.emit("navigate", "settings");
  emitter.emit("engine-event", event_of("conflict"));
  EXPECT_TRUE(views->received().empty());

  ui->run_all();
  ASSERT_EQ(views->received().size(), 2u);
  EXPECT_EQ(views->received()[0], (WebEvent{"navigate", "settings"}));
  EXPECT_EQ(views->received()[1], (WebEvent{"engine-event", event_of("conflict")}));
}

TEST_F(EmitterTest, AWaitingValueIsReplacedByTheNewerOneWhichGoesLast) {
  emitter.emit("engine-event", progress("personal", 1));
  emitter.emit("engine-event", progress("ws:7", 1));
  emitter.emit("engine-event", event_of("conflict"));
  emitter.emit("service-changed");
  emitter.emit("engine-event", progress("personal", 2));
  emitter.emit("service-changed");
  ui->run_all();

  const std::vector<WebEvent> expected{
      {"engine-event", progress("ws:7", 1)},
      {"engine-event", event_of("conflict")},
      {"engine-event", progress("personal", 2)},
      {"service-changed", nullptr},
  };
  EXPECT_EQ(views->received(), expected);
}

TEST_F(EmitterTest, EventsThatCarryNewsAreNeverDropped) {
  for (int i = 0; i < 3; ++i) emitter.emit("engine-event", event_of("item_synced"));
  emitter.emit("navigate", "settings");
  emitter.emit("navigate", "settings");
  ui->run_all();
  EXPECT_EQ(views->received().size(), 5u);
}

TEST_F(EmitterTest, ABurstIsDeliveredInBoundedBatchesOneTurnOfTheLoopEach) {
  constexpr int kBurst = 10'000;
  for (int i = 0; i < kBurst; ++i) {
    emitter.emit("engine-event", i % 2 == 0 ? progress("personal", i) : event_of("item_synced"));
  }
  int turns = 0;
  while (ui->run_waiting() > 0) ++turns;

  // Every other event replaced the waiting progress: one progress survives.
  EXPECT_EQ(views->received().size(), static_cast<std::size_t>(kBurst / 2 + 1));
  const std::vector<WebEvent>& got = views->received();
  EXPECT_EQ(got[got.size() - 2], (WebEvent{"engine-event", progress("personal", kBurst - 2)}));
  for (std::size_t batch : views->batches()) EXPECT_LE(batch, EventEmitter::kBatch);
  EXPECT_GT(turns, 1);
}

TEST_F(EmitterTest, AnEventAfterAFlushIsPostedAgain) {
  emitter.emit("engine-event", progress("personal", 1));
  ui->run_all();
  emitter.emit("engine-event", progress("personal", 2));
  ui->run_all();
  EXPECT_EQ(views->received().size(), 2u);
}

}  // namespace
}  // namespace corvessa::desktop
