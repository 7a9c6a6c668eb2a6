#pragma once

#include <expected>
#include <string>

#include "image.h"

namespace corvessa::appimage {

// Writes every file of the image below `folder`, which must exist, with its
// mode and its symbolic links as they are. The error names what failed.
std::expected<void, std::string> extract(const Image& image, const std::string& folder);

}  // namespace corvessa::appimage
