#include "http/request.h"

#include "http/url.h"

namespace corvessa::http {

bool same_header_name(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

const std::string* Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_header_name(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace corvessa::http
