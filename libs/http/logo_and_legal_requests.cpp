// The organisation logo and the legal-terms status of the signed-in account.
#include "base/json/parse.h"
#include "base/unicode.h"
#include "http/answers.h"
#include "http/compat_repair.h"
#include "http/http_sync.h"
#include "http/transport.h"

namespace corvessa::http {

protocol::SyncApi::Result<LogoAnswer> HttpSync::account_logo(std::optional<std::string_view> etag,
                                                             bool dark) {
  QueryParams query;
  if (dark) query.emplace_back("variant", "dark");
  Headers headers;
  if (etag) headers.emplace_back("If-None-Match", '"' + std::string(*etag) + '"');
  RequestKind kind = RequestKind::get();
  // One byte more than allowed tells an oversized logo from one that fits.
  kind.max_body = kLogoLimit + 1;
  auto response = send(kind, {"account", "logo"}, query, headers);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status == 304) return LogoNotModified{};
  if (response->status == 404) return LogoMissing{};
  if (!is_success(response->status)) return std::unexpected(api_error(*response));

  if (response->body_overflow || response->body.size() > kLogoLimit) {
    return std::unexpected(protocol::ClientError::protocol("logo oltre la dimensione massima"));
  }
  if (response->body_error) {
    return std::unexpected(protocol::ClientError::network(*response->body_error));
  }
  LogoImage image{.bytes = std::move(response->body)};
  if (const auto type = visible_header(*response, "Content-Type")) {
    image.content_type = std::string(base::unicode::trim(*type));
  }
  if (const auto tag = visible_header(*response, "ETag")) {
    image.etag = compat::etag_revision(base::unicode::trim(*tag));
  }
  return image;
}

std::optional<bool> HttpSync::legal_status() {
  const auto token = session_->cached_access();
  if (!token) return std::nullopt;
  HttpAuth& auth = session_->auth();
  auto url = endpoint(auth.api_base(), {"legal", "status"});
  if (!url) return std::nullopt;
  Request request{.url = std::move(*url),
                  .headers = {{"Authorization", "Bearer " + token->expose()},
                              {"Accept", "application/json"},
                              {"X-Client-Version", auth.options().client_version}}};
  auth.pace();
  if (session_->closed()) return std::nullopt;
  auto [agent, generation] = auth.routing().current();
  auto response = agent->send(std::move(request));
  if (!response) {
    auth.routing().report_failure(generation, response.error());
    return std::nullopt;
  }
  if (response->status != 200 || response->body_error) return std::nullopt;
  const auto body = base::json::parse(response->body);
  if (!body) return std::nullopt;
  const base::json::Value* legal = body->find("legal");
  if (legal == nullptr) return std::nullopt;
  if (legal->is_null()) return false;
  const base::json::Value* required = legal->find("required");
  const bool* is_required = required != nullptr ? required->as_bool() : nullptr;
  if (is_required == nullptr) return std::nullopt;
  const base::json::Value* enforced = legal->find("enforced");
  const bool* is_enforced = enforced != nullptr ? enforced->as_bool() : nullptr;
  return *is_required && (is_enforced == nullptr || *is_enforced);
}

}  // namespace corvessa::http
