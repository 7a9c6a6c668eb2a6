/*
 * Builds the records the engine keeps from what the server, the local scan and a running upload
 * each know. A base row starts as a copy of the server's side, and the local item's details are
 * then laid over it. An upload's payload joins the fixed job with its changing state.
 */
#include "engine/exec/base_rows.h"

namespace corvessa::engine::exec {

model::BaseRow base_from_remote(const model::RemoteRow& remote,
                                const protocol::NodeId& default_parent) {
  return model::BaseRow{
      .node_id = remote.node_id,
      .parent_id = remote.parent_id.value_or(default_parent),
      .name = remote.name,
      .local_name = remote.name,
      .kind = remote.kind,
      .revision = remote.revision,
      .sha256 = remote.sha256,
      .status = remote.status,
      .read_only = remote.read_only.has_value(),
  };
}

model::BaseRow base_from(const model::RemoteRow& remote, const protocol::NodeId& default_parent,
                         const scan::LocalItem& local,
                         const std::optional<protocol::ContentHash>& hash) {
  model::BaseRow row = base_from_remote(remote, default_parent);
  const auto& components = local.path.components();
  // The root path has no components, and calling back() on an empty list would be undefined.
  row.local_name = components.empty() ? std::string() : components.back();
  row.file_id = local.meta.file_id;
  row.size = local.meta.size;
  row.mtime_ns = local.meta.mtime_ns;
  // The row already carries the server's hash from base_from_remote, so a folder must clear it,
  // while a file given no hash simply keeps it.
  if (remote.kind == protocol::NodeKind::kFolder) {
    row.sha256.reset();
  } else if (hash) {
    row.sha256 = hash;
  }
  return row;
}

db::OpKind::Upload upload_kind(const transfer::UploadJob& job, const transfer::UpState& state) {
  return db::OpKind::Upload{
      .local_path = job.local_path,
      .target = job.target,
      .size = job.size,
      .sha256 = job.sha256,
      .stat = job.stat,
      .upload_id = state.upload_id,
      .committing = state.committing,
      .direct = job.direct,
  };
}

}  // namespace corvessa::engine::exec
