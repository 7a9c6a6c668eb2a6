#pragma once

#include <string>
#include <string_view>

#include "desktop/links/web_address.h"

namespace corvessa::desktop::links {

// What a site link opens on the archive's site, whatever the host: the path
// with its query and fragment.
std::string site_target(const WebAddress& address);

// What the log shows of a target: its first path segment with the leading
// slash ("/drive" for "/drive/folders/x?y"); never the query.
std::string_view site_label(std::string_view target);

}  // namespace corvessa::desktop::links
