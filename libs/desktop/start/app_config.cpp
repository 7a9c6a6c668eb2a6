/*
 * Hands out the embedded configuration text and digs the updater's public key out of it, one JSON
 * level at a time.
 */
#include "desktop/start/app_config.h"

#include "base/json/parse.h"

namespace corvessa::embedded {
std::string_view app_config();
}

namespace corvessa::desktop::app_config {

std::string_view text() { return embedded::app_config(); }

std::string updater_pubkey(std::string_view config_text) {
  auto config = base::json::parse(config_text);
  if (!config) return {};
  const base::json::Value* plugins = config->find("plugins");
  // A missing level leaves a null pointer that the later steps pass along, so {"plugins":{}} ends
  // in an empty string.
  const base::json::Value* updater = plugins != nullptr ? plugins->find("updater") : nullptr;
  const base::json::Value* key = updater != nullptr ? updater->find("pubkey") : nullptr;
  const std::string* pubkey = key != nullptr ? key->as_string() : nullptr;
  return pubkey != nullptr ? *pubkey : std::string();
}

}  // namespace corvessa::desktop::app_config
