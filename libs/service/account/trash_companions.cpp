/*
 * Finds the trash items that went together with a deleted folder. companions picks, from the
 * listed items, those that lay under the folder's path, have the same origin and were deleted
 * shortly before it, and returns their ids with shallower paths first. The times are compared as
 * seconds since 1970, which the date functions compute from the text.
 */
#include "service/account/trash_companions.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace corvessa::service::account::trash {
namespace {

using protocol::DeletedFrom;
using protocol::TrashItem;

constexpr std::int64_t kWindowSecs = 60;

// A signed decimal field: one "+" or "-" may lead.
std::optional<std::int64_t> number(std::string_view text) {
  // from_chars takes a leading "-" but no "+", so a plus is dropped first. In "+-5" it stays, and
  // the parse fails.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, so a leap day falls at the end of its year. For 2000-03-01 the
  // era is 5 and the day of the era 0: 5 * 146097 - 719468 = 11017.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

bool deleted_from_a_device(const TrashItem& item) {
  return item.deleted_from == DeletedFrom::kThisDevice ||
         item.deleted_from == DeletedFrom::kOtherDevice;
}

// Fractions of a second are dropped and the zone is required. "1970-01-01T01:00:30.9+01:00" gives
// 3630 - 3600 = 30.
std::optional<std::int64_t> rfc3339_secs(std::string_view text) {
  if (text.size() < 20 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const auto year = number(text.substr(0, 4));
  const auto month = number(text.substr(5, 2));
  const auto day = number(text.substr(8, 2));
  const auto hour = number(text.substr(11, 2));
  const auto minute = number(text.substr(14, 2));
  const auto second = number(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::string_view rest = text.substr(19);
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  std::int64_t offset = 0;
  if (rest != "Z" && rest != "z") {
    if ((rest[0] != '+' && rest[0] != '-') || rest.size() < 6) return std::nullopt;
    const auto hours = number(rest.substr(1, 2));
    const auto minutes = number(rest.substr(4, 2));
    if (!hours || !minutes) return std::nullopt;
    offset = (*hours * 3600 + *minutes * 60) * (rest[0] == '-' ? -1 : 1);
  }
  const std::int64_t days = days_from_civil(*year, *month, *day);
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

std::vector<protocol::NodeId> companions(const TrashItem& folder,
                                         std::span<const TrashItem> listed) {
  if (folder.kind != protocol::NodeKind::kFolder || !deleted_from_a_device(folder)) return {};
  const auto folder_time = rfc3339_secs(folder.deleted_at);
  if (!folder_time) return {};
  std::string_view base = folder.original_path;
  while (base.ends_with('/')) base.remove_suffix(1);
  // The closing slash keeps neighbours out: "/foto/" matches "/foto/a" but not "/foto2/a".
  const std::string prefix = std::string(base) + "/";

  std::vector<const TrashItem*> found;
  for (const TrashItem& item : listed) {
    if (item.id == folder.id || !item.original_path.starts_with(prefix) ||
        item.deleted_from != folder.deleted_from) {
      continue;
    }
    const auto time = rfc3339_secs(item.deleted_at);
    // For a folder deleted at second 100, items from 40 to 100 count, while 39 and 101 do not. An
    // unreadable time leaves the item out.
    if (!time || *folder_time - *time < 0 || *folder_time - *time > kWindowSecs) continue;
    found.push_back(&item);
  }
  const auto depth = [](const TrashItem* item) {
    return std::count(item->original_path.begin(), item->original_path.end(), '/');
  };
  // "/a/b" with two slashes comes before "/a/b/c" with three; items of equal depth keep their
  // listed order.
  std::stable_sort(found.begin(), found.end(),
                   [&](const TrashItem* a, const TrashItem* b) { return depth(a) < depth(b); });
  std::vector<protocol::NodeId> ids;
  ids.reserve(found.size());
  for (const TrashItem* item : found) ids.push_back(item->id);
  return ids;
}

}  // namespace corvessa::service::account::trash
