/*
 * Builds the JSON bodies of upload requests in the form the server expects. Each builder starts
 * from the request's own serialisation and then corrects the parent id, which must be null at the
 * root "0". Commit and direct upload keep a nested target; creating an upload puts the target's
 * fields at the top level.
 */
#include "http/compat_bodies.h"

#include <variant>

#include "http/json_members.h"

namespace corvessa::http::compat {
namespace {

using base::json::Object;
using base::json::Value;
using protocol::CommitTarget;

// The new-file target inside `body` gets the server's form of its parent.
void fix_target_parent(Value& body, const CommitTarget& target, std::string_view root_id) {
  const auto* new_file = std::get_if<CommitTarget::NewFile>(&target.mode);
  Object* object = body.as_object();
  Value* written = object != nullptr ? member(*object, "target") : nullptr;
  // Overwrite targets have no parent and are left as they are.
  if (new_file == nullptr || written == nullptr || written->as_object() == nullptr) return;
  set_member(*written->as_object(), "parent_id", root_parent(new_file->parent_id, root_id));
}

}  // namespace

Value root_parent(const protocol::NodeId& parent, std::string_view root_id) {
  // Both ids must be "0": parent "r1" in root "r1" stays "r1".
  if (root_id == "0" && parent.text() == root_id) return nullptr;
  return Value(parent.text());
}

Value commit_body(const protocol::CommitRequest& request, std::string_view root_id) {
  Value body = request.to_request_json();
  fix_target_parent(body, request.target, root_id);
  return body;
}

Value upload_create_body(const protocol::UploadCreateRequest& request, std::string_view root_id) {
  Value body = request.to_request_json();
  Object* object = body.as_object();
  // Without a target, the name is not sent either.
  if (object == nullptr || !request.target) return body;
  set_member(*object, "name", request.name);
  if (const auto* overwrite = std::get_if<CommitTarget::Overwrite>(&request.target->mode)) {
    // The expected revision travels with the commit.
    set_member(*object, "node_id", overwrite->node_id.text());
  } else {
    // Assumes that a target which is not an overwrite is a new file; `std::get` throws for any
    // further alternative.
    const auto& new_file = std::get<CommitTarget::NewFile>(request.target->mode);
    set_member(*object, "parent_id", root_parent(new_file.parent_id, root_id));
  }
  return body;
}

Value direct_upload_metadata(const protocol::DirectUploadRequest& request,
                             std::string_view root_id) {
  Value body = request.to_request_json();
  fix_target_parent(body, request.target, root_id);
  return body;
}

}  // namespace corvessa::http::compat
