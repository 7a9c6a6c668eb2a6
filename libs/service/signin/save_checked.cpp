/*
 * Stores credentials and trusts the read-back before the store's own failure flag.
 */
#include "service/signin/save_checked.h"

#include <optional>

#include "service/log/logfile.h"

namespace corvessa::service::signin {

std::expected<void, ServiceError> save_checked(protocol::TokenStore& store,
                                               const protocol::StoredCredentials& credentials) {
  // The store reports its own failures through `last_save_failed`.
  store.save(credentials);
  const std::optional<protocol::StoredCredentials> loaded = store.load();
  // Comparing the refresh token also catches older credentials still in the store after a save
  // that did not take.
  if (!loaded || loaded->refresh_token != credentials.refresh_token) {
    logfile::write(logfile::kError, "credenziali non conservate nemmeno in memoria");
    return std::unexpected(ServiceError(ServiceError::Kind::kKeychain));
  }
  // Reached once the read-back matched, so a failed save is no error here.
  if (store.last_save_failed()) {
    logfile::warn("portachiavi: accesso non salvato, valido fino alla chiusura dell'app (D130)");
  }
  return {};
}

}  // namespace corvessa::service::signin
