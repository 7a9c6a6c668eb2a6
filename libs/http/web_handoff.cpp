// The one-time address that signs the browser in to a page of the site.
#include "http/web_handoff.h"

#include <algorithm>
#include <array>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "http/answers.h"
#include "http/http_sync.h"
#include "http/transport.h"
#include "http/url.h"

namespace corvessa::http {
namespace {

using base::json::Value;
using Kind = HandoffFallback::Kind;

constexpr std::string_view kApiPath = "/api/sync/v1";
constexpr std::string_view kHandoffPath = "/api/v1/desktop/web-handoff";
// Longest reason that may pass from the server's answer into the log text.
constexpr std::size_t kMaxReasonLength = 40;
constexpr std::array<std::string_view, 4> kTwoFactorCodes = {"two_factor", "2fa_required",
                                                             "mfa_required", "two_factor_required"};

std::unexpected<HandoffFallback> fallback(Kind kind) {
  return std::unexpected(HandoffFallback{.kind = kind});
}

// The hand-off endpoint beside the API base, on the same site path.
std::optional<std::string> handoff_address(const std::string& api_base) {
  const auto url = parse_url(api_base);
  if (!url) return std::nullopt;
  std::string_view path = url->path;
  while (path.ends_with('/')) path.remove_suffix(1);
  while (path.ends_with(kApiPath)) path.remove_suffix(kApiPath.size());
  return url->origin() + std::string(path) + std::string(kHandoffPath);
}

// A member that is a text, or an object whose "code" is a text.
std::optional<std::string> code_of(const Value* body, std::string_view key) {
  // Accepts both {"error": "x"} and {"error": {"code": "x"}}. A null body, from an answer that was
  // not JSON, counts as a missing member.
  const Value* member = body != nullptr ? body->find(key) : nullptr;
  if (member == nullptr) return std::nullopt;
  if (const std::string* text = member->as_string()) return *text;
  const Value* code = member->find("code");
  if (code != nullptr && code->as_string() != nullptr) return *code->as_string();
  return std::nullopt;
}

// Limits what the server can put in the log to a short run of ASCII letters, digits and
// underscores; spaces and line breaks do not pass.
bool is_reason_code(const std::string& text) {
  return text.size() <= kMaxReasonLength && std::ranges::all_of(text, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_';
         });
}

bool is_two_factor(const std::optional<std::string>& code) {
  return code && std::ranges::find(kTwoFactorCodes, *code) != kTwoFactorCodes.end();
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

// The codes for the account and for two-factor are judged before the status, so they hold whatever
// status they come with: a 403 whose error is "mfa_required" gives kTwoFactorRequired, not
// kDisabled.
HandoffFallback refusal(std::uint16_t status, const Value* body) {
  const std::optional<std::string> error = code_of(body, "error");
  std::optional<std::string> reason = code_of(body, "reason");
  // An unfit reason is only dropped; the error code and status still decide the outcome.
  if (reason && !is_reason_code(*reason)) reason.reset();
  if (reason == "tarvello_account") return {.kind = Kind::kExcludedAccount};
  if (is_two_factor(error) || is_two_factor(reason)) return {.kind = Kind::kTwoFactorRequired};
  if (status == 403 && error == "handoff_disabled") {
    return {.kind = Kind::kDisabled, .reason = std::move(reason)};
  }
  if (status == 404) return {.kind = Kind::kNotAvailable};
  if (status == 422) return {.kind = Kind::kPageNotAllowed};
  // Also where a 403 without "handoff_disabled" ends, and the one kind here that carries its
  // status along.
  return {.kind = Kind::kHttpError, .status = status};
}

}  // namespace

// Built from fixed phrases plus, at most, a status number or a reason, so the handoff address
// never reaches the log through it.
std::string HandoffFallback::log_text() const {
  switch (kind) {
    case Kind::kExcludedAccount:
      return "account Tarvello escluso";
    case Kind::kTwoFactorRequired:
      return "verifica in due passaggi richiesta";
    case Kind::kDisabled:
      return reason ? "funzione disattivata (" + *reason + ")" : "funzione disattivata";
    case Kind::kNotAvailable:
      return "archivio senza la funzione (404)";
    case Kind::kTimedOut:
      return "tempo scaduto";
    case Kind::kNetworkError:
      return "errore di rete";
    case Kind::kNotSignedIn:
      return "nessun accesso attivo";
    case Kind::kPageNotAllowed:
      return "pagina non ammessa";
    case Kind::kBadResponse:
      return "errore: risposta non valida";
    case Kind::kForeignUrl:
      return "errore: indirizzo di un altro sito";
    case Kind::kHttpError:
      return status ? "errore: HTTP " + std::to_string(*status) : "errore";
  }
  // Reached only by a value outside the enum. Having no default case lets the compiler warn when a
  // new kind lacks its text.
  return "errore";
}

std::expected<std::string, HandoffFallback> HttpSync::web_handoff(
    std::string_view target, std::chrono::milliseconds timeout) {
  // The target has to be a path on the site: "//other/x" also starts with a slash, but a browser
  // reads it as another host.
  if (!target.starts_with('/') || target.starts_with("//")) return fallback(Kind::kPageNotAllowed);
  auto token = session_->current_access(session_->refresh_generation());
  if (!token) return fallback(Kind::kNotSignedIn);
  HttpAuth& auth = session_->auth();
  const auto address = handoff_address(auth.api_base());
  const auto archive = parse_url(auth.api_base());
  // No request was made, so this kHttpError has no status and logs as plain "errore".
  if (!address || !archive) return fallback(Kind::kHttpError);

  Request request{.method = "POST",
                  .url = *address,
                  .headers = {{"Authorization", "Bearer " + token->expose()},
                              {"Accept", "application/json"},
                              {"X-Client-Version", auth.options().client_version},
                              {"Content-Type", "application/json"}},
                  .body = base::json::write_compact(Value(base::json::Object{{"target", target}})),
                  .timeout = timeout};
  // The session may have been closed since the token was taken, so this is asked again right
  // before sending.
  if (session_->closed()) return fallback(Kind::kNotSignedIn);
  // The generation is kept with the agent so that a failure is reported against the route that was
  // really used.
  auto [agent, generation] = auth.routing().current();
  auto response = agent->send(std::move(request));
  if (!response) {
    auth.routing().report_failure(generation, response.error());
    const protocol::ClientError error = transport(response.error());
    // TLS failures come back from transport() as protocol errors and so end here, again without a
    // status.
    if (error.kind() != protocol::ClientError::Kind::kNetwork) return fallback(Kind::kHttpError);
    return fallback(is_timeout(error) ? Kind::kTimedOut : Kind::kNetworkError);
  }
  std::optional<Value> body;
  // A body that failed to arrive or is not JSON leaves this empty without ending the call, because
  // the status still tells something: a 404 with an HTML page gives kNotAvailable.
  if (!response->body_error) {
    if (auto parsed = base::json::parse(response->body)) body = std::move(*parsed);
  }
  const Value* answer = body ? &*body : nullptr;
  // Every status but 200 is a refusal, other 2xx codes included.
  if (response->status != 200) return std::unexpected(refusal(response->status, answer));

  const Value* url = answer != nullptr ? answer->find("url") : nullptr;
  const std::string* text = url != nullptr ? url->as_string() : nullptr;
  // A missing member, one that is not a text and a text that does not parse all end as
  // kBadResponse.
  const auto handoff = text != nullptr ? parse_url(*text) : std::nullopt;
  if (!handoff) return fallback(Kind::kBadResponse);
  // The browser is to be sent to this address, so it must lie on the archive's own origin.
  if (!same_origin(*handoff, *archive)) return fallback(Kind::kForeignUrl);
  // Returned as received rather than rebuilt from the parts, since Url has no field for the query.
  return *text;
}

}  // namespace corvessa::http
