#pragma once

#include <string_view>

namespace corvessa::service {

// Whether version `a` is at least `b`: dotted decimal numbers compared piece
// by piece (missing pieces and pieces that are no number count as 0); a
// suffix after "-" or "+" makes a version older than the same one without,
// and two suffixed versions compare equal whatever their suffixes.
bool version_at_least(std::string_view a, std::string_view b);

}  // namespace corvessa::service
