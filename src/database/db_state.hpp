#pragma once
// The one SQLite connection of the process, reachable only through DbState's mutex.
//
//   auto lock = state.lock();          // blocks until the mutex is free
//   database::get_setting(lock, "shortcut");
//
// Every database:: operation takes a DbLock&, so "the caller holds the mutex" is checked by
// the compiler: a DbLock exists only while its DbState mutex is held.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "database/store_status.hpp"
#include "util/clock.hpp"

struct sqlite3;

namespace database {

// Where a connection was opened from, so that write access can be asked for again.
struct Origin {
  std::filesystem::path data_dir;
  std::filesystem::path temp_dir;
};

// Why a connection is read-only, and whether opening it again may give write access (a full
// disk or a read-only mount may change; a newer store stays as it is).
struct ReadOnly {
  std::string reason;
  bool regainable = false;
};

class Checkpointer;

// Owns one open sqlite3 handle and the wall clock its queries read.
class Connection {
 public:
  Connection(sqlite3* db, util::Clock& clock) noexcept : db_(db), clock_(&clock) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();  // closes the handle (the app's DbState is never destroyed)

  const std::optional<ReadOnly>& read_only() const { return read_only_; }
  void set_read_only(std::optional<ReadOnly> why) { read_only_ = std::move(why); }
  const Origin& origin() const { return origin_; }
  void set_origin(Origin origin) { origin_ = std::move(origin); }
  // Checkpoints the write-ahead log off the writers' threads while the connection lives.
  void set_checkpointer(std::shared_ptr<Checkpointer> checkpointer) { checkpointer_ = std::move(checkpointer); }
  Checkpointer* checkpointer() const { return checkpointer_.get(); }
  // What the user is to be told about this start (a damaged store replaced); none mostly.
  const std::optional<std::string>& notice() const { return notice_; }
  void set_notice(std::string text) { notice_ = std::move(text); }

 private:
  friend class DbState;
  friend class DbLock;
  void close();
  sqlite3* db_;
  util::Clock* clock_;
  std::optional<ReadOnly> read_only_;
  Origin origin_;
  std::shared_ptr<Checkpointer> checkpointer_;
  std::optional<std::string> notice_;
};

class DbState;
namespace detail {
class Opener;
}

// Proof that the DbState mutex is held; the only way to the sqlite3 handle.
class DbLock {
 public:
  DbLock(const DbLock&) = delete;
  DbLock& operator=(const DbLock&) = delete;
  DbLock(DbLock&&) = delete;
  DbLock& operator=(DbLock&&) = delete;

  sqlite3* handle() const;
  util::Clock& clock() const;
  const Connection& connection() const;
  // Puts a newly opened connection in place of this one (write access regained), and tells
  // the status.
  void replace(Connection conn);
  // The connection cannot write after all (found at start): capture and changes go off.
  void mark_read_only(ReadOnly why);
  // Write access is back on this connection.
  void mark_writable();

 private:
  friend class DbState;
  struct Shared;
  explicit DbLock(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;  // keeps the connection alive while locked
  std::unique_lock<std::mutex> guard_;
};

// Shared handle: copies refer to the same mutex and connection.
class DbState {
 public:
  explicit DbState(Connection conn);

  // Blocks until the mutex is free. Hold the lock for one store operation.
  [[nodiscard]] DbLock lock() const { return DbLock(shared_); }
  StoreStatus& status() const;

 private:
  friend class detail::Opener;  // runs the open sequence under a lock, then hands the connection on
  Connection release() &&;
  std::shared_ptr<DbLock::Shared> shared_;
};

struct DbLock::Shared {
  explicit Shared(Connection c) : conn(std::move(c)) {}
  std::mutex mutex;
  Connection conn;
  StoreStatus status;
};

inline DbLock::DbLock(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), guard_(shared_->mutex) {}
inline sqlite3* DbLock::handle() const { return shared_->conn.db_; }
inline util::Clock& DbLock::clock() const { return *shared_->conn.clock_; }
inline const Connection& DbLock::connection() const { return shared_->conn; }
inline StoreStatus& DbState::status() const { return shared_->status; }

}  // namespace database
