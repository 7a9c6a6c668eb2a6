#pragma once

#include <string>
#include <string_view>

namespace corvessa::platform {

// `dir` + "/" + `name`, without doubling a slash that ends `dir`.
inline std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

}  // namespace corvessa::platform
