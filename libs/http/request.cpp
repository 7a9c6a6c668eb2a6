#include "http/request.h"

#include "http/url.h"

namespace corvessa::http {

bool same_header_name(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

const std::pair<std::string, std::string>* line_breaking_header(const Headers& headers) {
  for (const auto& header : headers) {
    if (header.second.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return &header;
    }
  }
  return nullptr;
}

const std::string* Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_header_name(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace corvessa::http
