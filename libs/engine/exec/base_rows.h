#pragma once

#include <optional>

#include "engine/journal.h"
#include "engine/model/base_row.h"
#include "engine/model/remote_row.h"
#include "engine/scan.h"
#include "engine/transfer.h"
#include "protocol/content_hash.h"
#include "protocol/ids.h"

namespace corvessa::engine::exec {

// The base row of a node as the server has it, with nothing known of the
// local item yet. A node without a parent lies under `default_parent`.
model::BaseRow base_from_remote(const model::RemoteRow& remote,
                                const protocol::NodeId& default_parent);

// The base row of a node synchronised with local item `local`. A file takes
// `hash` when given, else the server's; a folder never has one.
model::BaseRow base_from(const model::RemoteRow& remote, const protocol::NodeId& default_parent,
                         const scan::LocalItem& local,
                         const std::optional<protocol::ContentHash>& hash);

// The journal payload of an upload at its current progress, so that a replay
// resumes the same server-side upload.
db::OpKind::Upload upload_kind(const transfer::UploadJob& job, const transfer::UpState& state);

}  // namespace corvessa::engine::exec
