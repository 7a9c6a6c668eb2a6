/*
 * Turns channels into names and back through the shared enum name table, trimming the text before
 * it is looked up.
 */
#include "desktop/update/channel.h"

#include "base/unicode.h"

namespace corvessa::desktop::update {

std::string_view channel_name(Channel channel) { return base::json::enum_name(channel); }

std::optional<Channel> parse_channel(std::string_view text) {
  return base::json::enum_from_name<Channel>(base::unicode::trim(text));
}

}  // namespace corvessa::desktop::update
