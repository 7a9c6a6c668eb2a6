#pragma once

#include <expected>
#include <string_view>

#include "desktop/app.h"
#include "service/service_error.h"

namespace corvessa::desktop::commands {

// Asks the user where to save `contents`, proposing `default_name`, and
// writes them there through a temporary file renamed into place, so that a
// failed write never leaves half a file. True when written; false when the
// user cancelled or chose a place that is no local file; "local_folder" when
// the place cannot be written or is a link or a folder. Blocks until the
// user answers.
std::expected<bool, service::ServiceError> save_as(App& app, std::string_view default_name,
                                                   std::string_view contents);

}  // namespace corvessa::desktop::commands
