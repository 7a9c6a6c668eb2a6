#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/testing/temp_dir.h"
#include "service/log/logfile.h"

namespace corvessa::service::logfile {
namespace {

// A typical line of the engine's events, written by four threads at once into
// a file that rotates every 2 MiB.
void BM_WriteFromFourThreads(benchmark::State& state) {
  static std::unique_ptr<platform::testing::TempDir> dir;
  if (state.thread_index() == 0) {
    dir = std::make_unique<platform::testing::TempDir>();
    if (!init(dir->path())) state.SkipWithError("no log folder");
  }
  const std::string message =
      "evento personal ItemSynced { path: \"Documenti/Relazioni/2026/marzo.odt\", direction: "
      "Upload, action: Modified } thread " +
      std::to_string(state.thread_index());
  for (auto _ : state) info(message);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["rotated"] =
        static_cast<double>(std::filesystem::exists(dir->at("corvessa.log.1")));
  }
}
BENCHMARK(BM_WriteFromFourThreads)->Threads(4)->Iterations(25'000)->UseRealTime();

}  // namespace
}  // namespace corvessa::service::logfile
