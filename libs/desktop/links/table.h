#pragma once

#include <map>
#include <string>

#include "base/json/value.h"
#include "desktop/app.h"

namespace corvessa::desktop::links {

// The named links the pages show, by kind in byte order.
struct Links {
  std::map<std::string, std::string> urls;

  // One member per kind, in that order, valued with the address.
  base::json::Value to_json() const;

  friend bool operator==(const Links&, const Links&) = default;
};

// The built-in links, each replaced by the settings' override of the same
// kind when that passes the link policy; other overrides are ignored.
Links links(App& app);

}  // namespace corvessa::desktop::links
