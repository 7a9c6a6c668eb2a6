/*
 * Checks the in-memory cross-perimeter double, mostly through the CrossPerimeter interface. Each
 * test starts from a fresh, empty instance, records lists with set_pending_new and then asks
 * hold_delete as the recording key or as another one. Two tests cast down to the concrete type to
 * read the lists back as well.
 */
#include "engine/testing/memory_cross_perimeter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvessa::engine::testing {
namespace {

using engine::perimeter::CrossPerimeter;
using engine::perimeter::LocalFileKey;

const LocalFileKey kReport =
    LocalFileKey::from_ns("relazione.pdf", 4096, 1'700'000'000'123'456'789);
const LocalFileKey kPhoto = LocalFileKey::from_ns("foto.jpg", 2048, 5'000'100);

class MemoryCrossPerimeterTest : public ::testing::Test {
 protected:
  std::shared_ptr<CrossPerimeter> cross = std::make_shared<MemoryCrossPerimeter>();
};

TEST_F(MemoryCrossPerimeterTest, NothingRecordedHoldsNothing) {
  EXPECT_FALSE(cross->hold_delete("personal", kReport));
}

TEST_F(MemoryCrossPerimeterTest, HoldsOnlyForOtherPerimeters) {
  cross->set_pending_new("ws:1", {kReport});
  EXPECT_FALSE(cross->hold_delete("ws:1", kReport));
  EXPECT_TRUE(cross->hold_delete("personal", kReport));
  // The asking perimeter needs no list of its own: ws:2 has recorded nothing and is still held
  // back by ws:1.
  EXPECT_TRUE(cross->hold_delete("ws:2", kReport));
  EXPECT_FALSE(cross->hold_delete("personal", kPhoto));
}

TEST_F(MemoryCrossPerimeterTest, KeysAreComparedByteForByte) {
  cross->set_pending_new("ws:a", {kReport});
  // A change of case, a trailing space and a bare prefix each make a different key, so the list of
  // ws:a counts as another perimeter's and holds the file.
  EXPECT_TRUE(cross->hold_delete("ws:A", kReport));
  EXPECT_TRUE(cross->hold_delete("ws:a ", kReport));
  EXPECT_TRUE(cross->hold_delete("ws:", kReport));
  EXPECT_FALSE(cross->hold_delete("ws:a", kReport));
}

TEST_F(MemoryCrossPerimeterTest, MatchesOnTheMillisecondOfTheModificationTime) {
  // 5'000'900 ns and the 5'000'100 ns of kPhoto both fall in millisecond 5, so the two keys are
  // equal although the times differ by 800 ns.
  cross->set_pending_new("ws:1", {LocalFileKey::from_ns("foto.jpg", 2048, 5'000'900)});
  EXPECT_TRUE(cross->hold_delete("personal", kPhoto));
  // 6'000'000 ns is the first instant of millisecond 6, so this key no longer matches the recorded
  // one.
  EXPECT_FALSE(cross->hold_delete("personal", LocalFileKey::from_ns("foto.jpg", 2048, 6'000'000)));
  EXPECT_FALSE(cross->hold_delete("personal", LocalFileKey::from_ns("foto.jpg", 2047, 5'000'100)));
}

TEST_F(MemoryCrossPerimeterTest, NewListReplacesTheOld) {
  cross->set_pending_new("ws:1", {kReport});
  cross->set_pending_new("ws:1", {kPhoto});
  EXPECT_FALSE(cross->hold_delete("personal", kReport));
  EXPECT_TRUE(cross->hold_delete("personal", kPhoto));
}

TEST_F(MemoryCrossPerimeterTest, EmptyListClearsTheEntry) {
  // The fixture always builds a MemoryCrossPerimeter, so the downcast is valid; it gives access to
  // pending_new.
  auto& memory = static_cast<MemoryCrossPerimeter&>(*cross);
  cross->set_pending_new("ws:1", {kReport, kPhoto});
  cross->set_pending_new("ws:1", {});
  EXPECT_FALSE(cross->hold_delete("personal", kReport));
  EXPECT_FALSE(cross->hold_delete("personal", kPhoto));
  EXPECT_TRUE(memory.pending_new("ws:1").empty());
  // Clearing a key that was never recorded is harmless.
  cross->set_pending_new("ws:9", {});
  EXPECT_FALSE(cross->hold_delete("personal", kReport));
}

TEST_F(MemoryCrossPerimeterTest, ListsOfSeveralPerimetersAreKeptApart) {
  auto& memory = static_cast<MemoryCrossPerimeter&>(*cross);
  cross->set_pending_new("ws:1", {kReport});
  cross->set_pending_new("personal", {kPhoto});
  EXPECT_TRUE(cross->hold_delete("personal", kReport));
  EXPECT_TRUE(cross->hold_delete("ws:1", kPhoto));
  EXPECT_FALSE(cross->hold_delete("personal", kPhoto));
  EXPECT_FALSE(cross->hold_delete("ws:1", kReport));
  EXPECT_EQ(memory.pending_new("ws:1"), std::vector<LocalFileKey>{kReport});
  EXPECT_EQ(memory.pending_new("personal"), std::vector<LocalFileKey>{kPhoto});
}

TEST_F(MemoryCrossPerimeterTest, SafeToCallFromSeveralThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      const std::string key = "ws:" + std::to_string(t);
      for (int i = 0; i < 500; ++i) {
        cross->set_pending_new(key, {LocalFileKey::from_ns("f", i, 0)});
        // Each thread writes only its own key, but this scan walks the lists the other threads are
        // replacing at the same time, which is where the lock matters.
        cross->hold_delete(key, kReport);
      }
      cross->set_pending_new(key, {});
    });
  }
  for (auto& thread : threads) thread.join();
  // Size 499 is in the last list each thread recorded before clearing its key, so a hold here
  // would mean that a clear was lost.
  EXPECT_FALSE(cross->hold_delete("personal", LocalFileKey::from_ns("f", 499, 0)));
}

}  // namespace
}  // namespace corvessa::engine::testing
