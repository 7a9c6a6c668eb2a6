/*
 * Turns HTTP requests into calls on a `SyncApi` model, and the model's results into JSON, headers
 * and status codes. The constructor registers the routes on the gate; the handlers take their
 * input apart with the small helpers, call the model and send results mainly through `answer` and
 * `fail`. Downloads and upload sessions have methods of their own because they carry raw bytes.
 * The archive's state lives in the model. The front keeps just the switches for ranges, weak tags
 * and a dropped chunk, under `mutex_`, since they can be set while server threads read them.
 */
#include "http/testing/archive_front.h"

#include <memory>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/json/json.h"
#include "protocol/error_code.h"

namespace corvessa::http::testing {
namespace {

namespace json = base::json;
using json::Object;
using json::Value;
using protocol::ClientError;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::Revision;
using protocol::UploadId;

// Codes without a case here answer 422, so a new `ErrorCode` needs an entry only when it should
// answer otherwise.
int status_for(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNotFound:
    case ErrorCode::kUploadNotFound:
      return 404;
    case ErrorCode::kConflict:
    case ErrorCode::kNameConflict:
    case ErrorCode::kOffsetMismatch:
      return 409;
    case ErrorCode::kCursorExpired:
      return 410;
    default:
      return 422;
  }
}

// Only an error that carries an `ApiError` gets a body, with the code and message nested under
// "error". Without one there is no code to report, and the answer is a bare 500.
void fail(httplib::Response& response, const ClientError& error) {
  const protocol::ApiError* api = error.api_error();
  if (api == nullptr) {
    response.status = 500;
    return;
  }
  Object body{{"code", std::string(protocol::wire_string(api->code))}, {"message", api->message}};
  // Left out when the model gives no offset, so that absence stays distinct from an offset of 0.
  if (api->current_offset) body.emplace_back("current_offset", *api->current_offset);
  response.status = status_for(api->code);
  response.set_content(json::write_compact(Value(Object{{"error", Value(std::move(body))}})),
                       "application/json");
}

// A refusal goes to `fail`, a value is written as JSON with 200. A `void` result has nothing to
// convert, so the converting branch must be discarded at compile time; the empty object keeps the
// body valid JSON.
template <class T>
void answer(httplib::Response& response, const protocol::SyncApi::Result<T>& result) {
  if (!result) return fail(response, result.error());
  response.status = 200;
  if constexpr (std::is_void_v<T>) {
    response.set_content("{}", "application/json");
  } else {
    response.set_content(json::write_compact(json::to_value(*result)), "application/json");
  }
}

// Gives the bare revision the model compares with: both "r7" in quotes and W/"r7" become r7, so a
// client may send back a tag made under `set_weak_etags`. Text without quotes passes unchanged.
std::string unquoted(std::string tag) {
  if (tag.starts_with("W/")) tag.erase(0, 2);
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
    tag = tag.substr(1, tag.size() - 2);
  return tag;
}

// Malformed JSON yields a default `Value`, not an error, so the handler still goes on to the
// model.
Value body_of(const httplib::Request& request) {
  auto value = json::parse(request.body);
  return value ? std::move(*value) : Value();
}

// A missing member and one that is not a string both read as empty text.
std::string text_at(const Value& body, std::string_view key) {
  const Value* member = body.find(key);
  return member != nullptr && member->as_string() != nullptr ? *member->as_string() : "";
}

// A parent sent as null is the scope's root.
NodeId parent_at(const Value& body, std::string_view key) {
  const Value* member = body.find(key);
  // An absent member counts like null. One that is present but not a string becomes an id of empty
  // text instead of the root.
  if (member == nullptr || member->is_null()) return protocol::root_sentinel();
  return NodeId(text_at(body, key));
}

// The path segment after `prefix`, up to the next "/".
std::string segment_after(const std::string& path, const std::string& prefix) {
  // `path` must contain `prefix`, which the prefix routes ensure. With "/uploads/", the path
  // "/uploads/u1/commit" leaves "u1/commit" and then "u1"; without a further "/" the whole rest is
  // the segment.
  const std::string rest = path.substr(path.find(prefix) + prefix.size());
  return rest.substr(0, rest.find('/'));
}

// The revision a node has now, for an overwrite whose opening names only the node.
std::optional<Revision> revision_of(protocol::SyncApi& model, const NodeId& id) {
  // Starts empty, which asks for the first page; the loop then follows the model's tokens until a
  // page brings none.
  std::optional<std::string> token;
  do {
    auto page = model.list_tree(token);
    // A failed listing looks the same to the caller as a node that is not in the tree.
    if (!page) return std::nullopt;
    for (const protocol::Entry& entry : page->entries) {
      if (entry.id == id) return entry.revision;
    }
    token = page->next_page_token;
  } while (token);
  return std::nullopt;
}

// "bytes=A-B" as the half-open [A, B + 1).
std::optional<std::pair<std::uint64_t, std::uint64_t>> asked_range(const httplib::Request& q) {
  const std::string range = q.get_header_value("Range");
  const auto dash = range.find('-');
  if (!range.starts_with("bytes=") || dash == std::string::npos) return std::nullopt;
  // The header's last byte is inclusive, hence the 1 added: "bytes=100-199" gives {100, 200}.
  return std::pair{std::stoull(range.substr(6, dash - 6)), std::stoull(range.substr(dash + 1)) + 1};
}

}  // namespace

// The handlers capture `this`, so the front must outlive any request the gate still passes to
// them.
ArchiveFront::ArchiveFront(TokenGate& gate, std::shared_ptr<protocol::SyncApi> model)
    : model_(std::move(model)) {
  using Request = httplib::Request;
  using Response = httplib::Response;
  gate.serve("GET", "/account", [this](const Request&, Response& r) {
    auto status = model_->account();
    if (!status) return fail(r, status.error());
    // What a sync client reads; the model's other account fields stay out.
    const Value account(Object{{"user_id", status->user_id},
                               {"email", status->email},
                               {"display_name", status->display_name},
                               {"sync_enabled", status->sync_enabled},
                               {"root_id", status->root_id},
                               {"quota", json::to_value(status->quota)},
                               {"device", json::to_value(status->device)}});
    r.set_content(json::write_compact(account), "application/json");
  });
  gate.serve("GET", "/tree", [this](const Request& q, Response& r) {
    std::optional<std::string> token;
    // The token stays unset when the parameter is absent, so that the listing begins at its first
    // page instead of looking for an empty token.
    if (q.has_param("page_token")) token = q.get_param_value("page_token");
    answer(r, model_->list_tree(token));
  });
  gate.serve("GET", "/changes", [this](const Request& q, Response& r) {
    // `limit` and `wait` are required in the query: `std::stoul` throws on the empty text a
    // missing parameter gives.
    answer(r, model_->changes(protocol::Cursor(q.get_param_value("cursor")),
                              static_cast<std::uint32_t>(std::stoul(q.get_param_value("limit"))),
                              static_cast<std::uint32_t>(std::stoul(q.get_param_value("wait")))));
  });
  gate.serve("GET", "/changes/latest", [this](const Request&, Response& r) {
    auto cursor = model_->latest_cursor();
    if (!cursor) return fail(r, cursor.error());
    // The model returns a bare cursor; wrapping it in `LatestCursor` lets `answer` convert it like
    // the other results.
    answer(r, protocol::SyncApi::Result<protocol::LatestCursor>({.cursor = *cursor}));
  });
  gate.serve("POST", "/folders", [this](const Request& q, Response& r) {
    const Value body = body_of(q);
    // The idempotency key goes to the model as it came, here and in the other changing routes. The
    // front remembers no keys, so recognising a repeat is up to the model.
    answer(r, model_->create_folder(
                  {.parent = parent_at(body, "parent_id"), .name = text_at(body, "name")},
                  q.get_header_value("Idempotency-Key")));
  });
  gate.serve_prefix("PATCH", "/nodes/", [this](const Request& q, Response& r) {
    const Value body = body_of(q);
    answer(r, model_->move_node({.node = NodeId(segment_after(q.path, "/nodes/")),
                                 .if_match = Revision(unquoted(q.get_header_value("If-Match"))),
                                 .new_parent = parent_at(body, "new_parent_id"),
                                 .new_name = text_at(body, "new_name")},
                                q.get_header_value("Idempotency-Key")));
  });
  gate.serve_prefix("DELETE", "/nodes/", [this](const Request& q, Response& r) {
    // Only the exact text "true" makes the deletion recursive; a missing parameter or "1" does
    // not.
    protocol::TrashRequest request{.node = NodeId(segment_after(q.path, "/nodes/")),
                                   .if_match = Revision(unquoted(q.get_header_value("If-Match"))),
                                   .recursive = q.get_param_value("recursive") == "true"};
    // Set only when the header is there, so a trash request without an operation stays distinct
    // from one with an empty id.
    if (q.has_header("X-Operation-Id")) request.operation = q.get_header_value("X-Operation-Id");
    answer(r, model_->trash_node(request, q.get_header_value("Idempotency-Key")));
  });
  gate.serve_prefix("GET", "/nodes/", [this](const Request& q, Response& r) { download(q, r); });
  gate.serve("GET", "/trash", [this](const Request& q, Response& r) {
    std::optional<std::string> cursor;
    if (q.has_param("cursor")) cursor = q.get_param_value("cursor");
    answer(r, model_->list_trash(static_cast<std::uint32_t>(std::stoul(q.get_param_value("limit"))),
                                 cursor));
  });
  gate.serve("POST", "/trash/restore", [this](const Request& q, Response& r) {
    std::vector<NodeId> ids;
    const Value body = body_of(q);
    const Value* listed = body.find("ids");
    // Elements that are not strings are skipped, and a missing or mistyped list leaves `ids`
    // empty. The model is called either way.
    if (listed != nullptr && listed->as_array() != nullptr) {
      for (const Value& id : *listed->as_array()) {
        if (const std::string* text = id.as_string()) ids.emplace_back(*text);
      }
    }
    auto results = model_->restore_trash(ids, q.get_header_value("Idempotency-Key"));
    if (!results) return fail(r, results.error());
    json::Array listed_results;
    for (const protocol::TrashRestoreResult& result : *results) {
      listed_results.push_back(json::to_value(result));
    }
    r.set_content(json::write_compact(Value(Object{{"results", Value(std::move(listed_results))}})),
                  "application/json");
  });
  gate.serve("POST", "/uploads", [this](const Request& q, Response& r) {
    const Value body = body_of(q);
    auto request = json::read<protocol::UploadCreateRequest>(body);
    if (!request) {
      r.status = 400;
      return;
    }
    // The name and the target are filled in by hand from the body: the target is a choice between
    // two shapes that depends on which members were sent.
    request->name = text_at(body, "name");
    // The presence of "node_id" alone decides for an overwrite, and any "parent_id" is then
    // ignored. Otherwise the upload makes a new file under the parent.
    if (body.find("node_id") != nullptr) {
      const NodeId node(text_at(body, "node_id"));
      // Finding the revision walks the tree page by page at each such opening. A node that is not
      // found gets a default `Revision`, and the outcome is left to the model.
      request->target = protocol::CommitTarget{
          protocol::CommitTarget::Overwrite{node, revision_of(*model_, node).value_or(Revision())}};
    } else {
      request->target = protocol::CommitTarget{
          protocol::CommitTarget::NewFile{parent_at(body, "parent_id"), request->name}};
    }
    answer(r, model_->upload_create(*request, q.get_header_value("Idempotency-Key")));
  });
  gate.serve("POST", "/uploads/direct", [this](const Request& q, Response& r) {
    // The body is the file itself, so its metadata travels beside it as base64url-encoded JSON in
    // a header.
    const auto metadata = base::base64url_decode(q.get_header_value("X-Upload-Metadata"));
    // Undecodable base64 and unreadable JSON are folded into one failed result, so a single check
    // answers 400 for both.
    auto request = metadata ? json::read_text<protocol::DirectUploadRequest>(*metadata)
                            : std::unexpected(json::Error{});
    if (!request) {
      r.status = 400;
      return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(q.body.data());
    answer(r, model_->upload_direct(*request, {bytes, q.body.size()},
                                    q.get_header_value("Idempotency-Key")));
  });
  // One handler serves these methods and branches on the request's own. HEAD needs no entry
  // because `LoopbackServer` looks it up among the GET handlers.
  for (const char* method : {"GET", "PATCH", "POST"}) {
    gate.serve_prefix(method, "/uploads/",
                      [this](const Request& q, Response& r) { upload_session(q, r); });
  }
}

// A download already past its copy of the switches keeps the mode it started with.
void ArchiveFront::set_range_mode(RangeMode mode) {
  std::lock_guard lock(mutex_);
  range_mode_ = mode;
}

void ArchiveFront::set_weak_etags(bool weak) {
  std::lock_guard lock(mutex_);
  weak_etags_ = weak;
}

// Holds for one chunk only. A second call before that chunk arrives replaces the stall; it does
// not queue another.
void ArchiveFront::drop_next_chunk(std::chrono::milliseconds stall) {
  std::lock_guard lock(mutex_);
  drop_stall_ = stall;
}

void ArchiveFront::download(const httplib::Request& q, httplib::Response& r) {
  RangeMode mode;
  bool weak;
  {
    // Both switches are copied in one short lock, so that the model call and the answer run
    // without holding `mutex_`.
    std::lock_guard lock(mutex_);
    mode = range_mode_;
    weak = weak_etags_;
  }
  const std::string revision = unquoted(q.get_header_value("If-Match"));
  protocol::DownloadRequest request{.node = NodeId(segment_after(q.path, "/nodes/")),
                                    .if_match = Revision(revision)};
  const auto range = asked_range(q);
  // Under `kIgnore` the range is parsed but not passed on, so `start` and `end` keep their
  // defaults and the answer is a 200.
  const bool ranged = range && mode == RangeMode::kHonour;
  if (ranged) std::tie(request.start, request.end) = *range;
  auto chunk = model_->download(request);
  if (!chunk) return fail(r, chunk.error());
  // The tag repeats the revision the client named in If-Match, bare in `revision`, so the quotes
  // are put back here.
  r.set_header("ETag", (weak ? "W/\"" : "\"") + revision + "\"");
  if (chunk->sha256) r.set_header("X-Content-SHA256", *chunk->sha256);
  if (ranged) {
    r.status = 206;
    // The end is inclusive and comes from the bytes delivered, not those asked for: from 100, a
    // chunk of 50 bytes in a file of 150 gives "bytes 100-149/150".
    r.set_header("Content-Range", "bytes " + std::to_string(request.start) + "-" +
                                      std::to_string(request.start + chunk->data.size() - 1) + "/" +
                                      std::to_string(chunk->total));
  } else {
    r.status = 200;
  }
  if (chunk->data.empty()) return r.set_content("", "application/octet-stream");
  // Streamed from the model's answer: a copy into a string would double the
  // server's share of a large download.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(chunk->data));
  // httplib calls the provider after this method has returned, when `chunk` is gone. The lambda's
  // shared pointer keeps the bytes alive until the answer is sent.
  r.set_content_provider(bytes->size(), "application/octet-stream",
                         [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                           return sink.write(reinterpret_cast<const char*>(bytes->data()) + offset,
                                             length);
                         });
}

void ArchiveFront::upload_session(const httplib::Request& q, httplib::Response& r) {
  const UploadId id(segment_after(q.path, "/uploads/"));
  // Set before any branch, so that refusals carry it too.
  r.set_header("Tus-Resumable", "1.0.0");
  if (q.method == "HEAD") {
    auto offset = model_->upload_offset(id);
    if (!offset) return fail(r, offset.error());
    r.status = 200;
    r.set_header("Upload-Offset", std::to_string(*offset));
    return;
  }
  if (q.method == "PATCH") {
    std::optional<std::chrono::milliseconds> stall;
    {
      std::lock_guard lock(mutex_);
      // Taken and cleared in one step under the lock, so that exactly one chunk is dropped even
      // when several arrive at once.
      stall = std::exchange(drop_stall_, std::nullopt);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(q.body.data());
    // A dropped chunk of 10 bytes hands 5 to the model, so the session's offset really moves by a
    // part the client is not told of.
    const std::size_t taken = stall ? q.body.size() / 2 : q.body.size();
    auto offset =
        model_->upload_chunk(id, std::stoull(q.get_header_value("Upload-Offset")), {bytes, taken});
    // The model's result is discarded even when it succeeded. The sleep comes after the lock is
    // released, so other requests and the setters are not held up; a HEAD then tells the client
    // where to resume.
    if (stall) {
      std::this_thread::sleep_for(*stall);
      r.status = 500;
      return;
    }
    if (!offset) return fail(r, offset.error());
    r.status = 204;
    r.set_header("Upload-Offset", std::to_string(*offset));
    return;
  }
  if (q.method == "POST" && q.path.ends_with("/commit")) {
    auto request = json::read_text<protocol::CommitRequest>(q.body);
    if (!request) {
      r.status = 400;
      return;
    }
    answer(r, model_->commit_upload(*request, q.get_header_value("Idempotency-Key")));
    return;
  }
  // A plain GET ends here, as does a POST that is not a commit.
  r.status = 404;
}

}  // namespace corvessa::http::testing
