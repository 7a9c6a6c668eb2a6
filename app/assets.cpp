#include "app/assets.h"

#include <array>

namespace corvessa::embedded {
std::string_view web_index_html();
std::string_view web_placeholder_js();
std::string_view web_placeholder_css();
std::string_view web_bridge_js();
}  // namespace corvessa::embedded

namespace corvessa::app {
namespace {

struct Entry {
  std::string_view path;
  std::string_view mime_type;
  std::string_view (*bytes)();
};

constexpr std::array kBundle{
    Entry{"/index.html", "text/html", embedded::web_index_html},
    Entry{"/placeholder.js", "text/javascript", embedded::web_placeholder_js},
    Entry{"/placeholder.css", "text/css", embedded::web_placeholder_css},
};

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const Entry& entry : kBundle) {
    if (entry.path == path) return Asset{entry.mime_type, entry.bytes()};
  }
  return std::nullopt;
}

std::string_view bridge_script() { return embedded::web_bridge_js(); }

}  // namespace corvessa::app
