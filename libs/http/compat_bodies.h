#pragma once

#include <string_view>

#include "base/json/value.h"
#include "protocol/ids.h"
#include "protocol/upload.h"

namespace corvessa::http::compat {

// A parent as the server wants it: null for the root of a scope rooted at
// "0", else the id.
base::json::Value root_parent(const protocol::NodeId& parent, std::string_view root_id);

// The bodies of the upload requests; keys are sorted when written.
base::json::Value commit_body(const protocol::CommitRequest& request, std::string_view root_id);
base::json::Value upload_create_body(const protocol::UploadCreateRequest& request,
                                     std::string_view root_id);
base::json::Value direct_upload_metadata(const protocol::DirectUploadRequest& request,
                                         std::string_view root_id);

}  // namespace corvessa::http::compat
