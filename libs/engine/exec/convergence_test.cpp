/*
 * Runs seeded random edits against a local folder and a test archive, and checks that syncing them
 * loses no content and ends with both sides equal. Each step edits one side as it stands at that
 * moment or runs a cycle, so edits pile up unsynchronised between cycles. Every cycle compares the
 * local contents before and after it, and the first failure stops the run and is reported with the
 * log of steps. After the edits come a few cycles alone, in which the sides have to settle.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/exec/engine.h"
#include "engine/testing/engine_harness.h"

namespace corvessa::engine::exec {
namespace {

using engine::testing::EngineHarness;
using engine::testing::ItemKind;
using engine::testing::UserTree;

// Random edits on both sides as two devices would make them, interleaved
// with cycles. CORVESSA_SEED picks another seed than the fixed one.
class TwoDevices {
 public:
  explicit TwoDevices(unsigned seed) : rng_(seed) {
    EngineConfig config;
    // With two or more workers the engine hands neighbouring uploads and downloads to
    // execute_transfers as one batch; with fewer it would execute them one by one.
    config.workers = 4;
    h_.emplace(config);
  }

  // Gives the failures, with the steps that led to them.
  std::string run(int steps) {
    for (int i = 0; i < steps && failure_.empty(); ++i) step();
    // No more edits from here: whatever is still pending has four cycles to settle.
    for (int i = 0; i < 4 && failure_.empty(); ++i) cycle();
    if (failure_.empty()) {
      if (auto same = h_->in_step(); !same) failure_ = same.message();
      // Equal trees are not enough: one more sync must plan nothing, and its count includes the
      // actions that were held back.
      if (failure_.empty() && h_->sync().planned != 0) failure_ = "la pianificazione non è vuota";
    }
    if (failure_.empty()) return {};
    std::string text = failure_ + "\npassi:\n";
    for (const std::string& line : log_) text += line + "\n";
    return text;
  }

 private:
  // `n` must be at least 1, as 0 would wrap in `n - 1`. Both bounds are inclusive, so the result
  // is a valid index into `n` elements.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  static std::vector<std::string> of_kind(const UserTree& tree, ItemKind kind) {
    std::vector<std::string> paths;
    for (const auto& [path, item] : tree) {
      if (item.kind == kind) paths.push_back(path);
    }
    return paths;
  }

  // A free path in an existing folder of `tree` (or at the top).
  std::string free_path(const UserTree& tree, std::string_view stem) {
    std::vector<std::string> folders = of_kind(tree, ItemKind::kFolder);
    folders.push_back("");
    const std::string& folder = folders[pick(folders.size())];
    // The counter grows on every try and is shared by both sides, so a generated name is not used
    // twice in a run, even after its item is deleted. Stem "f" with counter 7 gives "f7" at the
    // top and "d3/f7" in folder d3.
    for (;;) {
      std::string path =
          fmt::format("{}{}{}{}", folder, folder.empty() ? "" : "/", stem, next_name_++);
      if (!tree.contains(path)) return path;
    }
  }

  void step() {
    const bool local = pick(2) == 0;
    const UserTree tree = local ? h_->local() : h_->remote();
    const std::vector<std::string> files = of_kind(tree, ItemKind::kFile);
    const std::vector<std::string> folders = of_kind(tree, ItemKind::kFolder);
    const std::string side = local ? "locale" : "server";
    // The number is used up even when the step writes no file, so each content written is unique
    // and cycle() can tell exactly which one went missing.
    const std::string content = fmt::format("c{}", next_content_++);
    // Of eight equal chances two create a file, four go one each to rewriting, making a folder,
    // moving and deleting, and the last two run a cycle.
    switch (pick(8)) {
      case 0:
      case 1: {
        const std::string path = free_path(tree, "f");
        log_.push_back(fmt::format("{} crea {} = {}", side, path, content));
        // Both arms of the conditional must be void, hence the cast that drops the archive's
        // result.
        local ? h_->write(path, content) : (void)h_->archive().put_file(path, content);
        break;
      }
      case 2: {
        if (files.empty()) return;
        const std::string& path = files[pick(files.size())];
        log_.push_back(fmt::format("{} riscrive {} = {}", side, path, content));
        local ? h_->write(path, content) : (void)h_->archive().put_file(path, content);
        break;
      }
      case 3: {
        const std::string path = free_path(tree, "d");
        log_.push_back(fmt::format("{} crea la cartella {}", side, path));
        local ? h_->mkdir(path) : (void)h_->archive().make_folder(path);
        break;
      }
      case 4: {
        std::vector<std::string> items = files;
        items.insert(items.end(), folders.begin(), folders.end());
        if (items.empty()) return;
        const std::string from = items[pick(items.size())];
        const std::string to = free_path(tree, "m");
        // A folder cannot move into itself: d1 to d1/m5 is skipped. The added slash still lets d1
        // move to d10/m5.
        if (to.starts_with(from + "/")) return;
        log_.push_back(fmt::format("{} sposta {} in {}", side, from, to));
        local ? h_->rename(from, to) : (void)h_->archive().move(from, to);
        break;
      }
      case 5: {
        std::vector<std::string> items = files;
        items.insert(items.end(), folders.begin(), folders.end());
        if (items.empty()) return;
        const std::string path = items[pick(items.size())];
        log_.push_back(fmt::format("{} elimina {}", side, path));
        local ? h_->remove(path) : h_->archive().trash(path);
        break;
      }
      default:
        cycle();
    }
  }

  // One cycle; every content the local folder held before it is afterwards
  // still there or kept by the archive, and none of it went to the server's
  // trash.
  void cycle() {
    log_.push_back("ciclo");
    std::set<std::string> before;
    for (const auto& [path, item] : h_->local()) {
      if (item.kind == ItemKind::kFile) before.insert(item.content);
    }
    // Only what this sync adds to the trash is examined; the entries of earlier cycles lie below
    // this count.
    const std::size_t trashed_before = h_->archive().trashed_by_client().size();
    // One hour, well past the ten minutes in which a repeated conflict copy of the same content is
    // refused.
    h_->clock().advance_ms(3'600'000);
    h_->sync();
    const std::vector<std::string> trashed = h_->archive().trashed_by_client();
    for (std::size_t i = trashed_before; i < trashed.size(); ++i) {
      if (before.contains(trashed[i])) {
        failure_ = fmt::format("nel cestino del server, ma sul disco: {}", trashed[i]);
        return;
      }
    }
    std::set<std::string> after;
    for (const auto& [path, item] : h_->local()) {
      if (item.kind == ItemKind::kFile) after.insert(item.content);
    }
    for (const std::string& content : before) {
      // A content may leave the disk if the archive held it at some time, as when the other device
      // deleted or rewrote the file. Contents the user removed locally before the cycle are not in
      // `before` and do not count as lost.
      if (!after.contains(content) && !h_->archive().ever_held(content)) {
        failure_ = fmt::format("contenuto perso: {}", content);
        return;
      }
    }
  }

  std::mt19937 rng_;
  std::optional<EngineHarness> h_;
  std::vector<std::string> log_;
  // Empty while all is well; run() stops at the first text set here, so the log ends near the step
  // that caused it.
  std::string failure_;
  int next_content_ = 0;
  int next_name_ = 0;
};

TEST(Convergence, RandomEditsOnTwoDevicesLoseNothingAndConverge) {
  unsigned seed = 19;
  // Text that is not a number gives seed 0.
  if (const char* chosen = std::getenv("CORVESSA_SEED")) seed = std::strtoul(chosen, nullptr, 10);
  SCOPED_TRACE(seed);
  TwoDevices devices(seed);
  const std::string failure = devices.run(300);
  EXPECT_TRUE(failure.empty()) << "seme " << seed << ": " << failure;
}

TEST(Convergence, ManySeedsLoseNothingAndTrashNothingOnDisk) {
  // Twelve short runs, each with a fresh engine and archive; a failing seed is reported and the
  // others still run.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    TwoDevices devices(seed);
    const std::string failure = devices.run(30);
    EXPECT_TRUE(failure.empty()) << "seme " << seed << ": " << failure;
  }
}

}  // namespace
}  // namespace corvessa::engine::exec
