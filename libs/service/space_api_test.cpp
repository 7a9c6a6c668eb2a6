/*
 * Exercises a wrapper that presents one sub-tree of a server account as an account of its own,
 * with a scripted client behind it. Each test that needs an answer queues it on the inner client
 * first, then calls the wrapper and compares what comes back. The recorded inner calls are the
 * second source of evidence: they show whether a request was passed on with its arguments or
 * answered without the server. Account data is rewritten, account-wide operations are refused
 * locally, and ordinary calls go through.
 */
#include "service/space_api.h"

#include <gtest/gtest.h>

#include <functional>

#include "protocol/testing/scripted_sync_api.h"

namespace corvessa::service {
namespace {

using protocol::ClientError;
using protocol::ErrorCode;
using protocol::testing::ScriptedSyncApi;
namespace call = protocol::testing::call;

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// The order of the members matters: `api` is initialised from `inner`, so `inner` has to be
// declared first. The test keeps its own pointer to script answers and to read the recorded calls.
struct Wrapped {
  std::shared_ptr<ScriptedSyncApi> inner = std::make_shared<ScriptedSyncApi>();
  SpaceApi api{"space-root", inner};
};

TEST(SpaceApi, AccountIsRootedAtTheSubTreeWithOnlyTheUsedBytes) {
  Wrapped w;
  protocol::AccountStatus status{.user_id = "u1", .email = "anna@example.it", .root_id = "1"};
  // Filled in well beyond the used bytes, so that the equality below can show whether the
  // organisation's figures leak into the sub-tree's account.
  status.quota = {.used = 3 * kGiB,
                  .total = 10 * kGiB,
                  .scope = protocol::QuotaScope::kOrganization,
                  .files = 12,
                  .versions = 4,
                  .trash = 2,
                  .unlimited = true,
                  .configured = true};
  w.inner->answers().account.push(status);

  const auto account = w.api.account();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->root_id, "space-root");
  // The expected value sets `used` alone: 3 GiB must survive, while the 10 GiB total, the scope
  // and the counts must be back at the type's defaults.
  EXPECT_EQ(account->quota, protocol::Quota{.used = 3 * kGiB});
  EXPECT_EQ(account->user_id, "u1");
  EXPECT_EQ(account->email, "anna@example.it");
}

TEST(SpaceApi, AccountErrorPassesUnchanged) {
  Wrapped w;
  const ClientError error = ClientError::network("timeout");
  w.inner->answers().account.push(error);
  const auto account = w.api.account();
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error(), error);
}

struct Refusal {
  // Becomes part of the gtest name, so it must be unique and hold only letters, digits or
  // underscores.
  std::string name;
  // Reduces the operation's own result type to its error, which lets operations with different
  // results share one test body.
  std::function<std::optional<ClientError>(SpaceApi&)> call;
  // Absent for an operation that answers "no client" instead.
  std::optional<ClientError> expected;
};

template <class T>
std::optional<ClientError> error_of(const protocol::SyncApi::Result<T>& result) {
  // Success maps to nullopt, so a row without `expected` compares equal to it.
  if (result) return std::nullopt;
  return result.error();
}

ClientError refusal(ErrorCode code, std::string message) {
  return ClientError::api({.code = code, .message = std::move(message)});
}

class SpaceApiRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(SpaceApiRefuses, AccountWideOperationsWithoutAskingTheServer) {
  const Refusal& c = GetParam();
  Wrapped w;
  EXPECT_EQ(c.call(w.api), c.expected);
  // The refusal must come from the wrapper itself: even a correct error fails here if the inner
  // client was asked.
  EXPECT_TRUE(w.inner->calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SpaceApiRefuses,
    ::testing::Values(Refusal{.name = "ListShared",
                              .call = [](SpaceApi& a) { return error_of(a.list_shared()); },
                              .expected = refusal(ErrorCode::kFeatureDisabled,
                                                  "cartelle condivise non disponibili")},
                      Refusal{.name = "PleskFolder",
                              .call = [](SpaceApi& a) { return error_of(a.plesk_backup_folder()); },
                              .expected = refusal(ErrorCode::kFeatureDisabled,
                                                  "cartella Backup Plesk non disponibile")},
                      Refusal{.name = "WipeDone",
                              .call = [](SpaceApi& a) { return error_of(a.device_wipe_done({})); },
                              .expected = refusal(ErrorCode::kNotFound,
                                                  "cancellazione a distanza non disponibile")},
                      Refusal{.name = "NoShareClient",
                              .call = [](SpaceApi& a) -> std::optional<ClientError> {
                                auto client = a.shared("7");
                                // Checked inside the call because `error_of` sees only success or
                                // failure, and would return nullopt for a real client too.
                                EXPECT_TRUE(client && *client == nullptr);
                                return error_of(client);
                              }},
                      Refusal{.name = "NoPleskClient",
                              .call = [](SpaceApi& a) -> std::optional<ClientError> {
                                auto client = a.plesk_backup();
                                EXPECT_TRUE(client && *client == nullptr);
                                return error_of(client);
                              }}),
    [](const auto& info) { return info.param.name; });

TEST(SpaceApi, ForwardsCallsWithTheirArgumentsAndAnswers) {
  Wrapped w;
  const protocol::ChangesPage page{.cursor = protocol::Cursor("c2"), .has_more = true};
  w.inner->answers().changes.push(page);
  // An error is scripted for the second operation, so that both a value and a failure are seen
  // passing through.
  w.inner->answers().trash_node.push(refusal(ErrorCode::kConflict, "cambiato"));

  EXPECT_EQ(w.api.changes(protocol::Cursor("c1"), 250, 30), page);
  const auto trashed = w.api.trash_node({.node = protocol::NodeId("5")}, "k1");
  ASSERT_FALSE(trashed);
  EXPECT_EQ(trashed.error(), refusal(ErrorCode::kConflict, "cambiato"));

  const auto changes = w.inner->calls_of<call::Changes>();
  // Stops the test before `changes[0]` is read from an empty list, and also rules out a repeated
  // call.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].cursor, protocol::Cursor("c1"));
  EXPECT_EQ(changes[0].limit, 250u);
  EXPECT_EQ(changes[0].wait_s, 30u);
  const auto trash = w.inner->calls_of<call::TrashNode>();
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0].idempotency_key, "k1");
}

}  // namespace
}  // namespace corvessa::service
