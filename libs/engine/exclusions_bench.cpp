/*
 * Measures the glob matcher alone and then whole exclusion queries. The glob cases range from a
 * plain literal to patterns that force many retries; the query cases run one fixed pattern list
 * over short and deep paths, with and without ASCII names, and once with a prefix. Inputs are
 * built outside the timed loop, and DoNotOptimize keeps the compiler from dropping the unused
 * result.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/exclusions.h"
#include "engine/glob.h"
#include "platform/relpath.h"

namespace corvessa::engine {
namespace {

// The longest name most file systems allow.
constexpr int kNameLength = 255;

void BM_GlobLiteral(benchmark::State& state) {
  const std::string name(kNameLength, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(protection::glob(name, name));
}
BENCHMARK(BM_GlobLiteral);

void BM_GlobSuffix(benchmark::State& state) {
  const std::string name = std::string(kNameLength - 4, 'a') + ".tmp";
  for (auto _ : state) benchmark::DoNotOptimize(protection::glob("*.tmp", name));
}
BENCHMARK(BM_GlobSuffix);

// Every "*" but the last keeps matching, and the final literal fails only at
// the end, so the matcher backtracks across the whole name.
void BM_GlobBacktracking(benchmark::State& state) {
  const std::string name(kNameLength, 'a');
  std::string pattern;
  // An argument of 5 builds a*a*a*a*a*b, which can never match a name made only of the letter a.
  for (int i = 0; i < state.range(0); ++i) pattern += "a*";
  pattern += "b";
  for (auto _ : state) benchmark::DoNotOptimize(protection::glob(pattern, name));
}
BENCHMARK(BM_GlobBacktracking)->Arg(5)->Arg(50);

// "*" followed by a long run of "?": each retry walks far before failing.
void BM_GlobWorstCase(benchmark::State& state) {
  const std::string name(kNameLength, 'a');
  const std::string pattern = "*" + std::string(100, '?') + "b";
  for (auto _ : state) benchmark::DoNotOptimize(protection::glob(pattern, name));
}
BENCHMARK(BM_GlobWorstCase);

void BM_GlobNonAscii(benchmark::State& state) {
  std::string name;
  // This letter takes two bytes in UTF-8, so 127 copies make 254 bytes, just within the limit.
  for (int i = 0; i < kNameLength / 2; ++i) name += "\u00E9";
  for (auto _ : state) benchmark::DoNotOptimize(protection::glob("*\u00E9?\u00E9*x", name));
}
BENCHMARK(BM_GlobNonAscii);

// A typical list of user patterns, none of which matches the paths below.
const std::vector<std::string> kPatterns = {
    "node_modules/",
    "*.tmp",
    "*.o",
    "build/",
    ".cache",
    "docs/tmp",
    "*~",
    "a*a*a*a*a*b",
    "Thumbs.db",
    "*.swp",
    "spazi di lavoro/alfa/bozze",
};

platform::RelPath deep_path(const std::string& component, int depth) {
  std::vector<std::string> components(depth, component);
  return platform::RelPath(std::move(components));
}

void BM_ExcludesAscii(benchmark::State& state) {
  const Exclusions rules(kPatterns);
  // Upper-case names give the lower-casing real work, and the .txt ending keeps the suffix
  // patterns from matching and ending the walk early.
  const platform::RelPath path =
      deep_path(std::string(kNameLength - 4, 'A') + ".txt", static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rules.excludes(path, false));
}
BENCHMARK(BM_ExcludesAscii)->Arg(1)->Arg(8);

void BM_ExcludesNonAscii(benchmark::State& state) {
  const Exclusions rules(kPatterns);
  std::string component;
  // 125 two-byte letters and the four-byte ending make 254 bytes.
  for (int i = 0; i < kNameLength / 2 - 2; ++i) component += "\u00C9";
  component += ".txt";
  const platform::RelPath path = deep_path(component, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(rules.excludes(path, false));
}
BENCHMARK(BM_ExcludesNonAscii)->Arg(1)->Arg(8);

void BM_ExcludesWithPrefix(benchmark::State& state) {
  // The prefix equals the first two segments of the last pattern once folded, so that comparison
  // fails only at its third segment, "bozze" against "progetti".
  const Exclusions rules = Exclusions(kPatterns).with_prefix("Spazi di lavoro/Alfa");
  const platform::RelPath path = platform::RelPath::parse("Progetti/2024/Relazione finale.odt");
  for (auto _ : state) benchmark::DoNotOptimize(rules.excludes(path, false));
}
BENCHMARK(BM_ExcludesWithPrefix);

}  // namespace
}  // namespace corvessa::engine
