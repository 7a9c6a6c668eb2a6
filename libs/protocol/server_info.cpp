#include "protocol/server_info.h"

#include <algorithm>

#include "base/json/read.h"
#include "protocol/url.h"

namespace corvessa::protocol {

using base::json::Error;
using base::json::RecordReader;
using base::json::Value;

namespace {

// Absent and null are both absent, and the array form may end before the field.
template <class T>
std::optional<T> trailing(RecordReader& r, std::string_view key) {
  return r.or_default<std::optional<T>>(key, std::nullopt);
}

}  // namespace

std::expected<ServerInfo, Error> ServerInfo::from_json(const Value& v) {
  RecordReader r(v, "ServerInfo", kKeys);
  ServerInfo s{
      .api_version = r.required<std::string>("api_version"),
      .server_version = r.required<std::string>("server_version"),
      .min_client_version = r.required<std::string>("min_client_version"),
      .features = r.required<std::vector<std::string>>("features"),
      .auth_methods = r.required<std::vector<AuthMethodInfo>>("auth_methods"),
      .password_reset_url = r.optional<std::string>("password_reset_url"),
      .upload = r.required<UploadLimits>("upload"),
      .longpoll_max_wait_s = r.required<std::uint32_t>("longpoll_max_wait_s"),
      .tenant_name = r.optional<std::string>("tenant_name"),
      .max_parallel_transfers = trailing<std::uint32_t>(r, "max_parallel_transfers"),
      .trash = trailing<TrashLimits>(r, "trash"),
      .account_settings_url = trailing<std::string>(r, "account_settings_url"),
      .limits = trailing<ServerLimits>(r, "limits"),
      .delete_info = trailing<DeleteInfo>(r, "delete"),
      .legal_pages = trailing<bool>(r, "legal_pages"),
      .legal_urls = trailing<LegalUrls>(r, "legal_urls"),
      .shared = trailing<SharedInfo>(r, "shared"),
      .device_wipe = trailing<bool>(r, "device_wipe"),
      .browser_login = trailing<bool>(r, "browser_login"),
      .ransomware_list = trailing<bool>(r, "ransomware_list"),
      .security_pause = trailing<bool>(r, "security_pause"),
  };
  return r.finish(std::move(s));
}

bool ServerInfo::has_feature(std::string_view name) const {
  return std::ranges::find(features, name) != features.end();
}

const TrashLimits* ServerInfo::trash_limits() const {
  if (!trash || !has_feature("trash")) return nullptr;
  return &*trash;
}

std::optional<LegalUrls> ServerInfo::legal_page_urls() const {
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
  if (!limits || limits->max_folder_depth.value_or(0) == 0) return std::nullopt;
  return limits->max_folder_depth;
}

bool ServerInfo::device_wipe_enabled() const {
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
