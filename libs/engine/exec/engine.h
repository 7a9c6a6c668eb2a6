#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/db/db.h"
#include "engine/events.h"
#include "engine/exec/config.h"
#include "engine/exec/batch_flush.h"
#include "engine/exec/cycle.h"
#include "engine/exec/error.h"
#include "engine/exec/fail_key.h"
#include "engine/exec/finish_slice.h"
#include "engine/exec/guard_status.h"
#include "engine/exec/item_failure.h"
#include "engine/exec/mass_change.h"
#include "engine/exec/run_rule.h"
#include "engine/journal.h"
#include "engine/model/placements.h"
#include "engine/model/remote_row.h"
#include "engine/move_denied.h"
#include "engine/perimeter.h"
#include "engine/plan/action.h"
#include "engine/plan/note.h"
#include "engine/scan.h"
#include "engine/selective.h"
#include "engine/transfer.h"
#include "platform/local_fs.h"
#include "platform/rules.h"
#include "protocol/account.h"
#include "protocol/account_status.h"
#include "protocol/clock.h"
#include "protocol/content_hash.h"
#include "protocol/error.h"
#include "protocol/ransomware.h"
#include "protocol/sync_api.h"

namespace corvessa::engine::exec {

// The server's ransomware list as far as the engine knows it.
struct RansomwareNotFetched {};
struct RansomwareUnavailable {};
using RansomwareState =
    std::variant<RansomwareNotFetched, protocol::RansomwareList, RansomwareUnavailable>;

// This engine's place in the fleet's cross-perimeter registry.
struct CrossRegistration {
  std::string key;
  std::shared_ptr<perimeter::CrossPerimeter> registry;
};

// What a root check found.
enum class RootStatus {
  kOurs,
  // Not the perimeter's folder: a disk not mounted, a folder moved.
  kAway,
  // The perimeter's folder, whose marker cannot be written for lack of room.
  kNoSpace,
};

// Whether the local root, as the engine sees it, is the folder this perimeter
// synchronises: a disk not mounted leaves an empty folder in its place, which
// would read as every file deleted. Asked through the engine's own handle on
// the root, which may no longer be what the root's path names. It has no
// empty state, so parts that leave it out do not compile: no engine can take
// just any folder for its root. A check may keep what it learnt between
// calls (a marker owed until it is written).
class RootCheck {
 public:
  // Not explicit: the parts are filled in with a lambda.
  template <class Check>
  requires(!std::same_as<std::remove_cvref_t<Check>, RootCheck> &&
           std::is_invocable_r_v<RootStatus, Check&, const platform::LocalFs&>)
      RootCheck(Check check)
      : check_(std::move(check)) {}

  RootStatus operator()(const platform::LocalFs& root) const { return check_(root); }

 private:
  std::function<RootStatus(const platform::LocalFs&)> check_;
};

// Keeps one synchronised perimeter in step with its scope on the server.
// Used by one thread at a time; it reaches the outside only through the
// interfaces it was opened with and its own state database.
class Engine {
 public:
  struct Parts {
    std::unique_ptr<platform::LocalFs> fs;
    std::shared_ptr<const platform::PlatformRules> rules;
    std::shared_ptr<protocol::SyncApi> api;
    std::shared_ptr<protocol::Clock> clock;
    std::unique_ptr<events::EventSink> sink;
    RootCheck root_check;
  };

  // Opens or creates the state database, makes the mass-change window count
  // from now and rebases the upload guard's memory onto this process's clock.
  static EngineResult<Engine> open(const std::filesystem::path& db_path, Parts parts,
                                   EngineConfig config);

  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;

  // Setters pushed by the fleet; they take effect at the next cycle.
  void set_rights(const perimeter::PerimeterRights& rights);
  void set_protection(std::optional<MassProtection> mass_protection, bool upload_guard,
                      Exclusions exclusions);
  void set_user_paused(bool on);
  void set_root_web_url(std::optional<std::string> url);
  void retry_uploads_now();
  void retry_failed_items();
  // The watcher saw a change: what was up to date no longer is, until the
  // next cycle has looked.
  void local_change_seen();
  void set_cross_perimeter(std::optional<CrossRegistration> cross);
  void set_ransomware_list(protocol::RansomwareList list);
  // While on, each cycle ends after the remote refresh, so nothing arrives
  // locally before the user's first choice of folders.
  void set_first_choice_hold(bool on) { first_choice_hold_ = on; }
  // Makes the next cycle list the whole remote tree.
  EngineResult<void> force_remote_snapshot();

  EngineResult<std::optional<std::string>> remote_cursor();
  // Time left in the current back-off.
  std::optional<std::uint64_t> retry_wait_ms() const;
  // A failed item may run again: its retry time has come, or the last run
  // left it failed without one.
  bool item_retry_due() const;
  // Never synchronised yet: the base table is empty.
  EngineResult<bool> is_fresh();
  const events::EngineState& state() const { return state_; }
  // The account's quota as the last cycle read it.
  const std::optional<protocol::Quota>& quota() const { return quota_; }
  const EngineConfig& config() const { return config_; }
  std::size_t workers_now() const { return workers_now_; }

  // A permanent stop: every later cycle only reports the reason.
  void stop(events::StopReason reason);

  // One cycle.
  EngineResult<Cycle> sync_once();
  // Cycles until nothing is left, a stop rule applies or `max_cycles` ran.
  EngineResult<Cycle> run_until_idle(unsigned max_cycles);
  // Refreshes what this perimeter tells the others about its new files.
  EngineResult<void> refresh_local();
  void publish_pending_new(const model::BaseMap& base, const scan::LocalScan& scan,
                           const protocol::NodeId& root);
  // Notes: one event per lasting problem, and its end announced.
  void note(plan::Note note);
  // Resolves the raised keys of the families that end which this cycle did
  // not raise again.
  void resolve_stale_notes();
  // Puts a set-aside item back at `home`, or beside it under a conflict name
  // when the place is taken; gives where the item now is.
  std::expected<platform::RelPath, platform::FsError> restore_aside(const platform::RelPath& aside,
                                                                    const platform::RelPath& home);
  // Forgets the known nodes whose local path the exclusions now match.
  EngineResult<void> forget_excluded(Cycle& cycle, const protocol::NodeId& root);

  // The state machine shared by every step of the executor.
  // Emits StateChanged only for a real change.
  void set_state(events::EngineState state);
  // Emits the event unless its key is already raised.
  void emit_once(const std::string& key, events::EngineEvent event);
  // Maps a server failure to a stop, a pause, a back-off, offline or an
  // item failure; gives Fail::Item or Fail::Abort.
  Fail on_api_error(const protocol::ClientError& error, Cycle& cycle);
  void update_quota(const protocol::AccountStatus& account);

  // The server folder that holds local path `path`: the root for a top-level
  // item, else the node matched to its parent folder in this cycle.
  static std::optional<protocol::NodeId> resolve_parent(const Cycle& cycle,
                                                        const platform::RelPath& path,
                                                        const protocol::NodeId& root);
  // The reaction of every step to a local file-system error: at most one
  // event, and the item waits for the next cycle.
  // `needed`: the bytes the item takes on the disk, told when it is full.
  Fail fs_fail(const platform::RelPath& path, platform::FsErrorKind kind,
               std::optional<std::uint64_t> needed = std::nullopt);
  // The staging file name of a download of this revision of the node.
  static std::string dl_name(std::string_view node, std::string_view revision);

  // Ends every executed action: a success forgets the item's failures, a
  // transient server failure schedules its next attempt or gives up on it.
  // Reads and clears the cycle's `server_trouble` in every case.
  void track_item(const std::optional<FailKey>& key, const Outcome& outcome, Cycle& cycle);
  // Whether a failed item waits for space on the local disk.
  bool waits_for_space() const;
  // Leaves out the items whose retry time has not come, and forgets the
  // failures of items no longer planned.
  std::vector<plan::Action> skip_failing_items(std::vector<plan::Action> actions, Cycle& cycle);

  // The gate before the plan runs: holds bursts of deletions and overwrites
  // for the user's decision, lets approved ones through once.
  EngineResult<std::vector<plan::Action>> mass_gate(std::vector<plan::Action> actions,
                                                    Cycle& cycle);
  // Runs what the gates let through, in plan order.
  Outcome execute_all(const std::vector<plan::Action>& actions, Cycle& cycle);

  // Server changes go through the journal: written with a fresh key before
  // the first send, gone only with their effect or a definitive refusal.
  // `local_path` is where the item is locally, for what a refusal holds; a
  // replayed entry has none.
  Outcome journal_op(db::OpKind kind, Cycle& cycle, const platform::RelPath& local_path = {});
  Outcome run_op(db::PendingOp op, Cycle& cycle, const platform::RelPath& local_path = {});
  // Counts one server deletion in the mass-change window.
  EngineResult<void> record_recent();
  // Whether a refused entry stays, what is held and who is told.
  Fail op_failed(std::int64_t id, const platform::RelPath& path, protocol::ClientError error,
                 Cycle& cycle);
  void item_error(const platform::RelPath& path, const protocol::ClientError& error);
  // One operation id per deleted tree and cycle.
  EngineResult<std::string> trash_operation(const platform::RelPath& path, Cycle& cycle);
  // Withdraws a deletion the user's role does not allow.
  EngineResult<void> deny_trash(const protocol::NodeId& node,
                                const std::optional<platform::RelPath>& path, Cycle& cycle);
  // Local steps of the plan; none overwrites or deletes what the user changed.
  Outcome local_move(const plan::Action::LocalMove& action, Cycle& cycle);
  Outcome local_delete(const plan::Action::LocalDelete& action, Cycle& cycle);
  Outcome local_rmdir(const plan::Action::LocalRmdir& action, Cycle& cycle);
  // Renames the local version of an item in conflict to a free name beside
  // it; a brake stops copies of one content made over and over.
  Outcome exec_conflict_copy(const plan::Action::ConflictCopy& action, Cycle& cycle);
  // A free conflict-copy name, locally and among the server's items of the
  // folder.
  platform::RelPath conflict_name_cx(const Cycle& cycle, const platform::RelPath& path,
                                     bool is_dir);
  // A free conflict-copy name on the local disk, for a file.
  platform::RelPath conflict_name(const platform::RelPath& path);
  // Whether the holder of the name of the last refused move is itself moved
  // by this plan; forgets that holder.
  bool last_conflict_is_moving(const std::set<protocol::NodeId>& moved);

  // Transfers: the engine-thread steps around the network part of uploads
  // and downloads. Nothing is sent before the upload is journalled; nothing
  // local is replaced unless its content is still the one planned.
  std::expected<protocol::CommitTarget, Fail> upload_target(
      const platform::RelPath& path, const std::optional<plan::Overwrite>& overwrite,
      const Cycle& cycle, const protocol::NodeId& root);
  std::expected<transfer::UploadJob, Fail> upload_prepare(const plan::Action::Upload& action,
                                                          protocol::CommitTarget target,
                                                          Cycle& cycle);
  Outcome run_upload_job(transfer::UploadJob job, Cycle& cycle, const protocol::NodeId& root);
  Outcome upload_finish(const transfer::UploadJob& job, const transfer::UpNet& net, Cycle& cycle,
                        const protocol::NodeId& root);
  std::expected<transfer::DownloadJob, Fail> download_prepare(const protocol::NodeId& node,
                                                              const platform::RelPath& path,
                                                              const Cycle& cycle);
  Outcome download_finish(const transfer::DownloadJob& job, const transfer::DlNet& net,
                          const plan::Action::Download& action, Cycle& cycle,
                          const protocol::NodeId& root);
  // The same finish steps with the rows of a success left in `slice`, to be
  // committed together with other transfers; the success counts only once
  // the slice is committed. A finished download's placement must be
  // recorded first.
  Outcome upload_finish(const transfer::UploadJob& job, const transfer::UpNet& net, Cycle& cycle,
                        const protocol::NodeId& root, FinishSlice& slice);
  Outcome download_finish(const transfer::DownloadJob& job, const transfer::DlNet& net,
                          const plan::Action::Download& action, Cycle& cycle,
                          const protocol::NodeId& root, FinishSlice& slice);
  // Protections and selective sync: the user's answers to held mass changes
  // and to the upload guard's pause, the folders kept online only, and the
  // freeing of local copies. Called between cycles.
  EngineResult<std::vector<MassChangeInfo>> pending_mass_changes();
  EngineResult<void> resolve_mass_change(std::string_view id, bool accept);
  EngineResult<std::optional<UploadGuardInfo>> upload_guard_status();
  EngineResult<void> resolve_upload_guard(bool resume);
  EngineResult<selective::SelectiveTree> selective_tree();
  EngineResult<void> set_selective_exclusions(std::set<protocol::NodeId> nodes);
  // Frees the local copies of the whole root, at most `budget` files per
  // call; true once nothing more can go.
  EngineResult<bool> evict_all_step(std::size_t budget);

 private:
  Engine(db::Db db, std::filesystem::path db_path, Parts parts, EngineConfig config,
         std::set<protocol::NodeId> selective);

  void emit(events::EngineEvent event);
  void back_off(const protocol::ApiError& error, bool maintenance);

  // The steps of the cycle, in order.
  Outcome cycle(Cycle& cycle);
  Outcome stop_root_unavailable();
  Outcome pause_disk_full();
  // The root is a folder and holds its marker.
  bool root_present() const;
  RootStatus root_status() const;
  Outcome check_staging();
  // The perimeter's root folder id.
  std::expected<protocol::NodeId, Fail> check_account(Cycle& cycle);
  // Finishes or undoes the set-aside moves of interrupted downloads.
  Outcome recover_intents();
  Outcome replay_ops(Cycle& cycle);
  void adopt_failure(const FailKey& key);
  events::ItemErrorCode blocked_error(const platform::RelPath& path,
                                      const protocol::ApiError& error);
  Outcome run_create_folder(const db::PendingOp& op, const db::OpKind::CreateFolder& kind,
                            const protocol::NodeId& root, Cycle& cycle);
  Outcome run_move(const db::PendingOp& op, const db::OpKind::Move& kind,
                   const protocol::NodeId& root, const platform::RelPath& local_path, Cycle& cycle);
  Outcome run_trash(const db::PendingOp& op, const db::OpKind::Trash& kind,
                    const protocol::NodeId& root, Cycle& cycle);
  Outcome refresh_remote(Cycle& cycle);
  EngineResult<scan::SkipSet> selective_step(Cycle& cycle, const protocol::NodeId& root);
  EngineResult<void> cleanup_staging(const model::RemoteMap& remote);
  void report_links(const scan::LocalScan& scan);
  EngineResult<model::PlacementMap> load_placements(const Cycle& cycle);
  EngineResult<void> handle_notes(Cycle& cycle, const std::vector<plan::Note>& notes);
  void keep_cross_waiting(const std::vector<plan::Note>& notes,
                          const std::vector<plan::Action>& actions);
  EngineResult<std::vector<plan::Action>> upload_guard(std::vector<plan::Action> actions,
                                                       Cycle& cycle);
  // Protections and selective sync, inside the cycle.
  EngineResult<void> flush_security_report();
  // The content entropy to remember for a file just sent or placed, as the
  // upload guard's next comparison; none when its type is not tracked or it
  // cannot be read.
  std::optional<std::uint32_t> entropy_to_remember(const platform::RelPath& path,
                                                   std::uint64_t size);
  // Commits the slice until nothing is left in it.
  Outcome commit_slice(FinishSlice& slice);
  // Lets the next scan recognise a finished download's staging file once it
  // is moved into place, should the program stop before its base row is
  // committed.
  std::expected<void, db::DbError> record_placement(db::Db& db, const transfer::DownloadJob& job);
  // The head and, for a large file, the middle of its content.
  std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> content_sample(
      const platform::RelPath& path, std::uint64_t size);
  std::pair<std::set<protocol::NodeId>, scan::SkipSet> selective_skip(
      const model::RemoteMap& remote, const model::BaseMap& base, const protocol::NodeId& root);
  // Removes the local copies of `nodes` that equal what the server holds;
  // gives the paths left in place.
  std::expected<std::vector<platform::RelPath>, Fail> evict(
      model::BaseMap& base, const model::RemoteMap& remote, const protocol::NodeId& root,
      const std::set<protocol::NodeId>& nodes, const std::set<protocol::NodeId>* journal_nodes,
      const std::set<std::string>* journal_paths, bool set_aside, std::size_t budget);
  void set_aside_evicted(const platform::RelPath& path, std::vector<platform::RelPath>& left);
  Outcome execute(const plan::Action& action, Cycle& cycle);
  Outcome update_base(const plan::Action::UpdateBase& action, Cycle& cycle);
  Outcome rebase_position(const plan::Action::RebasePosition& action, Cycle& cycle);
  Outcome forget_base(const plan::Action::ForgetBase& action, Cycle& cycle);
  Outcome local_mkdir(const plan::Action::LocalMkdir& action, Cycle& cycle);
  Outcome remote_mkdir(const plan::Action::RemoteMkdir& action, Cycle& cycle);
  Outcome remote_move(const plan::Action::RemoteMove& action, Cycle& cycle);
  Outcome remote_trash(const plan::Action::RemoteTrash& action, Cycle& cycle);
  // A transfer run on the engine's thread.
  Outcome download_inline(const plan::Action::Download& action, Cycle& cycle);
  Outcome upload_inline(const plan::Action::Upload& action, Cycle& cycle);
  Outcome execute_transfers(std::span<const plan::Action> batch, Cycle& cycle);
  // Whether a remote parent counts as the perimeter's root folder.
  bool is_root_parent(const std::optional<protocol::NodeId>& parent);
  // Grows or shrinks the transfer window by how the server answered.
  void adapt_window(const transfer::Net& net);
  void end_of_cycle(Cycle& cycle);
  // The transfers a cycle is about to run: told to the user, and the state
  // syncing while any action runs.
  void start_progress(const std::vector<plan::Action>& actions, Cycle& cycle);
  // One action finished, well or not; told at most every so often.
  void count_progress(const std::optional<FailKey>& key, bool succeeded, Cycle& cycle);
  // Nothing transfers once the cycle is over, whatever stopped it.
  void end_progress(Cycle& cycle);
  EngineResult<Standstill> standstill_of(const Cycle& cycle);
  EngineResult<Cycle> left_behind(Cycle last);

  db::Db db_;
  // Where `db_` is, for the reads of a cycle that go on beside it.
  std::filesystem::path db_path_;
  std::shared_ptr<platform::LocalFs> fs_;
  std::shared_ptr<const platform::PlatformRules> rules_;
  std::shared_ptr<protocol::SyncApi> api_;
  std::shared_ptr<protocol::Clock> clock_;
  std::unique_ptr<events::EventSink> sink_;
  RootCheck root_check_;
  EngineConfig config_;
  events::EngineState state_ = events::EngineState::Idle{};
  std::optional<events::StopReason> stop_reason_;
  FailureMap failures_;
  RansomwareState ransomware_;
  // What the last run left to the next cycle, and whether the next round
  // should give it that cycle.
  std::optional<Standstill> last_left_;
  // The record of the run's previous cycle, freed while the next one waits
  // for its walk: its maps take a while to free.
  std::optional<Cycle> retired_;
  bool rerun_due_ = false;
  std::optional<std::string> root_web_url_;
  std::optional<CrossRegistration> cross_;
  std::map<protocol::NodeId, std::string> cross_waiting_;
  MoveDeniedMap move_denied_;
  // By path: when each recent conflict copy was made, and of what content.
  std::unordered_map<std::string,
                     std::vector<std::pair<std::uint64_t, std::optional<protocol::ContentHash>>>>
      conflict_history_;
  std::unordered_set<std::string> raised_;
  std::unordered_set<std::string> raised_this_cycle_;
  std::set<protocol::NodeId> selective_;
  // Nodes whose local copy the whole-root eviction must keep.
  std::unordered_set<protocol::NodeId> evict_skip_;

  std::optional<std::uint64_t> last_daily_ms_;
  std::optional<protocol::Quota> quota_;
  std::optional<protocol::Quota> quota_hold_;
  std::optional<std::pair<protocol::Quota, std::uint64_t>> quota_wait_;
  std::uint64_t backoff_until_ms_ = 0;
  std::uint64_t storage_full_until_ms_ = 0;
  std::uint64_t space_missing_until_ms_ = 0;
  std::size_t worker_limit_ = 1;
  std::size_t workers_now_ = 1;
  // The role restrictions reported, as action name, colon and path.
  std::set<std::string> restricted_keys_;
  // Neutral transfer results since the window last changed.
  std::size_t worker_streak_ = 0;
  BatchFlush batch_flush_;
  bool quota_full_announced_ = false;
  // The item being run met a full local disk; `track_item` takes it.
  bool no_space_seen_ = false;
  bool first_choice_hold_ = false;
  std::optional<perimeter::PerimeterRights> applied_rights_;
};

}  // namespace corvessa::engine::exec
