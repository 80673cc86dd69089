#include "database/db_state.hpp"

#include <sqlite3.h>

#include <utility>

namespace database {

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), clock_(other.clock_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    clock_ = other.clock_;
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

DbState::DbState(Connection conn) : shared_(std::make_shared<DbLock::Shared>(std::move(conn))) {}

Connection DbState::release() && {
  std::lock_guard guard(shared_->mutex);
  return std::move(shared_->conn);
}

}  // namespace database
