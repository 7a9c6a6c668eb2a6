#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bench/home.h"
#include "app/bench/report.h"
#include "app/bench/start_to_paint.h"
#include "app/bench/window_watch.h"
#include "app/testing/child_process.h"
#include "platform/testing/temp_dir.h"

// From the start to the painted page of the two packages that `make package`
// makes from one build: the .deb's program as it installs it, and the
// AppImage mounted through FUSE, as a desktop runs it, and extracted into a
// temporary folder, as it runs where FUSE is missing. The packages are those
// of $CORVESSA_PACKAGE, this checkout's build/package by default.
namespace corvessa::app::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRounds = 9;
constexpr double kLimit = 1.5;
constexpr auto kToolGiveUp = 120s;

std::string package_folder() {
  const char* named = std::getenv("CORVESSA_PACKAGE");
  return named != nullptr && *named != '\0' ? named : CORVESSA_PACKAGE_DIR;
}

// The single file of `folder` named PREFIX…SUFFIX; none when there is no
// such file or more than one.
std::optional<std::string> single_file(const std::string& folder, std::string_view prefix,
                                       std::string_view suffix) {
  std::error_code error;
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) found.push_back(entry.path());
  }
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

// Runs a tool to its end; its output when it succeeded.
std::optional<std::string> run_tool(const std::vector<std::string>& args, const Home& home) {
  testing::ChildProcess tool(args, home.env(), home.output());
  if (tool.wait(kToolGiveUp) != 0) {
    std::fprintf(stderr, "%s: %s", args.front().c_str(), tool.err().c_str());
    return std::nullopt;
  }
  return tool.out();
}

// The compression that the image's SquashFS superblock names.
std::string compression(const std::string& appimage, const Home& home) {
  const std::optional<std::string> offset = run_tool({appimage, "--appimage-offset"}, home);
  if (!offset) return "unknown";
  constexpr std::streamoff kCompressionField = 20;
  std::ifstream in(appimage, std::ios::binary);
  in.seekg(std::stoll(*offset) + kCompressionField);
  std::uint16_t id = 0;
  in.read(reinterpret_cast<char*>(&id), sizeof id);
  static const std::map<std::uint16_t, std::string> kNames = {
      {1, "gzip"}, {2, "lzma"}, {3, "lzo"}, {4, "xz"}, {5, "lz4"}, {6, "zstd"}};
  const auto name = kNames.find(id);
  return in && name != kNames.end() ? name->second : "unknown";
}

// What the AppImage's runtime made in its temporary folder: a mount point or
// an extracted copy.
enum class Where { kNothing, kMounted, kExtracted };

Where runtime_folder(const std::string& tmp) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".mount_Corvessa-")) return Where::kMounted;
    if (name.starts_with("Corvessa-")) return Where::kExtracted;
  }
  return Where::kNothing;
}

struct Mode {
  std::string name;
  std::vector<std::string> args;
  Where expected;
  Home home;
  std::vector<double> times;

  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> env = home.env();
    env["TMPDIR"] = home.tmp();
    env.erase("APPIMAGE_EXTRACT_AND_RUN");
    if (expected == Where::kExtracted) env["APPIMAGE_EXTRACT_AND_RUN"] = "1";
    return env;
  }
};

void BM_AppImageStartToFirstPaint(benchmark::State& state) {
  WindowWatch watch;
  if (!watch.ok()) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  const std::string folder = package_folder();
  const std::optional<std::string> deb = single_file(folder, "corvessa_", "_amd64.deb");
  const std::optional<std::string> appimage = single_file(folder, "Corvessa-", "-x86_64.AppImage");
  if (!deb || !appimage) {
    std::printf(
        "no single .deb and AppImage in %s: `make package` makes them, `make bench` first; "
        "CORVESSA_PACKAGE names another folder\n",
        folder.c_str());
    state.SkipWithError("no AppImage to time");
    return;
  }
  // The .deb's own files as it installs them, the program stripped unlike
  // the build's, below a folder of their own instead of /: the program finds
  // nothing through its own path.
  const platform::testing::TempDir installed;
  const Home tools;
  if (!run_tool({"/usr/bin/dpkg-deb", "-x", *deb, installed.path()}, tools)) {
    state.SkipWithError("dpkg-deb could not unpack the .deb");
    return;
  }
  Mode modes[] = {
      {".deb's program", {installed.at("usr/bin/corvessa")}, Where::kNothing, {}, {}},
      {"AppImage mounted", {*appimage}, Where::kMounted, {}, {}},
      {"AppImage extracted", {*appimage}, Where::kExtracted, {}, {}},
  };

  for (auto _ : state) {
    // A first start of each fills the system's caches and the program's own
    // folders, and is not counted.
    for (int round = -1; round < kRounds; ++round) {
      // Each goes first in turn, so that none is always first or last.
      std::vector<Mode*> order = {&modes[0], &modes[1], &modes[2]};
      std::ranges::rotate(order, order.begin() + (round + 1) % 3);
      for (Mode* mode : order) {
        Where where = Where::kNothing;
        const std::optional<double> ms =
            start_to_paint(mode->args, mode->env(), mode->home.output(), watch,
                           [&] { where = runtime_folder(mode->home.tmp()); });
        if (!ms) {
          state.SkipWithError((mode->name + " showed no page").c_str());
          return;
        }
        // The runtime extracts on its own where it cannot mount.
        if (where != mode->expected) {
          state.SkipWithError((mode->name + ": the runtime ran it otherwise (no FUSE?)").c_str());
          return;
        }
        if (round >= 0) mode->times.push_back(*ms);
      }
    }
  }

  const double deb_ms = median(modes[0].times);
  std::printf("start to first paint, median of %d, %s (%.1f MB, %s):\n", kRounds,
              fs::path(*appimage).filename().c_str(),
              static_cast<double>(fs::file_size(*appimage)) / 1e6,
              compression(*appimage, tools).c_str());
  for (const Mode& mode : modes) {
    const auto [low, high] = std::ranges::minmax(mode.times);
    const double ms = median(mode.times);
    std::printf("  %-20s %7.1f ms (%.1f to %.1f), %.2fx the .deb's\n", mode.name.c_str(), ms, low,
                high, ms / deb_ms);
  }
  state.counters["deb_ms"] = deb_ms;
  state.counters["mounted_ms"] = median(modes[1].times);
  state.counters["extracted_ms"] = median(modes[2].times);
  state.counters["extracted_ratio"] = median(modes[2].times) / deb_ms;
  state.counters["holds"] = print_verdict("AppImage start to first paint vs the .deb's program",
                                          median(modes[1].times) / deb_ms, kLimit, "x");
}
BENCHMARK(BM_AppImageStartToFirstPaint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvessa::app::bench
