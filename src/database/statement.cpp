/*
 * Wraps sqlite3_stmt in a move-only handle that finalizes on destruction. prepare checks the SQL,
 * the bind calls attach positional values, and step or run drive it. The column reads return a
 * value only when the storage class matches. Failures come back as util::Result carrying the
 * connection's error text. exec and run_statement are one-shot helpers; run_statement binds a list
 * of Param variants in order and runs to completion.
 */
#include "database/statement.hpp"

#include <sqlite3.h>

#include <type_traits>
#include <utility>

#include "util/unicode.hpp"

namespace database {
namespace {

// Any code but SQLITE_OK is an error; the text is the connection's latest message.
util::Result<void> check(sqlite3* db, int rc) {
  if (rc == SQLITE_OK) return {};
  return util::err(sqlite3_errmsg(db));
}

}  // namespace

util::Result<Statement> Statement::prepare(DbLock& lock, std::string_view sql) {
  sqlite3* db = lock.handle();
  sqlite3_stmt* stmt = nullptr;
  // Passing the byte length lets sql be a string_view with no terminating NUL.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return util::err(sqlite3_errmsg(db));
  }
  if (!stmt) return util::err("not an SQL statement");  // empty text or only a comment
  return Statement(stmt, db);
}

// The source keeps a null handle, so its destructor finalizes nothing, since sqlite3_finalize on
// null is a no-op.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}

// The current statement is finalized before the other is taken over; the self-check keeps a
// self-move from finalizing the statement it would keep.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

util::Result<void> Statement::bind_int64(int index, std::int64_t value) {
  return check(db_, sqlite3_bind_int64(stmt_, index, value));
}

util::Result<void> Statement::bind_text(int index, std::string_view value) {
  // A non-null pointer even for empty text, so it binds '' and not NULL.
  const char* data = value.empty() ? "" : value.data();
  return check(db_, sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8));
}

util::Result<void> Statement::bind_null(int index) { return check(db_, sqlite3_bind_null(stmt_, index)); }

Statement::Step Statement::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: return Step::Row;
    case SQLITE_DONE: return Step::Done;
    default: return Step::Error;
  }
}

// Result rows are stepped past and dropped: two rows then SQLITE_DONE give success, while an error
// step gives its message.
util::Result<void> Statement::run() {
  Step s;
  while ((s = step()) == Step::Row) {
  }
  if (s == Step::Error) return util::err(error_text());
  return {};
}

std::optional<std::string> Statement::column_text(int index) const {
  // The type is checked first, so an integer column reads as none instead of being converted to
  // text.
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (!p) return std::nullopt;  // out of memory while converting
  // The length comes from column_bytes, so text holding NUL bytes is kept whole.
  std::string_view text(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
  if (!util::unicode::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::int64_t> Statement::column_int64(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(stmt_, index);
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

std::string Statement::error_text() const { return sqlite3_errmsg(db_); }

util::Result<void> exec(DbLock& lock, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(lock.handle(), sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // sqlite3_exec's own message is preferred and then freed; without one, the connection's error
  // text is used.
  std::string text = message ? message : sqlite3_errmsg(lock.handle());
  sqlite3_free(message);
  return util::err(std::move(text));
}

util::Result<void> run_statement(DbLock& lock, std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = Statement::prepare(lock, sql);
  if (!stmt) return util::err(stmt.error());
  // Parameters bind to ?1, ?2 and on in list order; the first failed bind returns its error and
  // nothing is run.
  int index = 1;
  for (const Param& p : params) {
    util::Result<void> r = std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // Every branch returns util::Result<void>, which gives std::visit one result type for
          // all alternatives.
          if constexpr (std::is_same_v<T, std::int64_t>) return stmt->bind_int64(index, v);
          else if constexpr (std::is_same_v<T, std::string_view>) return stmt->bind_text(index, v);
          else return stmt->bind_null(index);
        },
        p);
    if (!r) return r;
    ++index;
  }
  return stmt->run();
}

}  // namespace database
