// The tree, change-feed, node and trash requests of one scope.
#include <algorithm>

#include "http/answers.h"
#include "http/compat_bodies.h"
#include "http/compat_repair.h"
#include "http/http_sync.h"
#include "http/json_members.h"

namespace corvessa::http {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;
using protocol::ClientError;
template <class T>
using Result = protocol::SyncApi::Result<T>;

// Upper bound of the page size that changes() asks for; larger wishes are cut down without an
// error.
constexpr std::uint32_t kMaxChangesLimit = 1000;

// HTTP wants an entity tag in double quotes, so the quotes are part of the header value: revision
// r7 goes out as "r7".
std::string if_match(const protocol::Revision& revision) { return '"' + revision.text() + '"'; }

// Second half of reading an answer that needs repair: the caller first takes it as a plain Value,
// corrects it in place, then converts it here. A value that does not fit the record becomes a
// protocol error with the prefix "json: ".
template <class T>
Result<T> read_as(const Value& value) {
  auto record = base::json::read<T>(value);
  if (!record) return std::unexpected(ClientError::protocol("json: " + record.error().message));
  return std::move(*record);
}

// Every "entry" object of the array under `key` repaired against the root.
void fix_entries_in(Value& answer, std::string_view key, std::string_view root_id) {
  // Works in place on the caller's value. A missing key or a value of another type ends the repair
  // quietly, and judging the shape is left to the conversion that follows.
  Object* object = answer.as_object();
  Value* list = object != nullptr ? member(*object, key) : nullptr;
  Array* items = list != nullptr ? list->as_array() : nullptr;
  if (items == nullptr) return;
  for (Value& item : *items) {
    Object* fields = item.as_object();
    // An item without an "entry" object, such as one where it is null, is passed over and the rest
    // are still repaired.
    Value* entry = fields != nullptr ? member(*fields, "entry") : nullptr;
    if (entry != nullptr && entry->as_object() != nullptr) compat::fix_entry(*entry, root_id);
  }
}

}  // namespace

// The root id is needed to repair the answer, so it is looked up first and a failed lookup returns
// before the page is requested.
Result<protocol::TreePage> HttpSync::list_tree(std::optional<std::string_view> page_token) {
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  QueryParams query;
  if (page_token) query.emplace_back("page_token", std::string(*page_token));
  auto response = send(RequestKind::get(), scoped({"tree"}), query);
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = ok_json<Value>(*response);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The last argument is true for the first page, the one asked for without a token. The repair
  // has to run before read_as, which sees only the corrected value.
  compat::fix_tree_page(*answer, root_id->text(), !page_token.has_value());
  return read_as<protocol::TreePage>(*answer);
}

Result<protocol::ChangesPage> HttpSync::changes(const protocol::Cursor& cursor, std::uint32_t limit,
                                                std::uint32_t wait_s) {
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  // A limit of 0 is sent as 1, 250 stays 250 and 5000 is sent as 1000. The caller gets no sign of
  // the change, so it must not take a page shorter than its own limit for the end of the feed.
  const std::uint32_t sent_limit = limit == 0 ? 1 : std::min(limit, kMaxChangesLimit);
  auto response = send(RequestKind::get(), scoped({"changes"}),
                       {{"cursor", cursor.text()},
                        {"limit", std::to_string(sent_limit)},
                        {"wait", std::to_string(wait_s)}});
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = ok_json<Value>(*response);
  if (!answer) return std::unexpected(std::move(answer.error()));
  fix_entries_in(*answer, "changes", root_id->text());
  return read_as<protocol::ChangesPage>(*answer);
}

// The answer holds a cursor and no entries, so it needs neither the root id nor a repair and is
// read straight into its record.
Result<protocol::Cursor> HttpSync::latest_cursor() {
  auto response = send(RequestKind::get(), scoped({"changes", "latest"}));
  if (!response) return std::unexpected(std::move(response.error()));
  auto latest = ok_json<protocol::LatestCursor>(*response);
  if (!latest) return std::unexpected(std::move(latest.error()));
  return std::move(latest->cursor);
}

// The key comes from the caller and goes out unchanged, so whoever repeats the call decides, by
// passing the same key, that it is the same operation.
Result<protocol::Entry> HttpSync::create_folder(const protocol::CreateFolderRequest& request,
                                                std::string_view idempotency_key) {
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  // The parent is expressed with the help of the root id, so the body cannot be built until root()
  // has succeeded.
  const Value body(Object{{"name", request.name},
                          {"parent_id", compat::root_parent(request.parent, root_id->text())}});
  auto response = send(RequestKind::post_json(body), scoped({"folders"}), {},
                       {{"Idempotency-Key", std::string(idempotency_key)}});
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = ok_json<Value>(*response);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return entry_from(std::move(*answer));
}

// Renaming and moving are one request: name and parent are both sent each time, so a caller that
// changes one must pass the current value of the other. If-Match makes the change conditional on
// the revision the caller last saw.
Result<protocol::Entry> HttpSync::move_node(const protocol::MoveRequest& request,
                                            std::string_view idempotency_key) {
  auto root_id = root();
  if (!root_id) return std::unexpected(std::move(root_id.error()));
  const Value body(
      Object{{"new_name", request.new_name},
             {"new_parent_id", compat::root_parent(request.new_parent, root_id->text())}});
  auto response = send(RequestKind::patch_json(body), scoped({"nodes", request.node.text()}), {},
                       {{"If-Match", if_match(request.if_match)},
                        {"Idempotency-Key", std::string(idempotency_key)}});
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = ok_json<Value>(*response);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return entry_from(std::move(*answer));
}

// Needs no root id, because no entry is read back: a success status is the whole result, and a
// body that comes with it is ignored.
Result<void> HttpSync::trash_node(const protocol::TrashRequest& request,
                                  std::string_view idempotency_key) {
  Headers headers{{"If-Match", if_match(request.if_match)},
                  {"Idempotency-Key", std::string(idempotency_key)}};
  // Sent only when the request names an operation; otherwise the header is absent rather than
  // empty.
  if (request.operation) headers.emplace_back("X-Operation-Id", *request.operation);
  auto response = send(RequestKind::del(), scoped({"nodes", request.node.text()}),
                       {{"recursive", request.recursive ? "true" : "false"}}, headers);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!is_success(response->status)) return std::unexpected(api_error(*response));
  return {};
}

Result<protocol::TrashPage> HttpSync::list_trash(std::uint32_t limit,
                                                 std::optional<std::string_view> cursor) {
  // A limit of 0 becomes 1 as in changes(), but no upper bound is applied here.
  QueryParams query{{"limit", std::to_string(limit == 0 ? 1 : limit)}};
  if (cursor) query.emplace_back("cursor", std::string(*cursor));
  auto response = send(RequestKind::get(), scoped({"trash"}), query);
  if (!response) return std::unexpected(std::move(response.error()));
  return ok_json<protocol::TrashPage>(*response);
}

Result<std::vector<protocol::TrashRestoreResult>> HttpSync::restore_trash(
    std::span<const protocol::NodeId> nodes, std::string_view idempotency_key) {
  // Looked up before sending, so that a failed lookup cannot turn a restore
  // that happened into an error; the repair is skipped when it fails again.
  auto root_id = root();
  // The ids go out in the caller's order, duplicates included; an empty span still sends a request
  // with an empty array.
  Array ids;
  for (const protocol::NodeId& node : nodes) ids.emplace_back(node.text());
  auto response =
      send(RequestKind::post_json(Value(Object{{"ids", std::move(ids)}})),
           scoped({"trash", "restore"}), {}, {{"Idempotency-Key", std::string(idempotency_key)}});
  if (!response) return std::unexpected(std::move(response.error()));
  auto answer = ok_json<Value>(*response);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!root_id) root_id = root();
  if (root_id) fix_entries_in(*answer, "results", root_id->text());
  // Looked up after the repair, which changes the answer in place. The pointer refers into
  // `answer`, and only this array is converted, not the object around it.
  const Value* results = answer->find("results");
  if (results == nullptr) return std::unexpected(ClientError::protocol("risposta senza results"));
  return read_as<std::vector<protocol::TrashRestoreResult>>(*results);
}

}  // namespace corvessa::http
