#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "protocol/account.h"

namespace corvessa::service {

// Something waiting for the user on one page of the archive's web site.
struct WebTodoItem {
  protocol::WebLinkKind kind = protocol::WebLinkKind::kSharedByMe;
  std::uint64_t count = 0;
  std::string url;

  static constexpr std::string_view kName = "WebTodoItem";
  static constexpr auto kFields =
      base::json::fields(base::json::required(&WebTodoItem::kind, "kind"),
                         base::json::required(&WebTodoItem::count, "count"),
                         base::json::required(&WebTodoItem::url, "url"));

  friend bool operator==(const WebTodoItem&, const WebTodoItem&) = default;
};

// WebTodoItem { kind: Trash, count: 3, url: "https://..." }
std::string debug_text(const WebTodoItem& item);

}  // namespace corvessa::service
