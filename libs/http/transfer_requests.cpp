// The content transfers: resumable and direct uploads, ranged downloads.
#include <algorithm>

#include "base/base64.h"
#include "base/json/write.h"
#include "base/unicode.h"
#include "http/answers.h"
#include "http/compat_bodies.h"
#include "http/compat_repair.h"
#include "http/http_sync.h"
#include "http/url.h"

namespace corvessa::http {
namespace {

using base::json::Value;
using protocol::ApiError;
using protocol::ClientError;
using protocol::ErrorCode;
template <class T>
using Result = protocol::SyncApi::Result<T>;

// The version of the resumable-upload protocol that the session requests speak.
constexpr std::string_view kTusVersion = "1.0.0";

// Returns a fresh list on each call, so upload_chunk can append its own headers to it.
Headers tus_headers() { return {{"Tus-Resumable", std::string(kTusVersion)}}; }

// A header that is absent and one that is not a valid number give the same error, so a caller
// never gets a made-up offset.
Result<std::uint64_t> upload_offset_of(const Response& response) {
  const auto offset = header_u64(response, "Upload-Offset");
  if (!offset) return std::unexpected(ClientError::protocol("Upload-Offset mancante"));
  return *offset;
}

// False for errors that did not come from the server's answer, for which api_error() is null. A
// bare 410 arrives here as kCursorExpired, so that code has to count as gone too.
bool is_gone(const ClientError& error) {
  const ApiError* api = error.api_error();
  return api != nullptr &&
         (api->code == ErrorCode::kNotFound || api->code == ErrorCode::kCursorExpired);
}

std::optional<std::string> trimmed_header(const Response& response, std::string_view name) {
  const auto value = visible_header(response, name);
  if (!value) return std::nullopt;
  return std::string(base::unicode::trim(*value));
}

// The whole content's size stated by "bytes A-B/TOTAL"; absent for "*".
std::optional<std::uint64_t> content_range_total(std::string_view range) {
  // "bytes 100-199/5000" gives 5000. With "*" after the slash the number does not parse, and the
  // result is empty just as it is without a slash.
  const auto slash = range.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return decimal_u64(range.substr(slash + 1));
}

}  // namespace

// Opens the session under the client's scope, such as "/shared/7/uploads"; the later session
// requests use the plain "/uploads/<id>" path. The root id is needed for the body, so a failure to
// get it ends the call before the upload request is sent.
Result<protocol::UploadSession> HttpSync::upload_create(
    const protocol::UploadCreateRequest& request, std::string_view idempotency_key) {
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  auto response =
      send(RequestKind::post_json(compat::upload_create_body(request, root_id->text())),
           scoped({"uploads"}), {}, {{"Idempotency-Key", std::string(idempotency_key)}});
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::UploadSession>(*response);
}

Result<std::uint64_t> HttpSync::upload_offset(const protocol::UploadId& upload_id) {
  auto response = send(RequestKind::head(), {"uploads", upload_id.text()}, {}, tus_headers());
  if (!response) return std::unexpected(std::move(response.error()));
  if (!is_success(response->status)) {
    ClientError error = api_error(*response);
    // A HEAD answer has no body: 404 and 410 are all it can say.
    if (is_gone(error))
      return std::unexpected(ClientError::api({.code = ErrorCode::kUploadNotFound}));
    // Other refusals, such as 429, keep the code that api_error gave them.
    return std::unexpected(std::move(error));
  }
  return upload_offset_of(*response);
}

// Returns the offset the server states, not offset + bytes.size(), and does not compare the two.
// That check is the caller's, who must go on from the returned value.
Result<std::uint64_t> HttpSync::upload_chunk(const protocol::UploadId& upload_id,
                                             std::uint64_t offset,
                                             std::span<const std::uint8_t> bytes) {
  Headers headers = tus_headers();
  headers.emplace_back("Upload-Offset", std::to_string(offset));
  // The tus protocol requires this content type on a PATCH.
  headers.emplace_back("Content-Type", "application/offset+octet-stream");
  auto response = send(RequestKind::patch_bytes(bytes), {"uploads", upload_id.text()}, {}, headers);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!is_success(response->status)) return std::unexpected(api_error(*response));
  return upload_offset_of(*response);
}

Result<protocol::Entry> HttpSync::commit_upload(const protocol::CommitRequest& request,
                                                std::string_view idempotency_key) {
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  auto response = send(RequestKind::post_json(compat::commit_body(request, root_id->text())),
                       {"uploads", request.upload_id.text(), "commit"}, {},
                       {{"Idempotency-Key", std::string(idempotency_key)}});
  if (!response) return std::unexpected(std::move(response.error()));
  // Read as plain JSON first, because entry_from builds the entry from the raw value. It can
  // complete what the server leaves out: an answer without a parent still yields an entry with
  // one.
  auto answer = ok_json<Value>(*response);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return entry_from(std::move(*answer));
}

Result<protocol::Entry> HttpSync::upload_direct(const protocol::DirectUploadRequest& request,
                                                std::span<const std::uint8_t> content,
                                                std::string_view idempotency_key) {
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  // The body is taken up by the file's bytes, so the metadata travels in a header. Base64url keeps
  // names with characters outside ASCII valid there, and sorted keys make the same request give
  // the same text.
  const std::string metadata = base::json::write_compact(
      base::json::sorted_keys(compat::direct_upload_metadata(request, root_id->text())));
  auto response = send(RequestKind::post_bytes(content), scoped({"uploads", "direct"}), {},
                       {{"Idempotency-Key", std::string(idempotency_key)},
                        {"X-Upload-Metadata", base::base64url_encode(metadata)},
                        {"Content-Type", "application/octet-stream"}});
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = ok_json<Value>(*response);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return entry_from(std::move(*answer));
}

// The order of the checks decides which error wins: refusal by status, then a changed revision,
// then a body that broke off, then a bad Content-Range. A changed revision is thus reported as a
// conflict even if the body also failed.
Result<protocol::DownloadChunk> HttpSync::download(const protocol::DownloadRequest& request) {
  Headers headers{{"If-Match", '"' + request.if_match.text() + '"'}};
  // The request's end is exclusive and HTTP's is inclusive, so 100 to 200 becomes "bytes=100-199".
  // An empty file, 0 to 0, takes the branch without Range; end - 1 would wrap around there.
  if (!request.asks_whole_content()) {
    headers.emplace_back(
        "Range", "bytes=" + std::to_string(request.start) + "-" + std::to_string(request.end - 1));
  }
  // The range is passed here as well as in the header, so that if the server ignores Range and
  // sends the whole file, just the wanted slice is kept.
  auto response = send(RequestKind::get_range({.start = request.start, .end = request.end}),
                       scoped({"nodes", request.node.text(), "content"}), {}, headers);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!is_success(response->status)) return std::unexpected(api_error(*response));

  if (const auto etag = visible_header(*response, "ETag")) {
    if (compat::etag_revision(*etag) != request.if_match.text()) {
      return std::unexpected(ClientError::api(
          {.code = ErrorCode::kConflict,
           .message = "revisione cambiata durante lo scaricamento (ETag " + std::string(*etag) +
                      ", attesa " + request.if_match.text() + ")"}));
    }
  }
  if (response->body_error) return std::unexpected(ClientError::network(*response->body_error));

  // This empties response->data, so the size below must come from chunk.data. The headers stay
  // readable in response.
  protocol::DownloadChunk chunk{.data = std::move(response->data)};
  if (auto hash = trimmed_header(*response, "X-Content-SHA256")) {
    chunk.sha256 = ascii_lower(*hash);
  }
  if (response->status == 206) {
    const auto range = visible_header(*response, "Content-Range");
    if (!range) return std::unexpected(ClientError::protocol("Content-Range mancante"));
    const auto total = content_range_total(*range);
    if (!total) return std::unexpected(ClientError::protocol("Content-Range non valido"));
    chunk.total = *total;
  } else {
    // Without 206 the body is the whole file and its Content-Length is the total. If that is
    // missing, the total is what was seen: 100 bytes skipped and 100 kept give 200, even if the
    // file is longer.
    chunk.total =
        header_u64(*response, "Content-Length").value_or(response->skipped + chunk.data.size());
  }
  return chunk;
}

}  // namespace corvessa::http
