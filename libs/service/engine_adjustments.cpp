/*
 * Fits an engine configuration to what the server announces. Without server information it
 * switches off two reporting options and leaves the rest as given. With it, those options follow
 * the server, while the folder depth and the direct upload limit are filled in only where the
 * configuration has none.
 */
#include "service/engine_adjustments.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "service/log/logfile.h"

namespace corvessa::service {
namespace {

constexpr std::string_view kDirectEndpoint = "/uploads/direct";

bool offers_direct_upload(const protocol::ServerInfo& info) {
  if (!info.has_feature("direct_upload")) return false;
  if (!info.upload.direct_endpoint) return true;
  // Trailing slashes don't count: "/uploads/direct//" still matches, while a bare "/" shrinks to
  // nothing and doesn't.
  std::string_view endpoint = *info.upload.direct_endpoint;
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return endpoint == kDirectEndpoint;
}

void adjust_transfers(engine::exec::EngineConfig& engine, const protocol::ServerInfo& info) {
  // A missing limit and zero both mean no cap. Otherwise 8 workers with a limit of 3 become 3, and
  // the result is at least 1.
  if (const auto most = info.max_parallel_transfers.value_or(0); most != 0) {
    engine.workers = std::max<std::size_t>(1, std::min<std::size_t>(engine.workers, most));
  }
  if (!offers_direct_upload(info)) {
    engine.direct_upload_limit.reset();
    logfile::info("caricamento diretto non disponibile: solo TUS");
    return;
  }
  // The server's maximum can lower the limit below kDirectUploadCap but not raise it above.
  const std::uint64_t limit = info.upload.direct_max_size
                                  ? std::min(*info.upload.direct_max_size, kDirectUploadCap)
                                  : kDirectUploadDefault;
  engine.direct_upload_limit = limit;
  logfile::info(fmt::format("caricamento diretto fino a {} byte", limit));
}

}  // namespace

EngineAdjustments adjust_engine(engine::exec::EngineConfig engine,
                                const std::optional<protocol::ServerInfo>& info) {
  if (!info) {
    engine.trash_operation_ids = false;
    engine.report_security_pause = false;
    return {.engine = std::move(engine)};
  }
  std::shared_ptr<const protocol::TrashLimits> trash_limits;
  if (const protocol::TrashLimits* limits = info->trash_limits()) {
    // The result gets its own copy, so it doesn't depend on how long `info` lives.
    trash_limits = std::make_shared<const protocol::TrashLimits>(*limits);
  }
  engine.report_security_pause = info->security_pause_enabled();
  engine.trash_operation_ids = info->trash_operation_ids();
  if (!engine.max_depth) engine.max_depth = info->max_folder_depth();
  // A limit that is already set skips the whole transfer step, including the worker cap.
  if (!engine.direct_upload_limit) adjust_transfers(engine, *info);
  return {.engine = std::move(engine), .trash_limits = std::move(trash_limits)};
}

}  // namespace corvessa::service
