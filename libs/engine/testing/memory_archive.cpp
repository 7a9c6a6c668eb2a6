/*
 * Plays the remote archive for tests, with two ways into one `state_`. Tests act as another device
 * through path-based methods, which look up the node, take its current revision and mark the test
 * as failed when the state refuses. The client's calls all pass through `serve`, which prefers a
 * scripted answer, otherwise applies the call to the state, and may then drop the answer. `mutex_`
 * guards the state on both ways, so a test can edit while an engine is calling. Calls that carry
 * an idempotency key wrap their change in `once`, which is what a repeat after a lost answer
 * meets.
 */
#include "engine/testing/memory_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/relpath.h"

namespace corvessa::engine::testing {

namespace call = protocol::testing::call;
using protocol::ApiError;
using protocol::AvailabilityStatus;
using protocol::ClientError;
using protocol::CommitTarget;
using protocol::Cursor;
using protocol::DeletedFrom;
using protocol::Entry;
using protocol::ErrorCode;
using protocol::NodeId;
using protocol::UploadId;

// `state_` is built from `root_id_`, so `root_id_` has to be declared before it in the class.
MemoryArchive::MemoryArchive() : root_id_("1"), state_(root_id_) {}

// `operation` is the position of the call's type in `protocol::testing::Call`, the same index
// `serve` computes. Counts add up: asking for 1 and then 2 on one operation drops its next three
// unscripted answers.
void MemoryArchive::lose_answers(std::size_t operation, int count) {
  std::lock_guard lock(mutex_);
  lost_[operation] += count;
}

// Common path of the client's calls: `queue` holds the scripted answers for this operation, `call`
// describes the request, and `apply` carries it out on the state.
template <class C, class T, class Apply>
MemoryArchive::Result<T> MemoryArchive::serve(protocol::testing::AnswerQueue<C, T>& queue, C call,
                                              Apply apply) {
  // A scripted answer returns before the state is touched and uses up no lost answer. `call` is
  // moved from here even when nothing is scripted, so `apply` has to work from the caller's own
  // arguments.
  if (auto scripted = script_.answer(queue, std::move(call))) return std::move(*scripted);
  std::lock_guard lock(mutex_);
  // Runs before the loss is decided, so a lost answer still leaves its change in the archive, as
  // when a connection breaks after the server has done the work. Deciding first would test a
  // request that never arrived.
  Result<T> answer = apply(state_);
  // Builds an empty call of type `C` only to learn its index in the variant.
  int& lost = lost_[protocol::testing::Call(std::in_place_type<C>).index()];
  // With a count of 1, the first call changes the state and gives a network error, and the next
  // one gets its real answer. A refusal from the state is replaced too, and uses up the count just
  // the same.
  if (lost > 0) {
    --lost;
    return std::unexpected(ClientError::network("risposta persa"));
  }
  return answer;
}

// ---- Another device ----

namespace {

// Fails the test with the refusal and gives an empty entry.
Entry or_fail(protocol::SyncApi::Result<Entry> result, std::string_view what,
              std::string_view path) {
  if (result) return std::move(*result);
  // This doesn't stop the test: the caller goes on with the empty entry below.
  ADD_FAILURE() << what << " " << path << ": " << protocol::to_string(result.error());
  return Entry();
}

}  // namespace

// Takes the lock that `ensure_folder` relies on its caller to hold.
Entry MemoryArchive::make_folder(std::string_view path) {
  std::lock_guard lock(mutex_);
  return ensure_folder(path);
}

// The caller must hold `mutex_`. Walks down from the root, keeping in `folder` the id of the last
// level reached, and creates just the levels that are missing. For "a/b/c" with only "a" there, it
// finds "a", creates "b" below it and then "c" below "b". A path without components gives the
// root's entry.
Entry MemoryArchive::ensure_folder(std::string_view path) {
  NodeId folder = root_id_;
  std::string walked;
  const platform::RelPath rel = platform::RelPath::parse(path);
  for (const std::string& name : rel.components()) {
    walked += walked.empty() ? name : "/" + name;
    if (auto existing = state_.at(walked)) {
      folder = *existing;
      continue;
    }
    auto created = state_.create_folder(folder, name);
    // Levels created before the refusal stay in the archive.
    if (!created) return or_fail(std::move(created), "cartella", path);
    folder = created->id;
  }
  return state_.entry(folder);
}

// Creates or overwrites, depending on what the path holds now, and makes missing parent folders on
// the way, unlike `move`.
Entry MemoryArchive::put_file(std::string_view path, std::string_view content) {
  const platform::RelPath rel = platform::RelPath::parse(path);
  const std::optional<platform::RelPath> parent = rel.parent();
  // Only the root has no parent, and it can't be a file; refusing it here also keeps
  // `components().back()` below off an empty list.
  if (!parent) return or_fail(std::unexpected(ClientError::protocol("radice")), "file", path);
  std::lock_guard lock(mutex_);
  const Entry folder = ensure_folder(parent->as_string());
  if (auto existing = state_.at(path)) {
    const Entry current = state_.entry(*existing);
    // The revision was read under the same lock, so no client call can make it stale before the
    // write.
    return or_fail(
        state_.write({CommitTarget::Overwrite{current.id, current.revision}}, std::string(content)),
        "file", path);
  }
  return or_fail(state_.write({CommitTarget::NewFile{folder.id, rel.components().back()}},
                              std::string(content)),
                 "file", path);
}

// `to` gives both the new folder and the new name: "docs/a.txt" to "carte/b.txt" moves and renames
// in one step. The target folder must exist already.
Entry MemoryArchive::move(std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  const platform::RelPath target = platform::RelPath::parse(to);
  auto node = state_.at(from);
  auto folder = target.parent() ? state_.at(target.parent()->as_string()) : std::nullopt;
  // Also stops a root target before `components().back()` is reached.
  if (!node || !folder || target.is_root()) {
    return or_fail(std::unexpected(ClientError::protocol("percorso inesistente")), "spostamento",
                   std::string(from) + " -> " + std::string(to));
  }
  const Entry current = state_.entry(*node);
  return or_fail(state_.move(*node, current.revision, *folder, target.components().back()),
                 "spostamento", from);
}

void MemoryArchive::trash(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto node = state_.at(path);
  if (!node) {
    ADD_FAILURE() << "cestino " << path << ": percorso inesistente";
    return;
  }
  // The null pointer stands where `trash_node` passes the client's expected revision, so this
  // deletion sets no such condition. The origin differs as well: another device here, this device
  // there.
  auto trashed = state_.trash(*node, nullptr, /*recursive=*/true, DeletedFrom::kOtherDevice);
  if (!trashed) ADD_FAILURE() << "cestino " << path << ": " << protocol::to_string(trashed.error());
}

// The path must exist: a missing one fails the test, whereas `find` reports it quietly.
Entry MemoryArchive::set_status(std::string_view path, AvailabilityStatus status) {
  std::lock_guard lock(mutex_);
  auto node = state_.at(path);
  if (!node)
    return or_fail(std::unexpected(ClientError::protocol("percorso inesistente")), "stato", path);
  return or_fail(state_.set_status(*node, status), "stato", path);
}

Entry MemoryArchive::set_shared(std::string_view path, bool shared) {
  std::lock_guard lock(mutex_);
  auto node = state_.at(path);
  if (!node)
    return or_fail(std::unexpected(ClientError::protocol("percorso inesistente")), "condivisione",
                   path);
  return or_fail(state_.set_shared(*node, shared), "condivisione", path);
}

void MemoryArchive::expire_cursors() {
  std::lock_guard lock(mutex_);
  state_.expire_cursors();
}

void MemoryArchive::replace_root(protocol::NodeId id) {
  std::lock_guard lock(mutex_);
  // Copied before `id` is moved into the state. Both have to change together, since
  // `ensure_folder` starts from `root_id_` and looks paths up in `state_`.
  root_id_ = id;
  state_.replace_root(std::move(id));
}

void MemoryArchive::set_sync_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  state_.sync_enabled = enabled;
}

void MemoryArchive::set_quota_total(std::optional<std::uint64_t> total) {
  std::lock_guard lock(mutex_);
  state_.quota_total = total;
}

void MemoryArchive::set_page_size(std::size_t entries) {
  std::lock_guard lock(mutex_);
  // A size of 0 becomes 1, so a page always has room for an entry.
  state_.page_size = std::max<std::size_t>(entries, 1);
}

// A missing path gives no value and no test failure, so tests can use this to check that something
// is absent. The entry is handed out by value and doesn't depend on the lock once returned.
std::optional<Entry> MemoryArchive::find(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto node = state_.at(path);
  if (!node) return std::nullopt;
  return state_.entry(*node);
}

bool MemoryArchive::ever_held(const std::string& content) const {
  std::lock_guard lock(mutex_);
  return state_.ever_held(content);
}

std::vector<std::string> MemoryArchive::trashed_by_client() const {
  std::lock_guard lock(mutex_);
  return state_.trashed_by_client();
}

std::optional<std::string> MemoryArchive::content(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto node = state_.at(path);
  if (!node) return std::nullopt;
  return state_.content(*node);
}

UserTree MemoryArchive::tree() const {
  std::lock_guard lock(mutex_);
  return state_.tree();
}

// ---- The client's calls ----

using protocol::testing::copy;

MemoryArchive::Result<protocol::AccountStatus> MemoryArchive::account() {
  return serve(
      answers().account, call::Account{},
      [](ArchiveState& state) -> Result<protocol::AccountStatus> { return state.account(); });
}

MemoryArchive::Result<protocol::TreePage> MemoryArchive::list_tree(
    std::optional<std::string_view> page_token) {
  // The call object gets its own copy of the token, while the lambda uses the caller's view, which
  // is valid because `serve` runs it before returning.
  return serve(answers().list_tree, call::ListTree{copy(page_token)},
               [&](ArchiveState& state) { return state.list_tree(page_token); });
}

MemoryArchive::Result<protocol::ChangesPage> MemoryArchive::changes(const Cursor& cursor,
                                                                    std::uint32_t limit,
                                                                    std::uint32_t wait_s) {
  // `wait_s` appears in the call but isn't passed to the state, so an unscripted answer doesn't
  // depend on the wait asked for.
  return serve(answers().changes, call::Changes{cursor, limit, wait_s},
               [&](ArchiveState& state) { return state.changes(cursor, limit); });
}

MemoryArchive::Result<Cursor> MemoryArchive::latest_cursor() {
  return serve(answers().latest_cursor, call::LatestCursor{},
               [](ArchiveState& state) -> Result<Cursor> { return state.cursor(); });
}

MemoryArchive::Result<Entry> MemoryArchive::create_folder(
    const protocol::CreateFolderRequest& request, std::string_view idempotency_key) {
  return serve(answers().create_folder, call::CreateFolder{request, std::string(idempotency_key)},
               [&](ArchiveState& state) {
                 // The key belongs to this operation: each kind of keyed call has its own `once`
                 // record in the state. A client that lost the answer repeats the request with the
                 // same key and arrives here again.
                 return state.created_folders.once(idempotency_key, [&] {
                   return state.create_folder(request.parent, request.name);
                 });
               });
}

MemoryArchive::Result<protocol::UploadSession> MemoryArchive::upload_create(
    const protocol::UploadCreateRequest& request, std::string_view idempotency_key) {
  return serve(answers().upload_create, call::UploadCreate{request, std::string(idempotency_key)},
               [&](ArchiveState& state) -> Result<protocol::UploadSession> {
                 auto opened = state.opened_uploads.once(
                     idempotency_key, [&] { return state.open_upload(request); });
                 if (!opened) return opened;
                 // The session is read from the state on every call, not taken from what `once`
                 // gave, so a repeated request sees the upload as it stands now.
                 return state.session(opened->upload_id);
               });
}

MemoryArchive::Result<std::uint64_t> MemoryArchive::upload_offset(const UploadId& upload_id) {
  return serve(answers().upload_offset, call::UploadOffset{upload_id},
               [&](ArchiveState& state) { return state.upload_offset(upload_id); });
}

// There is no key here: a repeated chunk reaches the state again, with its offset to show where it
// belongs. After a lost answer the client can ask `upload_offset` how far the upload got.
MemoryArchive::Result<std::uint64_t> MemoryArchive::upload_chunk(
    const UploadId& upload_id, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return serve(answers().upload_chunk, protocol::testing::chunk_call(upload_id, offset, bytes),
               [&](ArchiveState& state) { return state.upload_chunk(upload_id, offset, bytes); });
}

MemoryArchive::Result<Entry> MemoryArchive::commit_upload(const protocol::CommitRequest& request,
                                                          std::string_view idempotency_key) {
  return serve(answers().commit_upload, call::CommitUpload{request, std::string(idempotency_key)},
               [&](ArchiveState& state) {
                 return state.commits.once(idempotency_key, [&] { return state.commit(request); });
               });
}

MemoryArchive::Result<Entry> MemoryArchive::move_node(const protocol::MoveRequest& request,
                                                      std::string_view idempotency_key) {
  return serve(answers().move_node, call::MoveNode{request, std::string(idempotency_key)},
               [&](ArchiveState& state) {
                 return state.moves.once(idempotency_key, [&] {
                   // Passes on the revision the client expects, not the current one as the
                   // test-side `move` does, so a client working from old knowledge is judged by
                   // the state.
                   return state.move(request.node, request.if_match, request.new_parent,
                                     request.new_name);
                 });
               });
}

MemoryArchive::Result<void> MemoryArchive::trash_node(const protocol::TrashRequest& request,
                                                      std::string_view idempotency_key) {
  return serve(answers().trash_node, call::TrashNode{request, std::string(idempotency_key)},
               [&](ArchiveState& state) -> Result<void> {
                 // The call itself answers with nothing, so `true` stands for success inside
                 // `once` and is dropped below; an error is passed on unchanged.
                 auto trashed = state.trashes.once(idempotency_key, [&]() -> Result<bool> {
                   auto done = state.trash(request.node, &request.if_match, request.recursive,
                                           DeletedFrom::kThisDevice);
                   if (!done) return std::unexpected(std::move(done.error()));
                   return true;
                 });
                 if (!trashed) return std::unexpected(std::move(trashed.error()));
                 return {};
               });
}

MemoryArchive::Result<protocol::DownloadChunk> MemoryArchive::download(
    const protocol::DownloadRequest& request) {
  return serve(answers().download, call::Download{request},
               [&](ArchiveState& state) { return state.download(request); });
}

// Accepted without touching the state; only a scripted or lost answer makes it fail.
MemoryArchive::Result<void> MemoryArchive::report_mass_change(
    const protocol::MassChangeReport& report) {
  return serve(answers().report_mass_change, call::ReportMassChange{report},
               [](ArchiveState&) -> Result<void> { return {}; });
}

MemoryArchive::Result<Entry> MemoryArchive::upload_direct(
    const protocol::DirectUploadRequest& request, std::span<const std::uint8_t> content,
    std::string_view idempotency_key) {
  // The content is copied for the call object, while the state gets the caller's bytes directly.
  return serve(answers().upload_direct,
               call::UploadDirect{request, copy(content), std::string(idempotency_key)},
               [&](ArchiveState& state) {
                 return state.direct_uploads.once(idempotency_key,
                                                  [&] { return state.direct(request, content); });
               });
}

MemoryArchive::Result<protocol::TrashPage> MemoryArchive::list_trash(
    std::uint32_t limit, std::optional<std::string_view> cursor) {
  return serve(answers().list_trash, call::ListTrash{limit, copy(cursor)},
               [&](ArchiveState& state) -> Result<protocol::TrashPage> {
                 return state.list_trash(limit, cursor);
               });
}

MemoryArchive::Result<std::vector<protocol::TrashRestoreResult>> MemoryArchive::restore_trash(
    std::span<const NodeId> nodes, std::string_view idempotency_key) {
  return serve(answers().restore_trash,
               call::RestoreTrash{{nodes.begin(), nodes.end()}, std::string(idempotency_key)},
               [&](ArchiveState& state) {
                 return state.restores.once(
                     idempotency_key, [&]() -> Result<std::vector<protocol::TrashRestoreResult>> {
                       std::vector<protocol::TrashRestoreResult> results;
                       // Results keep the order of `nodes`, one for each, and the whole list
                       // counts as a single answer under the key. No nodes give an empty list, not
                       // an error.
                       for (const NodeId& node : nodes) results.push_back(state.restore(node));
                       return results;
                     });
               });
}

MemoryArchive::Result<protocol::WorkspaceList> MemoryArchive::list_workspaces() {
  return serve(
      answers().list_workspaces, call::ListWorkspaces{},
      [](ArchiveState&) -> Result<protocol::WorkspaceList> { return protocol::WorkspaceList{}; });
}

MemoryArchive::Result<std::unique_ptr<protocol::SyncApi>> MemoryArchive::workspace(
    std::string_view workspace_id) {
  return serve(answers().workspace, call::Workspace{std::string(workspace_id)},
               [](ArchiveState&) -> Result<std::unique_ptr<protocol::SyncApi>> {
                 // Whatever the id, the answer is a refusal by the API and not a network error; a
                 // test that needs a workspace has to script one.
                 return std::unexpected(ClientError::api(ApiError{
                     .code = ErrorCode::kNotFound, .message = "spazio di lavoro inesistente"}));
               });
}

MemoryArchive::Result<protocol::SharedList> MemoryArchive::list_shared() {
  // The qualified name picks the base class's own answer. A plain `list_shared()` would come back
  // to this override and enter `serve` again with `mutex_` already held. The other `SyncApi::`
  // calls below follow the same rule.
  return serve(answers().list_shared, call::ListShared{},
               [this](ArchiveState&) { return SyncApi::list_shared(); });
}

MemoryArchive::Result<std::unique_ptr<protocol::SyncApi>> MemoryArchive::shared(
    std::string_view share_id) {
  return serve(answers().shared, call::Shared{std::string(share_id)},
               [&](ArchiveState&) { return SyncApi::shared(share_id); });
}

MemoryArchive::Result<protocol::RansomwareList> MemoryArchive::ransomware_list() {
  return serve(
      answers().ransomware_list, call::RansomwareList{},
      [](ArchiveState&) -> Result<protocol::RansomwareList> { return protocol::RansomwareList{}; });
}

MemoryArchive::Result<std::optional<protocol::RansomwareListUpdate>>
MemoryArchive::ransomware_list_if_changed(std::optional<std::string_view> etag) {
  return serve(answers().ransomware_list_if_changed, call::RansomwareListIfChanged{copy(etag)},
               [](ArchiveState&) -> Result<std::optional<protocol::RansomwareListUpdate>> {
                 // No value means no update, whatever `etag` the client sends; a list reaches the
                 // client through a scripted answer.
                 return std::nullopt;
               });
}

MemoryArchive::Result<protocol::SecurityPauseResult> MemoryArchive::report_security_pause(
    const protocol::SecurityPauseReport& report) {
  return serve(answers().report_security_pause, call::ReportSecurityPause{report},
               [](ArchiveState&) -> Result<protocol::SecurityPauseResult> {
                 return protocol::SecurityPauseResult{};
               });
}

MemoryArchive::Result<std::optional<protocol::PleskBackupFolder>>
MemoryArchive::plesk_backup_folder() {
  return serve(answers().plesk_backup_folder, call::PleskBackupFolder{},
               [this](ArchiveState&) { return SyncApi::plesk_backup_folder(); });
}

MemoryArchive::Result<std::unique_ptr<protocol::SyncApi>> MemoryArchive::plesk_backup() {
  return serve(answers().plesk_backup, call::PleskBackup{},
               [this](ArchiveState&) { return SyncApi::plesk_backup(); });
}

MemoryArchive::Result<void> MemoryArchive::device_wipe_done(
    const protocol::WipeDoneReport& report) {
  // The report goes to the base class as well as into the call object; the archive's state stays
  // as it is.
  return serve(answers().device_wipe_done, call::DeviceWipeDone{report},
               [&](ArchiveState&) { return SyncApi::device_wipe_done(report); });
}

MemoryArchive::Result<void> MemoryArchive::logout() {
  // The state doesn't remember the logout, so later calls are still served as before.
  return serve(answers().logout, call::Logout{}, [](ArchiveState&) -> Result<void> { return {}; });
}

}  // namespace corvessa::engine::testing
