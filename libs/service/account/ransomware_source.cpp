#include "service/account/ransomware_source.h"

#include <fmt/format.h>

#include "platform/join_path.h"
#include "service/account/durable_file.h"
#include "service/debug_text.h"
#include "service/layout/file_io.h"
#include "service/log/logfile.h"

namespace corvessa::service::account {
namespace {

constexpr std::int64_t kRecheckS = 6 * 60 * 60;
constexpr std::int64_t kRecheckAfterNetworkErrorS = 15 * 60;

}  // namespace

RansomwareSource RansomwareSource::load(const std::string& state_dir) {
  std::optional<RansomwareCache> cache;
  const auto bytes = layout::read_file(platform::join_path(state_dir, kRansomwareListFile));
  if (bytes && *bytes) {
    if (auto read = base::json::read_text<RansomwareCache>(**bytes)) cache = std::move(*read);
  }
  return RansomwareSource(state_dir, std::move(cache));
}

void RansomwareSource::save() const {
  if (!cache_) return;
  (void)write_durably(folder_, kRansomwareListFile,
                      base::json::write_compact(base::json::to_value(*cache_)));
}

bool RansomwareSource::refresh(protocol::SyncApi& api, bool enabled, std::int64_t now_s) {
  if (!enabled || now_s < next_check_) return false;
  const std::optional<std::string_view> etag =
      cache_ && cache_->etag ? std::optional<std::string_view>(*cache_->etag) : std::nullopt;
  auto answer = api.ransomware_list_if_changed(etag);
  if (!answer) {
    if (answer.error().kind() == protocol::ClientError::Kind::kNetwork) {
      next_check_ = now_s + kRecheckAfterNetworkErrorS;
    } else {
      next_check_ = now_s + kRecheckS;
      logfile::warn(fmt::format("lista del ransomware non letta: {}",
                                debug::bare_text(protocol::to_string(answer.error()))));
    }
    return false;
  }
  next_check_ = now_s + kRecheckS;
  if (!*answer) {
    if (cache_) {
      cache_->checked_at = now_s;
      save();
    }
    return false;
  }
  const bool changed = !cache_ || cache_->list != (*answer)->list;
  cache_ = RansomwareCache{
      .etag = std::move((*answer)->etag), .list = std::move((*answer)->list), .checked_at = now_s};
  save();
  if (changed) {
    const protocol::RansomwareList& list = cache_->list;
    logfile::info(
        fmt::format("lista del ransomware: versione {}, {} estensioni, {} note di riscatto",
                    debug::bare_text(list.version.value_or("-")), list.extensions.size(),
                    list.ransom_notes.size()));
  }
  return changed;
}

}  // namespace corvessa::service::account
