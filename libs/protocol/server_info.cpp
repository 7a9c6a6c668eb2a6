/*
 * Works out what a server offers from the fields of a ServerInfo. Four capabilities are on when
 * their switch is true or their name is in features, the trash section needs both the section and
 * the feature, and trash_operation_ids goes by features alone. The accessors are const and work
 * from the record at each call.
 */
#include "protocol/server_info.h"

#include <algorithm>

#include "protocol/url.h"

namespace corvessa::protocol {

bool ServerInfo::has_feature(std::string_view name) const {
  return std::ranges::find(features, name) != features.end();
}

const TrashLimits* ServerInfo::trash_limits() const {
  if (!trash || !has_feature("trash")) return nullptr;
  return &*trash;
}

std::optional<LegalUrls> ServerInfo::legal_page_urls() const {
  // An absent legal_pages does not equal true, so it is treated like false.
  if (legal_pages != true || !legal_urls) return std::nullopt;
  auto terms = safe_https_url(legal_urls->terms);
  if (!terms) return std::nullopt;
  auto privacy = safe_https_url(legal_urls->privacy);
  if (!privacy) return std::nullopt;
  auto cookies = safe_https_url(legal_urls->cookies);
  if (!cookies) return std::nullopt;
  auto acceptable_use = safe_https_url(legal_urls->acceptable_use);
  if (!acceptable_use) return std::nullopt;
  return LegalUrls{
      .terms = std::move(*terms),
      .privacy = std::move(*privacy),
      .cookies = std::move(*cookies),
      .acceptable_use = std::move(*acceptable_use),
      .acceptance = legal_urls->acceptance ? safe_https_url(*legal_urls->acceptance) : std::nullopt,
  };
}

std::optional<std::uint32_t> ServerInfo::max_folder_depth() const {
  // value_or(0) folds a missing depth into the case of a stated 0.
  if (!limits || limits->max_folder_depth.value_or(0) == 0) return std::nullopt;
  return limits->max_folder_depth;
}

bool ServerInfo::device_wipe_enabled() const {
  // An absent or false switch falls through to the feature list, so false does not veto a listed
  // feature.
  return device_wipe == true || has_feature("device_wipe");
}

bool ServerInfo::trash_operation_ids() const { return has_feature("trash_operation_id"); }

bool ServerInfo::browser_login_enabled() const {
  return browser_login == true || has_feature("browser_login");
}

bool ServerInfo::security_pause_enabled() const {
  return security_pause == true || has_feature("security_pause");
}

bool ServerInfo::ransomware_list_enabled() const {
  return ransomware_list == true || has_feature("ransomware_list");
}

}  // namespace corvessa::protocol
