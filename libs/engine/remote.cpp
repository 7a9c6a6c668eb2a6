/*
 * Keeps a local copy of the server's tree in the remote table and writes the feed cursor in the
 * same transaction as the rows it stands for. `refresh` starts from the stored cursor, or from a
 * full listing when there is none, and gives it to `follow`, which applies the feed page by page;
 * an expired cursor leads back to a listing. `catch_up` runs the same `follow` but reports expiry
 * instead of listing. Server and database errors share one variant and pass up unchanged.
 */
#include "engine/remote.h"

#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/db/meta.h"
#include "engine/model/remote_row.h"
#include "protocol/entry.h"
#include "protocol/error_code.h"
#include "protocol/tree.h"

namespace corvessa::engine::remote {

namespace {

using protocol::ChangeKind;
using protocol::ChangesPage;
using protocol::ClientError;
using protocol::Cursor;
using protocol::Entry;

constexpr std::string_view kClearSql = "DELETE FROM remote";

// UNION, not UNION ALL: a node already collected is not followed again, so
// a cycle of parent links in the mirror cannot make the walk endless.
constexpr std::string_view kDeleteSubtreeSql =
    "WITH RECURSIVE sub(id) AS (\n"
    "SELECT ?1 UNION SELECT r.node_id FROM remote r JOIN sub ON r.parent_id = sub.id\n"
    ") DELETE FROM remote WHERE node_id IN (SELECT id FROM sub)";

// A failure that carries no API error, for which `api_error()` is null, does not count as expiry.
bool is_cursor_expired(const ClientError& error) {
  const protocol::ApiError* api = error.api_error();
  return api != nullptr && api->code == protocol::ErrorCode::kCursorExpired;
}

std::expected<void, db::DbError> store_cursor(db::Db& db, const Cursor& cursor) {
  return db.meta_set(db::kMetaCursor, cursor.text());
}

// The cursor goes in after the rows and inside their transaction. Were it stored apart, a failure
// between the two would skip changes or leave a cursor older than the rows.
std::expected<void, db::DbError> apply_page(db::Db& db, const ChangesPage& page) {
  return db.tx([&](db::Db& tx) -> std::expected<void, db::DbError> {
    for (const protocol::Change& change : page.changes) {
      std::expected<void, db::DbError> applied;
      if (change.kind == ChangeKind::kDelete) {
        // The walk starts from the given id whether or not it has a row, so deleting an unknown
        // node removes nothing and still succeeds.
        applied = tx.execute(kDeleteSubtreeSql, change.node_id.text());
      } else if (change.entry) {
        applied = model::remote_upsert(tx, model::RemoteRow::from(*change.entry));
      }
      // An upsert without an entry leaves `applied` at its initial success, so the row stays as it
      // was and the page goes on.
      if (!applied) return applied;
    }
    return store_cursor(tx, page.cursor);
  });
}

}  // namespace

std::expected<Cursor, RefreshError> full_snapshot(db::Db& db, protocol::SyncApi& api) {
  // Each page is written while the server makes the next one; all of them
  // and the cursor go into one transaction, so a failure changes nothing.
  const auto fetch = [&api](std::optional<std::string> token) {
    // The task owns the token, and the view passed to the server call is made from that copy, so
    // it stays valid while the caller moves on to another page.
    return std::async(std::launch::async, [&api, token = std::move(token)] {
      return api.list_tree(token ? std::optional<std::string_view>(*token) : std::nullopt);
    });
  };
  return db.tx([&](db::Db& tx) -> std::expected<Cursor, RefreshError> {
    if (auto cleared = tx.execute(kClearSql); !cleared) {
      return std::unexpected(std::move(cleared.error()));
    }
    // A server that hands back a token it gave before would be listed for
    // ever.
    std::set<std::string> seen_tokens;
    // The future of an async task waits in its destructor. An early return below therefore blocks
    // until the request in flight has ended, and `api` is not used after this function.
    auto next = fetch(std::nullopt);
    for (;;) {
      auto page = next.get();
      if (!page) return std::unexpected(std::move(page.error()));
      if (page->next_page_token) {
        if (!seen_tokens.insert(*page->next_page_token).second) {
          return std::unexpected(
              protocol::ClientError::protocol("il server ripete la stessa pagina dell'elenco"));
        }
        // Asked for before this page's rows are written, so download and database work overlap.
        // The `get()` above has ended the previous request, so one at most is in flight.
        next = fetch(*page->next_page_token);
      }
      for (const Entry& entry : page->entries) {
        if (auto stored = model::remote_upsert(tx, model::RemoteRow::from(entry)); !stored) {
          return std::unexpected(std::move(stored.error()));
        }
      }
      if (!page->next_page_token) {
        // Of all the pages' snapshot cursors only the last page's is stored.
        if (auto stored = store_cursor(tx, page->snapshot_cursor); !stored) {
          return std::unexpected(std::move(stored.error()));
        }
        return std::move(page->snapshot_cursor);
      }
    }
  });
}

namespace {

// Pages the feed from `cursor` until the server has no more to give.
// `seen_cursors` stops a server that sends the client back to a page it has
// read already.
std::expected<void, RefreshError> follow(db::Db& db, protocol::SyncApi& api, Cursor cursor,
                                         std::set<std::string>& seen_cursors,
                                         RefreshOutcome& outcome) {
  while (true) {
    // Noted before the call, so a page that hands back the very cursor it was read from is caught
    // below.
    seen_cursors.insert(cursor.text());
    auto page = api.changes(cursor, kChangesPageLimit, /*wait_s=*/0);
    if (!page) return std::unexpected(std::move(page.error()));
    if (auto applied = apply_page(db, *page); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
    // Counted only once the page is committed.
    outcome.changes += page->changes.size();
    // Tested before the cursor check: a final page may repeat its cursor, as when nothing is new.
    if (!page->has_more) return {};
    if (seen_cursors.contains(page->cursor.text())) {
      return std::unexpected(
          protocol::ClientError::protocol("il server non fa avanzare il cursore delle modifiche"));
    }
    cursor = std::move(page->cursor);
  }
}

bool is_cursor_expired(const RefreshError& error) {
  const auto* client = std::get_if<ClientError>(&error);
  return client != nullptr && is_cursor_expired(*client);
}

}  // namespace

std::expected<RefreshOutcome, RefreshError> refresh(db::Db& db, protocol::SyncApi& api) {
  RefreshOutcome outcome;
  // Counts the first listing too, so a call that starts without a cursor has two left for
  // expiries.
  int listings = 0;
  auto list_again = [&]() -> std::expected<Cursor, RefreshError> {
    ++listings;
    outcome.full = true;
    return full_snapshot(db, api);
  };

  auto stored = db.meta_get(db::kMetaCursor);
  if (!stored) return std::unexpected(std::move(stored.error()));
  Cursor cursor;
  if (*stored) {
    cursor = Cursor(std::move(**stored));
  } else {
    auto listed = list_again();
    if (!listed) return std::unexpected(std::move(listed.error()));
    cursor = std::move(*listed);
  }

  // Shared by all rounds of `follow`, so cursors read before a new listing still count as seen.
  // The cursor a round starts from is added without being checked.
  std::set<std::string> seen_cursors;
  while (true) {
    auto followed = follow(db, api, std::move(cursor), seen_cursors, outcome);
    if (followed) return outcome;
    if (!is_cursor_expired(followed.error()) || listings >= kMaxFullListings) {
      return std::unexpected(std::move(followed.error()));
    }
    auto listed = list_again();
    if (!listed) return std::unexpected(std::move(listed.error()));
    cursor = std::move(*listed);
  }
}

std::expected<bool, RefreshError> catch_up(db::Db& db, protocol::SyncApi& api) {
  auto stored = db.meta_get(db::kMetaCursor);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return false;
  std::set<std::string> seen_cursors;
  RefreshOutcome outcome;
  auto followed = follow(db, api, Cursor(std::move(**stored)), seen_cursors, outcome);
  if (followed) return true;
  // Pages applied before the expiry stay, with the last cursor they stored.
  if (is_cursor_expired(followed.error())) return false;
  return std::unexpected(std::move(followed.error()));
}

}  // namespace corvessa::engine::remote
