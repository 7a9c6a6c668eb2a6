/*
 * Wraps SQLite's C interface in owning types that return errors as values. A connection and the
 * statements made from it share one handle, so the database stays open until the last of them is
 * gone. A statement is either leased from the handle's cache and given back on release, or private
 * and finalized then. Values are bound after start_binding, and columns can be read only while a
 * step has left the statement on a row. Debug builds assert that the handle is used on its owning
 * thread.
 */
#include "engine/db/sqlite.h"

#include <sqlite3.h>

#include <cassert>
#include <charconv>
#include <map>
#include <thread>
#include <utility>

namespace corvessa::engine::db {

namespace detail {
// The cache owns the statement. While `leased` is set one Statement is using it, and a second
// request for the same text must not share its bindings and position.
struct CacheSlot {
  sqlite3_stmt* stmt = nullptr;
  bool leased = false;
};
}  // namespace detail

namespace {

// The cache holds the statements of a fixed set of SQL texts; the bound only
// keeps texts built at run time from growing it without end.
constexpr std::size_t kCacheCapacity = 64;

// The longest result, the smallest 64-bit value, takes 20 characters including the sign, so the
// buffer suffices.
std::string decimal(std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// The low byte of an extended code is the primary one: 779 & 0xFF is 11, SQLITE_CORRUPT. The
// message is copied at once because the next call on the connection may overwrite it.
DbError last_error(sqlite3* db) {
  int extended = sqlite3_extended_errcode(db);
  return {DbErrorKind::kSqlite, extended & 0xFF, extended, sqlite3_errmsg(db)};
}

DbError misuse(std::string message) {
  return {DbErrorKind::kSqlite, SQLITE_MISUSE, SQLITE_MISUSE, std::move(message)};
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// Its one caller is an assert, which vanishes when NDEBUG is defined, hence the attribute.
[[maybe_unused]] bool only_blanks(const char* text, const char* end) {
  for (; text != end; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  }
  return true;
}

}  // namespace

struct Connection::Handle {
  sqlite3* db = nullptr;
  // Map nodes keep their address when others are inserted, so Statements can hold pointers to
  // slots. The transparent comparator allows lookup by string_view without building a string.
  std::map<std::string, detail::CacheSlot, std::less<>> cache;
  std::thread::id owner = std::this_thread::get_id();

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    // Each live Statement holds a share of the handle, so no slot is still leased when this runs.
    // Cached statements go before the connection they belong to.
    for (auto& [sql, slot] : cache) sqlite3_finalize(slot.stmt);
    sqlite3_close_v2(db);
  }

  void assert_owner() const {
    assert(owner == std::this_thread::get_id() && "state database used off its owning thread");
  }

  std::expected<sqlite3_stmt*, DbError> prepare(std::string_view sql) {
    assert_owner();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed along, so the text need not end in a null character.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) !=
        SQLITE_OK) {
      return std::unexpected(last_error(db));
    }
    // Empty text or a lone comment prepares successfully but yields no statement.
    if (stmt == nullptr) return std::unexpected(misuse("testo SQL senza istruzioni"));
    // Only the first statement of a text is prepared; the rest would be
    // dropped without a word.
    assert(only_blanks(tail, sql.data() + sql.size()) && "one statement per prepared text");
    return stmt;
  }
};

std::expected<Connection, DbError> Connection::open(const char* filename, int flags) {
  auto handle = std::make_shared<Handle>();
  int rc = sqlite3_open_v2(filename, &handle->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite gives no handle when it cannot allocate one, so the message must come from the code
    // alone. Otherwise even a failed open leaves a handle, which holds the message and is closed
    // by the Handle destructor.
    if (handle->db == nullptr)
      return std::unexpected(DbError{DbErrorKind::kSqlite, rc & 0xFF, rc, sqlite3_errstr(rc)});
    return std::unexpected(last_error(handle->db));
  }
  sqlite3_extended_result_codes(handle->db, 1);
  return Connection(std::move(handle));
}

Connection::Connection(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::expected<void, DbError> Connection::exec(std::string_view batch) {
  handle_->assert_owner();
  // sqlite3_exec needs a terminated string, which a view does not promise. It stops at the first
  // failing statement, and what earlier ones did stays unless the batch opened a transaction
  // itself.
  if (sqlite3_exec(handle_->db, std::string(batch).c_str(), nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(last_error(handle_->db));
  }
  return {};
}

std::expected<void, DbError> Connection::set_busy_timeout(int milliseconds) {
  handle_->assert_owner();
  if (sqlite3_busy_timeout(handle_->db, milliseconds) != SQLITE_OK) {
    return std::unexpected(last_error(handle_->db));
  }
  return {};
}

std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  auto stmt = handle_->prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  // The null slot marks the statement as private, so release finalizes it.
  return Statement(handle_, *stmt, nullptr);
}

// Reuses the cached statement if it is free, otherwise prepares a new one. The new one enters the
// cache only if its text is absent and there is room; nothing is evicted. Asking twice for one
// text while the first Statement lives thus gives a private second one, as does a 65th distinct
// text.
std::expected<Statement, DbError> Connection::prepare_cached(std::string_view sql) {
  auto& cache = handle_->cache;
  auto it = cache.find(sql);
  if (it != cache.end() && !it->second.leased) {
    handle_->assert_owner();
    it->second.leased = true;
    return Statement(handle_, it->second.stmt, &it->second);
  }
  auto stmt = handle_->prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (it == cache.end() && cache.size() < kCacheCapacity) {
    auto& slot = cache.emplace(std::string(sql), detail::CacheSlot{*stmt, true}).first->second;
    return Statement(handle_, *stmt, &slot);
  }
  return Statement(handle_, *stmt, nullptr);
}

bool Connection::in_transaction() const {
  handle_->assert_owner();
  // Autocommit is off from BEGIN until the commit or rollback, including a rollback SQLite makes
  // by itself after an error.
  return sqlite3_get_autocommit(handle_->db) == 0;
}

// Called on the new owner, so it cannot assert ownership. The field is not synchronized: the
// former thread must be done with the connection and its statements first.
void Connection::move_to_current_thread() { handle_->owner = std::this_thread::get_id(); }

Statement::Statement(std::shared_ptr<Connection::Handle> handle, sqlite3_stmt* stmt,
                     detail::CacheSlot* slot)
    : handle_(std::move(handle)), stmt_(stmt), slot_(slot) {}

// The source is left with a null statement, so its destructor releases nothing and the lease has
// one holder.
Statement::Statement(Statement&& other) noexcept
    : handle_(std::move(other.handle_)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      slot_(std::exchange(other.slot_, nullptr)),
      bound_(other.bound_),
      has_row_(other.has_row_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must be given back first, or its slot would stay leased.
    release();
    handle_ = std::move(other.handle_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    slot_ = std::exchange(other.slot_, nullptr);
    bound_ = other.bound_;
    has_row_ = other.has_row_;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (stmt_ == nullptr) return;
  if (slot_ != nullptr) {
    // Reset at once: a statement left mid-way keeps its read snapshot open.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    slot_->leased = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  slot_ = nullptr;
  // Comes last: dropping the final share closes the database and destroys the cache holding the
  // slot.
  handle_.reset();
}

void Statement::assert_owner() const { handle_->assert_owner(); }

// Must come before any bind call, since SQLite refuses to bind to a statement that is mid-run. Old
// values are cleared and `bound_` drops to false, so after a count mismatch, step refuses a
// statement that has parameters.
std::expected<void, DbError> Statement::start_binding(int count) {
  assert_owner();
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bound_ = false;
  has_row_ = false;
  int wanted = sqlite3_bind_parameter_count(stmt_);
  if (count != wanted) {
    return std::unexpected(DbError{DbErrorKind::kParameterCount, 0, 0,
                                   "numero di parametri errato: l'istruzione ne chiede " +
                                       decimal(wanted) + ", ne sono stati dati " + decimal(count)});
  }
  return {};
}

// Parameter indexes start at 1, unlike the column indexes used for reading.
std::expected<void, DbError> Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
    return std::unexpected(last_error(handle_->db));
  }
  return {};
}

std::expected<void, DbError> Statement::bind_text(int index, std::string_view value) {
  // A null pointer would bind NULL instead of the empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end right after the call.
  if (sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    return std::unexpected(last_error(handle_->db));
  }
  return {};
}

std::expected<void, DbError> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
    return std::unexpected(last_error(handle_->db));
  }
  return {};
}

std::expected<bool, DbError> Statement::step() {
  assert_owner();
  // SQLite would read unbound parameters as NULL.
  if (!bound_ && sqlite3_bind_parameter_count(stmt_) > 0) {
    return std::unexpected(DbError{DbErrorKind::kParameterCount, 0, 0,
                                   "numero di parametri errato: nessun valore assegnato"});
  }
  int rc = sqlite3_step(stmt_);
  // Also cleared at the end of the rows and on an error, so that column reads then fail instead of
  // touching a stale row.
  has_row_ = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(last_error(handle_->db));
}

// Steps to the end and discards any rows. The reset restarts the statement but keeps its bindings,
// so it can run again with the same values.
std::expected<void, DbError> Statement::run() {
  assert_owner();
  sqlite3_reset(stmt_);
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

// Restarts the statement and leaves it on its first row, ready for the column methods.
std::expected<void, DbError> Statement::expect_row() {
  assert_owner();
  sqlite3_reset(stmt_);
  auto row = step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) {
    return std::unexpected(
        DbError{DbErrorKind::kNoRow, 0, 0,
                std::string("nessuna riga restituita da: ") + sqlite3_sql(stmt_)});
  }
  return {};
}

// Gives true for a permitted NULL and false when a value of the wanted type is there to read. The
// type is checked beforehand because SQLite converts silently: the text "abc" read as an integer
// would give 0.
std::expected<bool, DbError> Statement::check_column(int column, int type,
                                                     bool null_allowed) const {
  assert_owner();
  if (!has_row_) {
    return std::unexpected(DbError{DbErrorKind::kColumnType, 0, 0, "nessuna riga da leggere"});
  }
  // Columns count from 0, so a two-column row accepts 0 and 1.
  if (column < 0 || column >= sqlite3_column_count(stmt_)) {
    return std::unexpected(
        DbError{DbErrorKind::kColumnType, 0, 0, "colonna " + decimal(column) + " inesistente"});
  }
  int actual = sqlite3_column_type(stmt_, column);
  if (actual == SQLITE_NULL && null_allowed) return true;
  if (actual != type) {
    return std::unexpected(DbError{DbErrorKind::kColumnType, 0, 0,
                                   "colonna " + decimal(column) + " (" +
                                       sqlite3_column_name(stmt_, column) + "): atteso " +
                                       type_name(type) + ", trovato " + type_name(actual)});
  }
  return false;
}

std::expected<std::int64_t, DbError> Statement::column_int64(int column) const {
  if (auto checked = check_column(column, SQLITE_INTEGER, false); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return sqlite3_column_int64(stmt_, column);
}

std::expected<std::string, DbError> Statement::column_text(int column) const {
  if (auto checked = check_column(column, SQLITE_TEXT, false); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return std::unexpected(last_error(handle_->db));  // out of memory
  // The byte count is asked for after the text, so it measures the UTF-8 form, and it preserves
  // embedded null characters.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::expected<std::optional<std::int64_t>, DbError> Statement::column_optional_int64(
    int column) const {
  auto null = check_column(column, SQLITE_INTEGER, true);
  if (!null) return std::unexpected(std::move(null.error()));
  // An SQL NULL is a valid result here, distinct from the outer error.
  if (*null) return std::nullopt;
  return sqlite3_column_int64(stmt_, column);
}

std::expected<std::optional<std::string>, DbError> Statement::column_optional_text(
    int column) const {
  auto null = check_column(column, SQLITE_TEXT, true);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return std::nullopt;
  return column_text(column);
}

}  // namespace corvessa::engine::db
