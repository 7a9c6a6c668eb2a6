#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/json.h"
#include "base/utf8.h"
#include "platform/fs_error.h"
#include "platform/join_path.h"
#include "service/layout/file_io.h"

// Loading and saving the layout files of an account's state directory.
namespace corvessa::service::layout {

// The layout in the named file. Loading never fails: a missing or unreadable
// file, one that is not UTF-8 or not this record, or one whose folder names
// are not single path components, gives the empty layout, silently.
template <class Layout>
Layout load_layout(const std::string& state_dir, std::string_view name) {
  auto bytes = read_file(platform::join_path(state_dir, name));
  if (!bytes || !*bytes || !base::utf8::is_valid(**bytes)) return Layout{};
  auto layout = base::json::read_text<Layout>(**bytes);
  if (!layout || !layout->names_are_components()) return Layout{};
  return std::move(*layout);
}

// Pretty JSON, written whole through name + ".tmp".
template <class Layout>
std::expected<void, platform::FsError> save_layout(const Layout& layout,
                                                   const std::string& state_dir,
                                                   std::string_view name) {
  return replace_file(state_dir, name, base::json::write_pretty(base::json::to_value(layout)));
}

}  // namespace corvessa::service::layout
