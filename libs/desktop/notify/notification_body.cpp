/*
 * Repairs, shortens and then escapes a body, in that order, so the limit counts characters as read
 * and no entity is cut in half.
 */
#include "desktop/notify/notification_body.h"

#include "base/utf8.h"

namespace corvessa::desktop::notify {

std::string body_for_server(std::string_view body, bool markup) {
  std::string text = base::utf8::to_valid(body);
  if (base::utf8::scalar_count(text) > kMaxBodyChars) {
    // One place is kept for the ellipsis: 401 characters become 399 plus "…", 400 in all.
    text = std::string(base::utf8::prefix_scalars(text, kMaxBodyChars - 1)) + "…";
  }
  if (!markup) return text;
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace corvessa::desktop::notify
