/*
 * Restores trash items in bounded requests and, where the server does not group deletions itself,
 * brings back what was deleted along with each restored folder. The trash is listed first, the
 * asked ids are restored, and each pass then lists again, restores the companions of the folders
 * restored before it and hands any folders among them to the next pass. Results stay those of the
 * asked ids; companions only raise the counts in them. One failed request or listing costs its own
 * items where it can, while a disabled feature met in the first listing or the top-level restore
 * ends the call.
 */
#include "service/account/trash_restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/plan/hex_id.h"
#include "service/account/trash_companions.h"
#include "service/debug_text.h"
#include "service/log/logfile.h"

namespace corvessa::service::account::trash {
namespace {

using protocol::ClientError;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::RestoreStatus;
using protocol::TrashItem;

constexpr std::uint32_t kMaxBatch = 100;
constexpr int kMaxPages = 50;
constexpr int kMaxPasses = 10;
constexpr std::uint64_t kLongestRateLimitWaitS = 30;
constexpr std::uint64_t kDefaultRateLimitWaitS = 5;

// The lower bound matters for more than the request: restore_chunks advances by this size, so a
// limit of 0 would keep its loop on the first id for good.
std::uint32_t clamp_batch(std::uint32_t value) {
  return std::clamp<std::uint32_t>(value, 1, kMaxBatch);
}

// An error that is no server refusal has no ApiError and matches no code. A true answer therefore
// also means that api_error() may be dereferenced.
bool has_code(const ClientError& error, ErrorCode code) {
  const protocol::ApiError* refusal = error.api_error();
  return refusal != nullptr && refusal->code == code;
}

bool restored(const protocol::TrashRestoreResult& result) {
  return result.status == RestoreStatus::kRestored;
}

protocol::TrashRestoreResult failed(const NodeId& id) {
  return protocol::TrashRestoreResult{
      .id = id, .status = RestoreStatus::kError, .error = protocol::RestoreError::kConflict};
}

// One chunk under one operation id; a rate-limited request is sent once more
// after the wait the server asks for, unless that is longer than 30 s.
protocol::SyncApi::Result<Results> restore_chunk(protocol::SyncApi& api,
                                                 std::span<const NodeId> chunk,
                                                 const RestoreEnv& env) {
  // Drawn once, before the first send, so that the retry repeats the same operation instead of
  // starting another.
  const std::string operation_id = new_operation_id(env.random_bytes);
  auto answer = api.restore_trash(chunk, operation_id);
  if (answer || !has_code(answer.error(), ErrorCode::kRateLimited)) return answer;
  const std::uint64_t wait_s =
      answer.error().api_error()->retry_after_s.value_or(kDefaultRateLimitWaitS);
  // A wait of 31 s returns the refusal at once, and the caller treats it as a failed chunk; 30 s
  // still sleeps 30000 ms.
  if (wait_s > kLongestRateLimitWaitS) return answer;
  env.clock.sleep_ms(wait_s * 1000);
  // This answer is final: a second rate limit is returned like any other error.
  return api.restore_trash(chunk, operation_id);
}

// The folders of a listing by id.
std::unordered_map<NodeId, const TrashItem*> folders_by_id(const std::vector<TrashItem>& listed) {
  // The pointers lead into the listing, which must outlive the map and stay unchanged. Should an
  // id be listed twice, the first entry is kept.
  std::unordered_map<NodeId, const TrashItem*> folders;
  for (const TrashItem& item : listed) {
    if (item.kind == protocol::NodeKind::kFolder) folders.emplace(item.id, &item);
  }
  return folders;
}

const TrashItem* find(const std::unordered_map<NodeId, const TrashItem*>& folders,
                      const NodeId& id) {
  const auto at = folders.find(id);
  return at == folders.end() ? nullptr : at->second;
}

// A restored folder whose companions are still to be restored, and the
// top-level result that counts them.
struct FolderWork {
  // An index into the top-level results, which are not resized while work is pending.
  std::size_t result_index;
  // A copy, because the listing it was found in is gone by the next pass.
  TrashItem folder;
};

}  // namespace

std::string new_operation_id(RandomBytes random_bytes) {
  return "restore-" + engine::plan::hex_id(random_bytes(16));
}

std::uint32_t page_size(const protocol::TrashLimits& limits) {
  return clamp_batch(limits.page_max);
}

std::size_t chunk_size(const protocol::TrashLimits& limits) {
  return clamp_batch(limits.restore_max_items);
}

std::expected<std::vector<TrashItem>, ClientError> all_items(protocol::SyncApi& api,
                                                             std::uint32_t page_size) {
  std::vector<TrashItem> items;
  std::optional<std::string> cursor;
  for (int call = 0; call < kMaxPages; ++call) {
    auto page = api.list_trash(page_size, cursor);
    if (!page) return std::unexpected(std::move(page.error()));
    std::move(page->items.begin(), page->items.end(), std::back_inserter(items));
    // No cursor marks the last page. Reaching the page limit is no error either: the items read so
    // far are returned.
    if (!page->next_cursor) break;
    cursor = std::move(page->next_cursor);
  }
  return items;
}

std::expected<Results, ClientError> restore_chunks(protocol::SyncApi& api,
                                                   const protocol::TrashLimits& limits,
                                                   std::span<const NodeId> ids,
                                                   const RestoreEnv& env) {
  Results results;
  std::optional<ClientError> first_error;
  const std::size_t size = chunk_size(limits);
  for (std::size_t start = 0; start < ids.size(); start += size) {
    // Five ids in chunks of two give 2, 2 and 1; the minimum shortens the last one.
    const auto chunk = ids.subspan(start, std::min(size, ids.size() - start));
    auto answer = restore_chunk(api, chunk, env);
    if (answer) {
      std::move(answer->begin(), answer->end(), std::back_inserter(results));
      continue;
    }
    // Leaves at once, dropping the results of earlier chunks and sending no later ones.
    if (has_code(answer.error(), ErrorCode::kFeatureDisabled)) {
      return std::unexpected(std::move(answer.error()));
    }
    logfile::warn(fmt::format("ripristino dal cestino non riuscito: {}",
                              debug::bare_text(protocol::to_string(answer.error()))));
    // Moved only after the log line above has read the error.
    if (!first_error) first_error = std::move(answer.error());
    for (const NodeId& id : chunk) results.push_back(failed(id));
  }
  // Without a failed request, results are returned even if each of them is an error; an empty id
  // list gives an empty result.
  if (first_error && std::none_of(results.begin(), results.end(), restored)) {
    return std::unexpected(std::move(*first_error));
  }
  return results;
}

std::expected<Results, ClientError> restore_with_contents(protocol::SyncApi& api,
                                                          const protocol::TrashLimits& limits,
                                                          std::span<const NodeId> ids,
                                                          const RestoreEnv& env) {
  // The server then restores a folder's contents itself.
  if (limits.operation_id_header) return restore_chunks(api, limits, ids, env);

  // Listed before the restore: afterwards the folders are no longer there.
  std::vector<TrashItem> before;
  // Any other listing error leaves the list empty: the asked ids are still restored, but no folder
  // is found below to search for companions.
  if (auto listed = all_items(api, page_size(limits))) {
    before = std::move(*listed);
  } else if (has_code(listed.error(), ErrorCode::kFeatureDisabled)) {
    return std::unexpected(std::move(listed.error()));
  }

  auto top = restore_chunks(api, limits, ids, env);
  if (!top) return top;

  std::vector<FolderWork> work;
  const auto folders_before = folders_by_id(before);
  for (std::size_t i = 0; i < top->size(); ++i) {
    if (!restored((*top)[i])) continue;
    const TrashItem* folder = find(folders_before, (*top)[i].id);
    if (folder != nullptr && deleted_from_a_device(*folder)) work.push_back({i, *folder});
  }

  // Seeded with the asked ids, so none of them is restored or counted again as a companion. An id
  // found under two folders goes to the first.
  std::unordered_set<NodeId> handled(ids.begin(), ids.end());
  for (int pass = 0; !work.empty() && pass < kMaxPasses; ++pass) {
    // Listed anew because the previous restores changed the trash. A failure ends the search but
    // keeps the counts gathered so far.
    const auto listed = all_items(api, page_size(limits));
    if (!listed) break;
    const auto folders = folders_by_id(*listed);
    std::vector<FolderWork> next;
    for (const FolderWork& item : work) {
      std::vector<NodeId> fresh;
      for (NodeId& id : companions(item.folder, *listed)) {
        // The id is marked before its restore is tried, so a failed one is not tried again in a
        // later pass.
        if (handled.insert(id).second) fresh.push_back(std::move(id));
      }
      if (fresh.empty()) continue;
      const auto answer = restore_chunks(api, limits, fresh, env);
      if (!answer) {
        logfile::warn(fmt::format("ripristino del contenuto di una cartella non riuscito: {}",
                                  debug::bare_text(protocol::to_string(answer.error()))));
        continue;
      }
      for (const protocol::TrashRestoreResult& result : *answer) {
        // A count of 0 still adds 1 for the item itself, while a count of 3 adds 3.
        if (!restored(result)) continue;
        (*top)[item.result_index].restored_items +=
            std::max<std::uint64_t>(result.restored_items, 1);
        // The nested folder keeps the index of its top-level folder, so deeper counts end up in
        // the same result.
        if (const TrashItem* folder = find(folders, result.id)) {
          next.push_back({item.result_index, *folder});
        }
      }
      logfile::info(fmt::format("ripristino dal cestino: {} elementi cancellati con la cartella",
                                answer->size()));
    }
    work = std::move(next);
  }
  return top;
}

}  // namespace corvessa::service::account::trash
