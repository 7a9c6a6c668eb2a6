#pragma once

#include <string_view>

namespace corvessa::engine::protection {

// Wildcard match of one exclusion-pattern segment against one name, character
// by character (Unicode scalar values): "*" stands for any run of characters,
// also none, "?" for exactly one; every other character matches only itself.
// There are no escapes or classes, and letter case is compared exactly: callers
// fold both sides first. Time is at most proportional to the product of the two
// lengths, whatever the pattern.
bool glob(std::string_view pattern, std::string_view name);

}  // namespace corvessa::engine::protection
