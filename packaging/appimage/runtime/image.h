#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "squashfs.h"

namespace corvessa::appimage {

// The SquashFS image appended to this program's file.
struct Image {
  std::string file;
  std::uint64_t offset = 0;
};

// Finds the image in `file` and checks that it is whole: its header is
// there and the file holds all the bytes the header counts. The error is a
// sentence for the user.
std::expected<Image, std::string> find_image(const std::string& file);

// The image opened for reading; null when the library refuses it.
sqfs_ll* open_image(const Image& image);

}  // namespace corvessa::appimage
