/*
 * Runs placing, tracking and saving against fake windows, a hand-moved clock and a real temporary
 * folder, and compares the file's exact text. Time moves only through advance_ms, which makes the
 * one-second limit testable to the millisecond. Most tests act as the user would, changing the
 * fake window and then calling track.
 */
#include "desktop/window_size/window_size.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "desktop/testing/test_app.h"

namespace corvessa::desktop::window_size {
namespace {

using testing::FakeWindows;

constexpr char kFile[] = "config/finestra.json";

class WindowSizeTest : public ::testing::Test {
 protected:
  WindowSizeTest() {
    t.dir.mkdir("config");
    t.windows->set_monitors({{.position = {0, 0}, .size = {1920, 1080}}});
    main().monitor = 0;
  }

  FakeWindows::State& main() { return t.windows->at(kMainWindow); }
  // Sets the fake's state directly, then calls track as a move or resize would. Width and height
  // are logical pixels.
  void user_moves_to(std::int32_t x, std::int32_t y, double width, double height) {
    main().position = {x, y};
    main().size = {width, height};
    track(*t.app);
  }
  std::string saved() { return t.dir.read(kFile); }

  testing::TestApp t;
};

TEST_F(WindowSizeTest, WithoutAFileTheWindowIsCentredAndNothingIsWritten) {
  place(*t.app);
  EXPECT_EQ(main().size, (LogicalSize{1180, 860}));
  EXPECT_EQ(main().min_size, (LogicalSize{720, 440}));
  EXPECT_EQ(main().position, (PhysicalPosition{362, 90}));
  EXPECT_FALSE(main().maximized);

  // The default placement was never recorded, so there is nothing to save.
  save_now(*t.app);
  EXPECT_FALSE(t.dir.exists(kFile));
}

TEST_F(WindowSizeTest, AWindowOffScreenIsCentredOnThePrimaryMonitor) {
  // With no monitor under the window, the default falls back to the primary one, here the second
  // in the list.
  main().monitor.reset();
  t.windows->set_monitors(
      {{.position = {-1280, 0}, .size = {1280, 1024}}, {.position = {0, 0}, .size = {1920, 1080}}},
      1);
  place(*t.app);
  EXPECT_EQ(main().position, (PhysicalPosition{362, 90}));

  // Neither a current nor a primary monitor: the position must stay untouched.
  t.windows->set_monitors({}, std::nullopt);
  main().position = {5, 5};
  place(*t.app);
  EXPECT_EQ(main().position, (PhysicalPosition{5, 5}));
}

TEST_F(WindowSizeTest, ASavedWindowOnAnUnpluggedMonitorGetsTheDefault) {
  // The title bar point, 2400 + 120 = 2520, is past the only monitor's 1920. The saved maximized
  // flag is dropped along with the place.
  t.dir.write(kFile, R"({"x":2400,"y":100,"width":800.0,"height":600.0,"maximized":true})");
  place(*t.app);
  EXPECT_EQ(main().size, (LogicalSize{1180, 860}));
  EXPECT_EQ(main().position, (PhysicalPosition{362, 90}));
  EXPECT_FALSE(main().maximized);
}

TEST_F(WindowSizeTest, ARestoredGeometryIsWrittenAtTheFirstSave) {
  // 2000 × 2000 is cut to 1920 − 16 by 1080 − 40. That fills the monitor, so the corner moves to
  // 0, 0.
  t.dir.write(kFile, R"({"x":300,"y":200,"width":2000,"height":2000})");
  place(*t.app);
  EXPECT_EQ(main().size, (LogicalSize{1904, 1040}));
  EXPECT_EQ(main().position, (PhysicalPosition{0, 0}));

  save_now(*t.app);
  EXPECT_EQ(saved(), R"({"x":0,"y":0,"width":1904.0,"height":1040.0,"maximized":false})");
}

TEST_F(WindowSizeTest, MovesAreWrittenAtMostOnceASecondAndTheLastOneOnSave) {
  user_moves_to(10, 20, 800, 600);
  EXPECT_EQ(saved(), R"({"x":10,"y":20,"width":800.0,"height":600.0,"maximized":false})");

  // One millisecond short of the interval: the move is recorded but the file keeps the first
  // position.
  t.clock->advance_ms(999);
  user_moves_to(30, 40, 800, 600);
  EXPECT_EQ(saved(), R"({"x":10,"y":20,"width":800.0,"height":600.0,"maximized":false})");

  // Now exactly 1000 ms after the last write, which is enough.
  t.clock->advance_ms(1);
  user_moves_to(50, 60, 900, 600);
  EXPECT_EQ(saved(), R"({"x":50,"y":60,"width":900.0,"height":600.0,"maximized":false})");

  t.clock->advance_ms(10);
  user_moves_to(70, 80, 900, 600);
  save_now(*t.app);
  EXPECT_EQ(saved(), R"({"x":70,"y":80,"width":900.0,"height":600.0,"maximized":false})");

  // Nothing new: the file is not touched again.
  ASSERT_EQ(::unlink(t.dir.at(kFile).c_str()), 0);
  // With the file deleted, any write would bring it back. The save is held off by equality alone,
  // and 5000 ms later the interval no longer blocks track either.
  save_now(*t.app);
  t.clock->advance_ms(5000);
  user_moves_to(70, 80, 900, 600);
  EXPECT_FALSE(t.dir.exists(kFile));
}

TEST_F(WindowSizeTest, TheSizeIsKeptInLogicalPixels) {
  // The fake takes logical sizes, so the physical size that track reads has to be divided by 2
  // again.
  main().scale = 2.0;
  user_moves_to(100, 200, 700, 500.5);
  EXPECT_EQ(saved(), R"({"x":100,"y":200,"width":700.0,"height":500.5,"maximized":false})");
}

TEST_F(WindowSizeTest, AMinimizedOrSilentWindowIsNotRecorded) {
  main().minimized = true;
  user_moves_to(10, 20, 800, 600);
  main().minimized = false;
  // Without answers from the desktop there is no geometry to observe, so the tracker stays empty
  // and the save does nothing.
  main().answers = false;
  track(*t.app);
  save_now(*t.app);
  EXPECT_FALSE(t.dir.exists(kFile));
}

TEST_F(WindowSizeTest, AMaximizedWindowRoundTripsWithItsNormalGeometry) {
  // Maximized before anything was seen: nothing to keep.
  main().maximized = true;
  track(*t.app);
  save_now(*t.app);
  EXPECT_FALSE(t.dir.exists(kFile));

  main().maximized = false;
  user_moves_to(100, 50, 1000, 700);
  // Past the interval, so that the change to maximized is written by track itself.
  t.clock->advance_ms(2000);
  main().maximized = true;
  // The maximized window's own place and size must not reach the file; only the flag may change.
  main().position = {0, 0};
  main().size = {1920, 1040};
  track(*t.app);
  const std::string text = saved();
  EXPECT_EQ(text, R"({"x":100,"y":50,"width":1000.0,"height":700.0,"maximized":true})");

  // A second application stands for the next run and shares nothing with the first but the file's
  // text.
  testing::TestApp next;
  next.dir.mkdir("config");
  next.dir.write(kFile, text);
  next.windows->set_monitors({{.position = {0, 0}, .size = {1920, 1080}}});
  place(*next.app);
  const FakeWindows::State& restored = *next.windows->state(kMainWindow);
  EXPECT_EQ(restored.size, (LogicalSize{1000, 700}));
  EXPECT_EQ(restored.position, (PhysicalPosition{100, 50}));
  EXPECT_TRUE(restored.maximized);
  // Maximized last, over the normal geometry.
  EXPECT_EQ(next.windows->requests().back(), "maximize main");
}

TEST_F(WindowSizeTest, TheFileIsReplacedNotRewrittenInPlace) {
  t.dir.write("config/other-name", "kept");
  // Both names are hard links to one file. Writing in place would change the content under the
  // other name too, whereas a replacement gives only this name a new file.
  ASSERT_EQ(::link(t.dir.at("config/other-name").c_str(), t.dir.at(kFile).c_str()), 0);
  user_moves_to(10, 20, 800, 600);
  EXPECT_EQ(t.dir.read("config/other-name"), "kept");
  // The exact listing also shows that no temporary file is left behind.
  EXPECT_EQ(t.dir.names("config"), (std::vector<std::string>{"finestra.json", "other-name"}));
}

TEST_F(WindowSizeTest, AMissingConfigurationFolderIsCreatedAndNoFolderNoFile) {
  t.paths->config_ = t.dir.at("new/config");
  user_moves_to(10, 20, 800, 600);
  EXPECT_TRUE(t.dir.exists("new/config/finestra.json"));

  t.paths->config_.reset();
  EXPECT_EQ(path(*t.app), std::nullopt);
  t.clock->advance_ms(2000);
  // With no folder there is no file to look at; the calls only have to return normally.
  user_moves_to(30, 20, 800, 600);
  save_now(*t.app);
}

}  // namespace
}  // namespace corvessa::desktop::window_size
