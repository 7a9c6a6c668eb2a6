#include "desktop/links/site_target.h"

#include <algorithm>

namespace corvessa::desktop::links {

std::string site_target(const WebAddress& address) {
  std::string target = address.path;
  if (address.query) target += "?" + *address.query;
  if (address.fragment) target += "#" + *address.fragment;
  return target;
}

std::string_view site_label(std::string_view target) {
  std::string_view label = target.substr(0, std::min(target.find_first_of("?#"), target.size()));
  if (label.size() > 1) label = label.substr(0, std::min(label.find('/', 1), label.size()));
  return label;
}

}  // namespace corvessa::desktop::links
