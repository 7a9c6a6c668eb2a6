/*
 * Turns what a server sent along with a refusal into text fit to show. The origin setters store
 * their input, copied or filtered, through one helper that creates the origin on first use. The
 * three readers, server_message, legal_url and display_url, leave the stored fields as they are
 * and work out their result on each call. Where filtering leaves nothing, the result is absent,
 * not an empty string.
 */
#include "protocol/api_error.h"

#include <cstddef>

#include "base/unicode.h"
#include "base/utf8.h"
#include "protocol/https_check.h"
#include "protocol/url.h"

namespace corvessa::protocol {
namespace {

// Runs even when a setter is given an absent value, so set_reason(nullopt) on a fresh error leaves
// an origin with all its fields absent.
ErrorOrigin& origin_of(ApiError& error) {
  if (!error.origin) error.origin.emplace();
  return *error.origin;
}

// Copies the characters, so the error never points into the caller's buffer. Empty text stays
// present and empty here, unlike in the filtered fields.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Keeps the visible ASCII characters U+0021..U+007E, at most `limit` of them.
std::optional<std::string> visible_ascii(std::optional<std::string_view> text, std::size_t limit) {
  if (!text) return std::nullopt;
  std::string kept;
  std::size_t pos = 0;
  // The limit counts kept characters, not those read: 200 blanks followed by 64 letters still give
  // all 64 letters.
  while (pos < text->size() && kept.size() < limit) {
    const char32_t c = base::utf8::decode_next(*text, pos);
    if (c >= 0x21 && c <= 0x7E) kept += static_cast<char>(c);
  }
  return non_empty(std::move(kept));
}

std::optional<std::string> family_text(std::optional<std::string_view> text) {
  constexpr std::size_t kLimit = 40;
  if (!text) return std::nullopt;
  std::string kept;
  std::size_t count = 0;
  std::size_t pos = 0;
  // Counts code points, not bytes, so a two-byte letter uses up one of the 40.
  while (pos < text->size() && count < kLimit) {
    const char32_t c = base::utf8::decode_next(*text, pos);
    if (base::unicode::is_control(c) || c == U'"' || c == U'<' || c == U'>' || c == U'\u00AB' ||
        c == U'\u00BB') {
      continue;
    }
    base::utf8::append(kept, c);
    ++count;
  }
  // Blanks inside the cut have already used up room: five leading blanks and 60 letters leave 35
  // letters.
  return non_empty(std::string(base::unicode::trim(kept)));
}

bool is_status_line(std::string_view text) {
  constexpr std::string_view kPrefix = "HTTP ";
  if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) return false;
  for (char c : text.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ArchiveMoved::display_url() const {
  std::string_view text = base::unicode::trim(new_base_url);
  while (text.ends_with('/')) text.remove_suffix(1);
  // The length is measured after the slashes are gone, so 256 bytes ending in one slash still
  // pass.
  if (text.empty() || !detail::is_plain_https(text, 255, "/")) return std::nullopt;
  return std::string(text);
}

void ApiError::set_url(std::optional<std::string_view> url) { origin_of(*this).url = owned(url); }

void ApiError::set_http_status(std::uint16_t status) { origin_of(*this).http_status = status; }

void ApiError::set_raw_code(std::optional<std::string_view> raw_code) {
  origin_of(*this).raw_code = owned(raw_code);
}

void ApiError::set_reason(std::optional<std::string_view> reason) {
  origin_of(*this).reason = visible_ascii(reason, 64);
}

void ApiError::set_family(std::optional<std::string_view> family) {
  origin_of(*this).family = family_text(family);
}

void ApiError::set_blocked_by(std::optional<std::string_view> blocked_by) {
  origin_of(*this).blocked_by = visible_ascii(blocked_by, 100);
}

std::optional<std::string> ApiError::server_message() const {
  constexpr std::size_t kLimit = 300;
  // Control characters count as blanks; every run of blanks becomes one space.
  std::string text;
  // A blank is only remembered until the next visible character, so trailing blanks are never
  // written.
  bool gap = false;
  std::size_t pos = 0;
  while (pos < message.size()) {
    const char32_t c = base::utf8::decode_next(message, pos);
    if (base::unicode::is_control(c) || base::unicode::is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !text.empty()) text += ' ';
    gap = false;
    base::utf8::append(text, c);
  }
  // Judges the collapsed but uncut text. A cut could remove the words that tell a long message
  // from a bare status line.
  if (text.empty() || is_status_line(text) || text.starts_with('<')) return std::nullopt;
  if (base::utf8::scalar_count(text) <= kLimit) return text;
  std::string cut(base::utf8::prefix_scalars(text, kLimit));
  cut += "\u2026";
  return cut;
}

std::optional<std::string> ApiError::legal_url() const {
  if (!origin || !origin->url) return std::nullopt;
  return safe_https_url(*origin->url);
}

std::string to_string(const ApiError& error) {
  return display_name(error.code) + ": " + error.message;
}

}  // namespace corvessa::protocol
