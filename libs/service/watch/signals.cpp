/*
 * Turns watcher results into messages for the service loop, dropping those that concern only
 * staged downloads.
 */
#include "service/watch/signals.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace corvessa::service::watch {
namespace {

// Compares whole path components, so "/r/.~sync-staging.txt" does not match.
bool in_staging(const std::filesystem::path& path) {
  return std::ranges::any_of(path, [](const auto& part) { return part == kStagingFolder; });
}

}  // namespace

void forward(const Result& result, const Sender<Msg>& tx) {
  if (!result) {
    if (result.error().is_limit()) tx.send(Msg::WatchLimit{});
    return;
  }
  // all_of is true for an empty list, so an event without paths sends nothing.
  if (std::ranges::all_of(result->paths, in_staging)) return;
  tx.send(Msg::LocalChange{});
}

Handler forwarding_to(Sender<Msg> tx) {
  return [tx = std::move(tx)](Result result) { forward(result, tx); };
}

}  // namespace corvessa::service::watch
