// Content transfers are not offered by this client yet; every call fails
// without sending anything.
#include "http/http_sync.h"

namespace corvessa::http {
namespace {

template <class T>
using Result = protocol::SyncApi::Result<T>;

std::unexpected<protocol::ClientError> not_offered() {
  return std::unexpected(protocol::ClientError::protocol("trasferimenti non disponibili"));
}

}  // namespace

Result<protocol::UploadSession> HttpSync::upload_create(const protocol::UploadCreateRequest&,
                                                        std::string_view) {
  return not_offered();
}

Result<std::uint64_t> HttpSync::upload_offset(const protocol::UploadId&) { return not_offered(); }

Result<std::uint64_t> HttpSync::upload_chunk(const protocol::UploadId&, std::uint64_t,
                                             std::span<const std::uint8_t>) {
  return not_offered();
}

Result<protocol::Entry> HttpSync::commit_upload(const protocol::CommitRequest&, std::string_view) {
  return not_offered();
}

Result<protocol::DownloadChunk> HttpSync::download(const protocol::DownloadRequest&) {
  return not_offered();
}

Result<protocol::Entry> HttpSync::upload_direct(const protocol::DirectUploadRequest&,
                                                std::span<const std::uint8_t>, std::string_view) {
  return not_offered();
}

}  // namespace corvessa::http
