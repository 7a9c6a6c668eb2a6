#include "engine/testing/engine_harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/rules.h"
#include "platform/std_fs.h"

namespace corvessa::engine::testing {
namespace {

template <class T>
T or_abort(exec::EngineResult<T> result) {
  if (!result) {
    ADD_FAILURE() << "errore del motore: " << result.error().message();
    std::abort();
  }
  return std::move(*result);
}

}  // namespace

EngineHarness::EngineHarness(exec::EngineConfig config) {
  dir_.mkdir("root");
  reopen(std::move(config));
}

void EngineHarness::reopen(exec::EngineConfig config) {
  engine_.reset();
  auto fs = platform::StdFs::open(root());
  if (!fs) {
    ADD_FAILURE() << "radice non apribile: " << fs.error().message;
    std::abort();
  }
  auto sink = std::make_unique<RecordingSink>();
  sink_ = sink.get();
  engine_.emplace(or_abort(exec::Engine::open(
      db_path(),
      exec::Engine::Parts{
          .fs = std::make_unique<platform::StdFs>(std::move(*fs)),
          .rules = std::make_shared<platform::StandardRules>(platform::PlatformProfile::kLinux),
          .api = archive_,
          .clock = clock_,
          .sink = std::move(sink),
      },
      std::move(config))));
}

std::string EngineHarness::at(std::string_view rel) const {
  return root() + "/" + std::string(rel);
}

void EngineHarness::write(std::string_view rel, std::string_view content) const {
  std::ofstream out(at(rel), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) ADD_FAILURE() << "scrittura non riuscita: " << rel;
}

void EngineHarness::mkdir(std::string_view rel) const {
  std::error_code error;
  std::filesystem::create_directory(at(rel), error);
  if (error) ADD_FAILURE() << "cartella non creata: " << rel << ": " << error.message();
}

void EngineHarness::remove(std::string_view rel) const {
  std::error_code error;
  std::filesystem::remove_all(at(rel), error);
  if (error) ADD_FAILURE() << "rimozione non riuscita: " << rel << ": " << error.message();
}

void EngineHarness::rename(std::string_view from, std::string_view to) const {
  std::error_code error;
  std::filesystem::rename(at(from), at(to), error);
  if (error) ADD_FAILURE() << "rinomina non riuscita: " << from << ": " << error.message();
}

exec::Cycle EngineHarness::sync() { return or_abort(engine_->sync_once()); }

exec::Cycle EngineHarness::run(unsigned max_cycles) {
  return or_abort(engine_->run_until_idle(max_cycles));
}

}  // namespace corvessa::engine::testing
