/*
 * Moves and closes a Connection, and lets DbState and DbLock swap or re-mark the shared connection
 * while keeping StoreStatus's read-only reason in step with it. Status and connection always
 * change together under the held mutex. A released DbState is left holding a moved-from connection
 * whose handle is null.
 */
#include "database/db_state.hpp"

#include "database/wal.hpp"

#include <sqlite3.h>

#include <utility>

namespace database {

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      clock_(other.clock_),
      read_only_(std::move(other.read_only_)),
      origin_(std::move(other.origin_)),
      checkpointer_(std::move(other.checkpointer_)),
      notice_(std::move(other.notice_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle is closed first so it is not leaked when another connection takes its place;
    // the clock pointer is borrowed, so it is only copied.
    close();
    db_ = std::exchange(other.db_, nullptr);
    clock_ = other.clock_;
    read_only_ = std::move(other.read_only_);
    origin_ = std::move(other.origin_);
    checkpointer_ = std::move(other.checkpointer_);
    notice_ = std::move(other.notice_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // The hook is cleared before the checkpointer is reset and the handle closed, so a commit can no
  // longer call into it while it is torn down.
  if (db_) sqlite3_wal_hook(db_, nullptr, nullptr);
  checkpointer_.reset();  // its thread ends before the log it works on is closed
  if (db_) sqlite3_close_v2(db_);
  // Nulling the handle makes close idempotent, so the destructor after a move or a second close
  // does nothing.
  db_ = nullptr;
}

DbState::DbState(Connection conn) : shared_(std::make_shared<DbLock::Shared>(std::move(conn))) {
  const auto& why = shared_->conn.read_only();
  if (why) shared_->status.set_read_only(why->reason);
}

void DbLock::replace(Connection conn) {
  shared_->conn = std::move(conn);
  const auto& why = shared_->conn.read_only();
  // The status takes the new connection's reason, or is cleared when the new one can write.
  shared_->status.set_read_only(why ? std::optional<std::string>(why->reason) : std::nullopt);
}

void DbLock::mark_writable() {
  shared_->conn.set_read_only(std::nullopt);
  shared_->status.set_read_only(std::nullopt);
}

void DbLock::mark_read_only(ReadOnly why) {
  shared_->status.set_read_only(why.reason);
  shared_->conn.set_read_only(std::move(why));
}

// Rvalue-qualified, so only a DbState being given up can hand its connection on; any lock taken
// afterwards sees a null handle.
Connection DbState::release() && {
  std::lock_guard guard(shared_->mutex);
  return std::move(shared_->conn);
}

}  // namespace database
