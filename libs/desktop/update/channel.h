#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/json/enum.h"

namespace corvessa::desktop::update {

enum class Channel { kStable, kBeta };

// "stable" or "beta".
std::string_view channel_name(Channel channel);

// "stable" or "beta" exactly, white space around it ignored.
std::optional<Channel> parse_channel(std::string_view text);

}  // namespace corvessa::desktop::update

template <>
struct corvessa::base::json::EnumTraits<corvessa::desktop::update::Channel> {
  static constexpr std::array<std::string_view, 2> names{"stable", "beta"};
};
