#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "desktop/settings/settings.h"
#include "desktop/text/lang.h"
#include "protocol/session.h"
#include "protocol/token_store.h"
#include "service/layout/workspace_names.h"
#include "service/service_config.h"

// What a service start is made of: the configuration from the settings, the
// text catalogue and this computer, and the keyring entry of the account.
namespace corvessa::desktop::bridge {

// The host name, ill-formed UTF-8 replaced.
std::string device_name();

// The device identifier (created on first use), the host name, the system's
// version and the client's.
protocol::DeviceInfo device_info(App& app);

// The account's credentials in the keyring: the entry "<server_url> <email>"
// under the application identifier.
std::shared_ptr<protocol::TokenStore> token_store(App& app, std::string_view server_url,
                                                  std::string_view email);

// The client's own folders named in `lang`; a catalogue text that is blank,
// or a share-folder pattern without "{name}", gives the built-in name.
service::layout::WorkspaceNames workspace_names(ui_text::Lang lang);

// The deletion protection and exclusions the settings hold, defaults for the
// missing ones.
service::ProtectionSettings protection(const settings::Settings& s);

// The configuration of a service for `account`, with its data in `data_dir`.
service::ServiceConfig service_config(App& app, const settings::Account& account,
                                      const std::string& data_dir);

}  // namespace corvessa::desktop::bridge
