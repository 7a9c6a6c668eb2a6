#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/random.h"
#include "protocol/clock.h"
#include "protocol/server_limits.h"
#include "protocol/sync_api.h"

namespace corvessa::service::account::trash {

using Results = std::vector<protocol::TrashRestoreResult>;

// The secure random source of restore operation ids.
using RandomBytes = std::string (*)(std::size_t);

// What a restore waits on and draws its operation ids from.
struct RestoreEnv {
  protocol::Clock& clock;
  RandomBytes random_bytes = &base::random_bytes;
};

// "restore-" and 32 lower-case hex digits of 16 random bytes.
std::string new_operation_id(RandomBytes random_bytes);

// The trash listing's page size and the ids per restore request: the
// server's limits held to 1..100.
std::uint32_t page_size(const protocol::TrashLimits& limits);
std::size_t chunk_size(const protocol::TrashLimits& limits);

// Every item of the trash, at most 50 pages; any failed page fails it all.
std::expected<std::vector<protocol::TrashItem>, protocol::ClientError> all_items(
    protocol::SyncApi& api, std::uint32_t page_size);

// Restores the ids in requests of the chunk size, each under a fresh
// operation id. A rate-limited request waits once (at most 30 s) and is sent
// again; another failed request yields "conflict" results for its ids, and
// fails the whole call only when nothing was restored. "feature_disabled"
// always fails it.
std::expected<Results, protocol::ClientError> restore_chunks(protocol::SyncApi& api,
                                                             const protocol::TrashLimits& limits,
                                                             std::span<const protocol::NodeId> ids,
                                                             const RestoreEnv& env);

// Restores the ids and, unless the server groups a folder's deletion under
// an operation id, also what was deleted with each restored folder, down to
// ten levels; their counts add to the folder's `restored_items`.
std::expected<Results, protocol::ClientError> restore_with_contents(
    protocol::SyncApi& api, const protocol::TrashLimits& limits,
    std::span<const protocol::NodeId> ids, const RestoreEnv& env);

}  // namespace corvessa::service::account::trash
