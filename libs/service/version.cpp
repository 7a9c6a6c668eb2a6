/*
 * Orders versions by splitting each into numbers and a suffix flag, padding both lists to one
 * length and deciding on the first difference. The flag counts only when the numbers are equal.
 */
#include "service/version.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "base/unicode.h"

namespace corvessa::service {
namespace {

struct Version {
  std::vector<std::uint64_t> pieces;
  bool suffixed = false;
};

std::uint64_t piece_value(std::string_view piece) {
  piece = base::unicode::trim(piece);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // `from_chars` stops at the first non-digit, so `end` must reach the end of the piece: "3a"
  // gives 0, not 3. Overflow is an error and gives 0 too.
  if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

Version parse(std::string_view text) {
  Version version;
  const std::size_t cut = text.find_first_of("-+");
  version.suffixed = cut != std::string_view::npos;
  text = text.substr(0, cut);
  while (true) {
    const std::size_t dot = text.find('.');
    version.pieces.push_back(piece_value(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return version;
}

}  // namespace

bool version_at_least(std::string_view a, std::string_view b) {
  Version va = parse(a);
  Version vb = parse(b);
  const std::size_t n = std::max({std::size_t{3}, va.pieces.size(), vb.pieces.size()});
  va.pieces.resize(n, 0);
  vb.pieces.resize(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (va.pieces[i] != vb.pieces[i]) return va.pieces[i] > vb.pieces[i];
  }
  return !(va.suffixed && !vb.suffixed);
}

}  // namespace corvessa::service
