#pragma once

#include <string>
#include <string_view>

namespace corvessa::platform {

// Appends "/" + `name` to `path`, without doubling a slash that ends it.
inline void append_path(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += name;
}

// `dir` + "/" + `name`, without doubling a slash that ends `dir`.
inline std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  append_path(out, name);
  return out;
}

}  // namespace corvessa::platform
