#pragma once

#include <filesystem>
#include <string_view>
#include <variant>

namespace corvessa::desktop::commands::folders {

// Show the item selected in its folder.
struct RevealItem {
  std::filesystem::path item;
  friend bool operator==(const RevealItem&, const RevealItem&) = default;
};
// Open a folder.
struct OpenFolder {
  std::filesystem::path folder;
  friend bool operator==(const OpenFolder&, const OpenFolder&) = default;
};
// Show nothing.
struct Refused {
  friend bool operator==(const Refused&, const Refused&) = default;
};

using RevealTarget = std::variant<Refused, RevealItem, OpenFolder>;

// What showing `relative` of the synchronised folder `root` opens. Only plain
// names are followed (no "..", no leading ".", nothing absolute), and nothing
// whose real location, symbolic links resolved, lies outside `root` is ever
// opened. An item that is gone opens the nearest folder above it that is
// still there, at last `root` itself.
RevealTarget reveal_target(const std::filesystem::path& root, std::string_view relative);

}  // namespace corvessa::desktop::commands::folders
