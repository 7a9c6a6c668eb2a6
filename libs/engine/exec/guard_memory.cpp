/*
 * Tallies the guard's signs by kind, loads them from the database without stale entries, and
 * converts a pause to text and back. The pause text holds four tab-separated counts on its first
 * line and one escaped path on each later line. Escaping on the way out lets the parser split on
 * raw line feeds before it unescapes.
 */
#include "engine/exec/guard_memory.h"

#include <array>
#include <charconv>
#include <optional>

#include "engine/db/meta.h"

namespace corvessa::engine::exec {
namespace {

// Reads 0 unless the whole text is a number that fits 64 bits: "+12" gives 12, but "12x" and ""
// give 0.
std::uint64_t parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

GuardCounts count_signs(const SeenMap& seen) {
  GuardCounts counts;
  for (const auto& [key, sign] : seen) {
    switch (sign.kind) {
      case 'M':
        ++counts.modified;
        break;
      case 'S':
        ++counts.suspicious;
        break;
      case 'R':
        ++counts.ransomware;
        break;
      case 'C':
        ++counts.encrypted;
        break;
      // A kind without a counter adds nothing, such as the 'A' that resolve_upload_guard writes.
      default:
        break;
    }
  }
  return counts;
}

std::expected<LoadedSeen, db::DbError> load_guard_seen(db::Db& db, std::uint64_t now) {
  auto text = db.meta_get(db::kMetaGuardSeen);
  if (!text) return std::unexpected(std::move(text.error()));
  LoadedSeen loaded;
  if (!*text) return loaded;
  loaded.seen = guard_seen_parse(**text);
  loaded.dropped = std::erase_if(loaded.seen, [now](const auto& entry) {
                     const std::uint64_t at = entry.second.at_ms;
                     // The future check comes first because the unsigned subtraction would wrap.
                     // With `now` at 400000, an entry at 100000 stays and one at 99999 goes.
                     return at > now || now - at > kGuardWindowMs;
                   }) > 0;
  return loaded;
}

std::string guard_paused_text(const GuardCounts& counts, const std::vector<std::string>& paths) {
  std::string text = std::to_string(counts.modified) + '\t' + std::to_string(counts.suspicious) +
                     '\t' + std::to_string(counts.ransomware) + '\t' +
                     std::to_string(counts.encrypted);
  for (const std::string& path : paths) {
    text += '\n';
    text += guard_escape(path);
  }
  return text;
}

GuardPause guard_paused_parse(std::string_view text) {
  GuardPause pause;
  const auto end = text.find('\n');
  std::string_view first = text.substr(0, end);
  if (end != std::string_view::npos && first.ends_with('\r')) first.remove_suffix(1);
  std::array<std::uint64_t, 4> fields{};
  for (std::uint64_t& field : fields) {
    const auto tab = first.find('\t');
    field = parse_count(first.substr(0, tab));
    // Fields not reached stay 0: "3" followed by a tab and "1" gives 3, 1, 0, 0.
    if (tab == std::string_view::npos) break;
    first.remove_prefix(tab + 1);
  }
  pause.counts = {fields[0], fields[1], fields[2], fields[3]};
  if (end == std::string_view::npos) return pause;
  text.remove_prefix(end + 1);
  // Each line feed opens one path, so a text that ends in a line feed yields a last, empty path.
  while (true) {
    const auto next = text.find('\n');
    pause.paths.push_back(guard_unescape(text.substr(0, next)));
    if (next == std::string_view::npos) break;
    text.remove_prefix(next + 1);
  }
  return pause;
}

}  // namespace corvessa::engine::exec
