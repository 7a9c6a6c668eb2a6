/*
 * Default bodies for the optional operations of SyncApi, used by implementations that do not
 * override them. Operations that would answer data or confirm a wipe fail with an API error built
 * by refusal; those that open a scoped client succeed with a null pointer.
 */
#include "protocol/sync_api.h"

#include <utility>

namespace corvessa::protocol {

namespace {

std::unexpected<ClientError> refusal(ErrorCode code, std::string message) {
  return std::unexpected(ClientError::api(ApiError{.code = code, .message = std::move(message)}));
}

}  // namespace

SyncApi::Result<SharedList> SyncApi::list_shared() {
  return refusal(ErrorCode::kFeatureDisabled, "cartelle condivise non disponibili");
}

SyncApi::Result<std::unique_ptr<SyncApi>> SyncApi::shared(std::string_view /*share_id*/) {
  // This is a success holding null, so a caller has to check both the result and the pointer.
  return nullptr;
}

SyncApi::Result<std::optional<PleskBackupFolder>> SyncApi::plesk_backup_folder() {
  return refusal(ErrorCode::kFeatureDisabled, "cartella Backup Plesk non disponibile");
}

SyncApi::Result<std::unique_ptr<SyncApi>> SyncApi::plesk_backup() { return nullptr; }

SyncApi::Result<void> SyncApi::device_wipe_done(const WipeDoneReport& /*report*/) {
  return refusal(ErrorCode::kNotFound, "cancellazione a distanza non disponibile");
}

}  // namespace corvessa::protocol
