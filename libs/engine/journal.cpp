/*
 * Converts journalled operations to JSON text and back, and keeps them, together with the notes on
 * files moved aside, as rows of a SQLite database. A write serialises the operation first and
 * reaches the database only if that worked; an insert then asks the same connection for the new
 * row's id. A load steps through the rows in id order and decodes each payload. The two operation
 * loaders share one reader and differ only in the callback that decides what an undecodable
 * payload means. Failures travel back as std::expected errors.
 */
#include "engine/journal.h"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

#include "base/utf8.h"

namespace corvessa::engine::db {

namespace json = base::json;

namespace {

using protocol::NodeId;
using protocol::Revision;
using protocol::UploadId;

// In declaration order, which is also the variant's index.
constexpr std::array<std::string_view, 4> kVariants{"CreateFolder", "Upload", "Move", "Trash"};

// The id is left to the database, which is why an insert has to ask for it afterwards.
constexpr std::string_view kOpInsertSql = "INSERT INTO ops(key,payload) VALUES(?1,?2)";
constexpr std::string_view kOpUpdateSql = "UPDATE ops SET payload=?2 WHERE id=?1";
constexpr std::string_view kOpLoadSql = "SELECT id,key,payload FROM ops ORDER BY id";
constexpr std::string_view kIntentInsertSql =
    "INSERT INTO intents(aside,original,expected) VALUES(?1,?2,?3)";
constexpr std::string_view kIntentLoadSql =
    "SELECT id,aside,original,expected FROM intents ORDER BY id";
// SQLite keeps this value per connection, so it has to be read before anything else inserts
// through the same Db.
constexpr std::string_view kLastInsertIdSql = "SELECT last_insert_rowid()";

// Zero-based position of payload in the select list of kOpLoadSql. It is also printed in the
// conversion error, so reordering that list means changing this number too.
constexpr int kPayloadColumn = 2;

// Gives the four alternatives one common signature, so that plain function pointers to them fit in
// a table. Calling read on the alternative itself, and wrapping it afterwards, leaves the choice
// of variant to the caller.
template <class Variant>
std::expected<OpKind, json::Error> read_variant(const json::Value& v) {
  auto variant = json::read<Variant>(v);
  if (!variant) return std::unexpected(std::move(variant.error()));
  return OpKind{std::move(*variant)};
}

using VariantReader = std::expected<OpKind, json::Error> (*)(const json::Value&);

// Indexed like kVariants.
constexpr std::array<VariantReader, 4> kVariantReaders{
    read_variant<OpKind::CreateFolder>, read_variant<OpKind::Upload>, read_variant<OpKind::Move>,
    read_variant<OpKind::Trash>};

// The comparison is exact, so "Trash" gives 3 and "trash" gives nothing. The result indexes both
// kVariants and kVariantReaders.
std::optional<std::size_t> variant_index(std::string_view name) {
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    if (kVariants[i] == name) return i;
  }
  return std::nullopt;
}

// Whether every string in the value is valid UTF-8, so that its compact text
// gives it back unchanged.
bool all_texts_valid(const json::Value& v) {
  if (const std::string* s = v.as_string()) return base::utf8::is_valid(*s);
  if (const json::Array* array = v.as_array()) {
    for (const json::Value& element : *array) {
      if (!all_texts_valid(element)) return false;
    }
  } else if (const json::Object* object = v.as_object()) {
    for (const auto& [key, member] : *object) {
      if (!base::utf8::is_valid(key) || !all_texts_valid(member)) return false;
    }
  }
  // Values without text, such as numbers, booleans and null, end up here, as do empty arrays and
  // objects.
  return true;
}

std::string debug_optional(const std::optional<std::uint64_t>& v) {
  return v ? fmt::format("Some({})", *v) : "None";
}

std::string debug_optional(const std::optional<UploadId>& v) {
  return v ? "Some(" + protocol::debug_text(*v) + ")" : "None";
}

// Quoting keeps a present text apart from an absent one: the text None prints as Some("None"), an
// absent value as plain None.
std::string debug_optional(const std::optional<std::string>& v) {
  return v ? "Some(" + base::quoted(*v) + ")" : "None";
}

std::string debug_fields(const OpKind::CreateFolder& op) {
  return fmt::format("CreateFolder {{ local_path: {}, parent: {}, name: {}, dir_file_id: {} }}",
                     base::quoted(op.local_path), protocol::debug_text(op.parent),
                     base::quoted(op.name), debug_optional(op.dir_file_id));
}

std::string debug_fields(const OpKind::Upload& op) {
  return fmt::format(
      "Upload {{ local_path: {}, target: {}, size: {}, sha256: {}, stat: {}, upload_id: {}, "
      "committing: {}, direct: {} }}",
      base::quoted(op.local_path), protocol::debug_text(op.target), op.size,
      protocol::debug_text(op.sha256), debug_text(op.stat), debug_optional(op.upload_id),
      op.committing, op.direct);
}

std::string debug_fields(const OpKind::Move& op) {
  return fmt::format(
      "Move {{ node: {}, if_match: {}, new_parent: {}, new_name: {}, local_name: {} }}",
      protocol::debug_text(op.node), protocol::debug_text(op.if_match),
      protocol::debug_text(op.new_parent), base::quoted(op.new_name), base::quoted(op.local_name));
}

std::string debug_fields(const OpKind::Trash& op) {
  return fmt::format("Trash {{ node: {}, if_match: {}, operation: {} }}",
                     protocol::debug_text(op.node), protocol::debug_text(op.if_match),
                     debug_optional(op.operation));
}

// Turns the missing text of an operation that cannot be stored into a conversion error. Both
// op_insert and op_update call this before running any SQL, so a refused operation leaves the
// table as it was.
std::expected<std::string, DbError> op_text(const OpKind& op) {
  auto text = op.to_text();
  if (!text) {
    return std::unexpected(
        DbError{DbErrorKind::kConversion, 0, 0, "serializzazione dell'operazione"});
  }
  return std::move(*text);
}

// Call it directly after a successful insert on the same Db; the statement itself does not know
// which table the id came from.
std::expected<std::int64_t, DbError> last_insert_id(Db& db) {
  auto query = db.prepare_cached(kLastInsertIdSql);
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto row = query->expect_row(); !row) return std::unexpected(std::move(row.error()));
  return query->column_int64(0);
}

}  // namespace

// Accepts exactly one shape, an object with a single member, and picks the reader by that member's
// name. For {"Trash":{...}} the index is 3, and the fourth reader gets the inner value.
std::expected<OpKind, json::Error> OpKind::from_json(const json::Value& v) {
  if (const std::string* name = v.as_string()) {
    // Both outcomes are errors, but with different messages: "Rename" is reported as an unknown
    // variant, "Trash" as a known one that lacks its fields.
    auto index = variant_index(*name);
    if (!index) return std::unexpected(json::unknown_variant(*name, kVariants));
    // Every variant carries fields, so a bare name is never a whole operation.
    return std::unexpected(json::custom(fmt::format(
        "invalid type: unit variant, expected struct variant OpKind::{}", kVariants[*index])));
  }
  const json::Object* object = v.as_object();
  if (object == nullptr) return std::unexpected(json::invalid_type(v, "variant identifier"));
  // Counts members, not distinct names, so two "Trash" members are refused here as well. An empty
  // object stops here too, before front() is called on it.
  if (object->size() != 1) {
    return std::unexpected(json::invalid_value(v, "map with a single key"));
  }
  const auto& [name, payload] = object->front();
  auto index = variant_index(name);
  if (!index) return std::unexpected(json::unknown_variant(name, kVariants));
  auto op = kVariantReaders[*index](payload);
  // The variant's name is attached to the error on the way out, since the reader saw only the
  // inner value.
  if (!op) return std::unexpected(json::inside({kVariants[*index], 0}, std::move(op.error())));
  return op;
}

std::expected<OpKind, json::Error> OpKind::from_text(std::string_view text) {
  return json::read_text<OpKind>(text);
}

// The name comes from the variant's index and the fields from its active alternative. If the order
// of kVariants and of the variant's types drifted apart, an operation would be stored under
// another one's name.
json::Value OpKind::to_json() const {
  return json::Object{
      {std::string(kVariants[op.index()]),
       std::visit([](const auto& o) { return json::to_value(o); }, op)},
  };
}

std::optional<std::string> OpKind::to_text() const {
  json::Value value = to_json();
  if (!all_texts_valid(value)) return std::nullopt;
  return json::write_compact(value);
}

std::string debug_text(const StatSnap& stat) {
  return fmt::format("StatSnap {{ file_id: {}, size: {}, mtime_ns: {} }}", stat.file_id, stat.size,
                     stat.mtime_ns);
}

std::string debug_text(const OpKind& op) {
  return std::visit([](const auto& o) { return debug_fields(o); }, op.op);
}

std::expected<std::int64_t, DbError> op_insert(Db& db, std::string_view key, const OpKind& op) {
  auto payload = op_text(op);
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (auto done = db.execute(kOpInsertSql, key, *payload); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return last_insert_id(db);
}

std::expected<void, DbError> op_update(Db& db, std::int64_t id, const OpKind& op) {
  auto payload = op_text(op);
  if (!payload) return std::unexpected(std::move(payload.error()));
  return db.execute(kOpUpdateSql, id, *payload);
}

namespace {

// Reads every row; `bad` receives each undecodable one and says whether the
// load goes on.
template <class OnBad>
std::expected<std::vector<PendingOp>, DbError> read_ops(Db& db, OnBad bad) {
  auto query = db.prepare_cached(kOpLoadSql);
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto bound = query->bind(); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<PendingOp> ops;
  while (true) {
    // There are three outcomes: an error, false once the rows are exhausted, and true with a row
    // ready to read.
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    // A column that cannot be read as its type ends the load for both loaders. Only a payload that
    // was read as text and then failed to decode is put to `bad`.
    auto payload = query->column_text(kPayloadColumn);
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto id = query->column_int64(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto key = query->column_text(1);
    if (!key) return std::unexpected(std::move(key.error()));
    auto kind = OpKind::from_text(*payload);
    // The error is built before `bad` is asked, because refusing returns that very error. When
    // `bad` accepts, the error is dropped and the row adds nothing to ops.
    if (!kind) {
      DbError error{DbErrorKind::kConversion, 0, 0,
                    fmt::format("conversione non riuscita della colonna {} (testo): {}",
                                kPayloadColumn, kind.error().text())};
      if (!bad(*id, error)) return std::unexpected(std::move(error));
      continue;
    }
    ops.push_back(PendingOp{.id = *id, .key = std::move(*key), .kind = std::move(*kind)});
  }
  return ops;
}

}  // namespace

std::expected<std::vector<PendingOp>, DbError> op_load(Db& db) {
  // Refusing at the first bad row also discards the operations decoded before it.
  return read_ops(db, [](std::int64_t, const DbError&) { return false; });
}

// The callback notes ids while the reader collects operations, so both lists come from one pass.
// With rows 1 and 3 readable and 2 not, ops holds 1 and 3 and unreadable holds 2. If the reader
// itself fails, neither list is returned.
std::expected<OpJournal, DbError> op_load_readable(Db& db) {
  OpJournal journal;
  auto ops = read_ops(db, [&](std::int64_t id, const DbError&) {
    journal.unreadable.push_back(id);
    return true;
  });
  if (!ops) return std::unexpected(std::move(ops.error()));
  journal.ops = std::move(*ops);
  return journal;
}

std::expected<std::int64_t, DbError> intent_insert(Db& db, std::string_view aside,
                                                   std::string_view original,
                                                   std::optional<std::string_view> expected) {
  // An absent hash is passed on as an empty optional, and intent_load gives it back as absent,
  // distinct from an empty text.
  if (auto done = db.execute(kIntentInsertSql, aside, original, expected); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return last_insert_id(db);
}

std::expected<std::vector<Intent>, DbError> intent_load(Db& db) {
  auto query = db.prepare_cached(kIntentLoadSql);
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto bound = query->bind(); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<Intent> intents;
  while (true) {
    auto row = query->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto id = query->column_int64(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto aside = query->column_text(1);
    if (!aside) return std::unexpected(std::move(aside.error()));
    auto original = query->column_text(2);
    if (!original) return std::unexpected(std::move(original.error()));
    // The one column read as optional, because a note may have been made without an expected hash.
    auto expected = query->column_optional_text(3);
    if (!expected) return std::unexpected(std::move(expected.error()));
    intents.push_back(Intent{.id = *id,
                             .aside = std::move(*aside),
                             .original = std::move(*original),
                             .expected = std::move(*expected)});
  }
  return intents;
}

}  // namespace corvessa::engine::db
