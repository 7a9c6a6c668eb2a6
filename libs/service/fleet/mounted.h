#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/layout/marker.h"

namespace corvessa::service::fleet {

// Whether the root is this account's synchronised folder, as its owner
// marker says. An unmounted disk leaves an empty mount point without it.
bool root_is_ours(const std::string& root, const layout::RootMarker& marker);

// Whether a folder missing inside the special folder `folder` may be taken
// for one the user deleted: the root is ours and the special folder is there
// with its marker `marker_name`. Anything else may be a disk not mounted.
bool special_folder_present(const std::string& root, const layout::RootMarker& marker,
                            const std::optional<std::string>& folder, std::string_view marker_name);

}  // namespace corvessa::service::fleet
