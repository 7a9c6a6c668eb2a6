#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvessa::service::wipe {

// Removes everything in `folder` but the entries named in `keep`; failures
// are ignored.
void clear_dir(const std::string& folder, const std::vector<std::string_view>& keep);

}  // namespace corvessa::service::wipe
