#pragma once

#include <memory>

#include "desktop/app.h"
#include "desktop/settings/settings.h"
#include "http/proxy.h"

// The proxy the settings choose, handed to the HTTP layer without letting a
// keyring that does not answer hold the caller.
namespace corvessa::desktop::bridge {

// `settings`' proxy; the manual proxy's password is waited for at most the
// keyring's bound, and without an answer the proxy goes without it.
http::ProxyMode bounded_proxy(const settings::Settings& settings, const App& app);

// The HTTP clients built from now on use the settings' proxy, and then,
// with `restart`, a service start for the account. Returns at once: a proxy
// whose password is in the keyring is set on a thread of its own.
void apply_proxy(const std::shared_ptr<App>& app, bool restart);

}  // namespace corvessa::desktop::bridge
