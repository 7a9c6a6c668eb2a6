#include "http/probe.h"

#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/utf8.h"
#include "http/answers.h"
#include "http/url.h"

namespace corvessa::http::probe {
namespace {

ProbeError by_marks(std::string_view body) {
  return ProbeError::of(looks_like_archivio(body) ? ProbeError::Kind::kNotSupported
                                                  : ProbeError::Kind::kNotArchivio);
}

}  // namespace

std::expected<protocol::ServerInfo, ProbeError> classify(std::uint16_t status,
                                                         std::string_view body) {
  const auto value = base::json::parse(body);
  if (!is_success(status) || !value || value->as_object() == nullptr) {
    return std::unexpected(by_marks(body));
  }
  const base::json::Value* version = value->find("api_version");
  if (version == nullptr) return std::unexpected(by_marks(body));
  const std::string* text = version->as_string();
  if (text == nullptr || *text != "1")
    return std::unexpected(ProbeError::of(ProbeError::Kind::kTooOld));
  auto info = base::json::read<protocol::ServerInfo>(*value);
  if (!info || !info->has_feature("tus")) {
    return std::unexpected(ProbeError::of(ProbeError::Kind::kTooOld));
  }
  return std::move(*info);
}

bool looks_like_archivio(std::string_view body) {
  // The marks are ASCII, so ASCII lower case finds whatever full case folding would.
  const std::string text = ascii_lower(base::utf8::to_valid(body));
  for (std::string_view mark : {"--be-primary", "pellacor", "corvessa"}) {
    if (text.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace corvessa::http::probe
