/*
 * Stores, reads and deletes secrets in the desktop keyring with libsecret's blocking calls. All
 * three operations name an item by the same schema and the same three attributes, so that get()
 * and remove() find what set() wrote. A GLib error becomes the text of the `std::unexpected`,
 * while a missing item is no failure.
 */
#include "service/signin/system_keychain.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

namespace corvessa::service::signin {
namespace {

// The flag keeps the schema name out of lookups, which then go by the attributes alone. The entry
// with the null name ends the attribute list.
const SecretSchema& schema() {
  static const SecretSchema kSchema = {
      "it.corvessa.desktop.Credentials",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return kSchema;
}

constexpr const char* kTarget = "default";

// Takes ownership of `error`, which must not be null; the message is copied before the free that
// would invalidate it.
std::string take_message(GError* error) {
  std::string text = error->message != nullptr ? error->message : "errore del portachiavi";
  g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SystemKeychain::get(
    const std::string& service, const std::string& account) {
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(&schema(), nullptr, &error, "service", service.c_str(),
                                  "username", account.c_str(), "target", kTarget, nullptr);
  // Checked before the null test below, because a null `secret` comes back both from a failed
  // lookup and for an absent item.
  if (error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return std::unexpected(take_message(error));
  }
  if (secret == nullptr) return std::nullopt;
  // Copied first, as secret_password_free() wipes the buffer.
  std::string text = secret;
  secret_password_free(secret);
  return text;
}

std::expected<void, std::string> SystemKeychain::set(const std::string& service,
                                                     const std::string& account,
                                                     const std::string& secret) {
  // The label names the entry for the keyring's own window; never the secret.
  const std::string label = fmt::format("Corvessa: {}", account);
  GError* error = nullptr;
  // An item with the same attributes is updated, so set() also serves to replace. The attribute
  // pairs are variadic and must end with nullptr.
  secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                             nullptr, &error, "service", service.c_str(), "username",
                             account.c_str(), "target", kTarget, nullptr);
  if (error != nullptr) return std::unexpected(take_message(error));
  return {};
}

std::expected<void, std::string> SystemKeychain::remove(const std::string& service,
                                                        const std::string& account) {
  GError* error = nullptr;
  // False without an error means there was nothing to remove.
  secret_password_clear_sync(&schema(), nullptr, &error, "service", service.c_str(), "username",
                             account.c_str(), "target", kTarget, nullptr);
  if (error != nullptr) return std::unexpected(take_message(error));
  return {};
}

}  // namespace corvessa::service::signin
