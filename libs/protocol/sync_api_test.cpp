/*
 * Checks what SyncApi answers when an implementation overrides none of its optional operations.
 * One test covers the refusals, their code, text and empty details; the other covers the scoped
 * clients, which come back as null without an error.
 */
#include "protocol/sync_api.h"

#include <gtest/gtest.h>

#include "protocol/testing/scripted_sync_api.h"

namespace corvessa::protocol {
namespace {

// The qualified calls below reach the interface's own default bodies.
TEST(SyncApiDefaults, RefusalsCarryOnlyCodeAndMessage) {
  testing::ScriptedSyncApi api;
  struct Row {
    SyncApi::Result<void> result;
    ErrorCode code;
    const char* display;
  };
  // Results with different value types cannot share one table, so the value is discarded and only
  // success or the error is kept.
  auto drop_value = [](const auto& result) -> SyncApi::Result<void> {
    if (result) return {};
    return std::unexpected(result.error());
  };
  const Row rows[] = {
      {drop_value(api.SyncApi::list_shared()), ErrorCode::kFeatureDisabled,
       "FeatureDisabled: cartelle condivise non disponibili"},
      {drop_value(api.SyncApi::plesk_backup_folder()), ErrorCode::kFeatureDisabled,
       "FeatureDisabled: cartella Backup Plesk non disponibile"},
      {api.SyncApi::device_wipe_done(WipeDoneReport{}), ErrorCode::kNotFound,
       "NotFound: cancellazione a distanza non disponibile"},
  };
  for (const Row& row : rows) {
    ASSERT_FALSE(row.result) << row.display;
    // The pointer is checked for null before use, since the lines below read the API error through
    // it.
    const ApiError* api_error = row.result.error().api_error();
    ASSERT_NE(api_error, nullptr) << row.display;
    EXPECT_EQ(api_error->code, row.code);
    EXPECT_EQ(api_error->retry_after_s, std::nullopt);
    EXPECT_EQ(api_error->current, std::nullopt);
    EXPECT_EQ(api_error->current_offset, std::nullopt);
    EXPECT_EQ(api_error->min_version, std::nullopt);
    EXPECT_EQ(api_error->moved, std::nullopt);
    EXPECT_EQ(api_error->origin, std::nullopt);
    EXPECT_EQ(to_string(*api_error), row.display);
    EXPECT_EQ(to_string(row.result.error()), std::string("errore del server: ") + row.display);
  }
  // The qualified calls bypass virtual dispatch, so the scripted object must have recorded none of
  // them.
  EXPECT_TRUE(api.calls().empty());
}

TEST(SyncApiDefaults, ScopedClientsAreAbsent) {
  testing::ScriptedSyncApi api;
  auto share = api.SyncApi::shared("42");
  // Success is asserted first, because only then may the result be dereferenced to compare its
  // pointer.
  ASSERT_TRUE(share);
  EXPECT_EQ(*share, nullptr);
  auto backup = api.SyncApi::plesk_backup();
  ASSERT_TRUE(backup);
  EXPECT_EQ(*backup, nullptr);
}

}  // namespace
}  // namespace corvessa::protocol
