#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"

// Pages of the user's archive site, opened signed in through the web
// hand-off where the server allows it.
namespace corvessa::desktop::links {

inline constexpr std::chrono::seconds kHandoffWait{3};

// Opens a page of the archive's site in the background and answers at once;
// false only when `url` does not parse. A page clicked again while it is
// being opened, or within a few seconds after, is not opened twice.
bool open_on_site(const std::shared_ptr<App>& app, std::string_view url);

// `path` (beginning with "/") below the settings' server address, opened as
// a site link; false without a server address or when the link policy
// refuses the result.
bool open_server_page(const std::shared_ptr<App>& app, std::string_view path);

// "{line} ({n} s fa)" for the last site link opened; none before the first.
std::optional<std::string> last_site_link();

}  // namespace corvessa::desktop::links
