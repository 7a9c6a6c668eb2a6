#pragma once

#include <string>
#include <string_view>

namespace corvessa::engine::plan {

// Two lower-case hex digits per byte: "a/" gives "612f". Builds the
// temporary move names and the download names.
std::string hex_id(std::string_view text);

}  // namespace corvessa::engine::plan
