#pragma once
// Prepared statement over a locked connection: positional binds and strictly typed column
// reads (a column of another storage class reads as none, never coerced).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "database/db_state.hpp"
#include "util/result.hpp"

struct sqlite3_stmt;

namespace database {

class Statement {
 public:
  enum class Step { Row, Done, Error };

  // The database's error text on failure.
  static util::Result<Statement> prepare(DbLock& lock, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1 (?1, ?2). Text is bound without copying: keep it alive until
  // the statement is done.
  util::Result<void> bind_int64(int index, std::int64_t value);
  util::Result<void> bind_text(int index, std::string_view value);
  util::Result<void> bind_null(int index);

  Step step();
  // Runs to completion; the database's error text on failure.
  util::Result<void> run();

  // Columns count from 0. Text must be valid UTF-8.
  std::optional<std::string> column_text(int index) const;
  std::optional<std::int64_t> column_int64(int index) const;
  bool column_is_null(int index) const;

  std::string error_text() const;

 private:
  Statement(sqlite3_stmt* stmt, sqlite3* db) noexcept : stmt_(stmt), db_(db) {}
  sqlite3_stmt* stmt_;
  sqlite3* db_;
};

// Runs one or more statements without parameters; the database's error text on failure.
util::Result<void> exec(DbLock& lock, const char* sql);

// A statement parameter: an integer, a text, or NULL.
using Param = std::variant<std::int64_t, std::string_view, std::nullptr_t>;
inline Param nullable(std::optional<std::int64_t> v) { return v ? Param(*v) : Param(nullptr); }

// Prepares `sql`, binds `params` to ?1, ?2, ... and runs it to completion; the database's
// error text on failure.
util::Result<void> run_statement(DbLock& lock, std::string_view sql, std::initializer_list<Param> params = {});

}  // namespace database
