#include "database/wal.hpp"

#include <sqlite3.h>

#include "database/statement.hpp"
#include "util/thread_name.hpp"

namespace database {
namespace {

int on_commit(void* checkpointer, sqlite3*, const char*, int pages) {
  static_cast<Checkpointer*>(checkpointer)->log_grew(pages);
  return SQLITE_OK;
}

std::string pragma_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    if (const auto* text = sqlite3_column_text(stmt, 0)) value = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::log_grew(int pages) {
  if (pages < kCheckpointPages) return;
  std::lock_guard lock(mutex_);
  if (stop_) return;
  due_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      return;  // no thread: the log grows until the next start checkpoints it
    }
  }
  wake_.notify_one();
}

void Checkpointer::run() {
  util::name_this_thread("qv-checkpoint");
  sqlite3* db = nullptr;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return due_ || stop_; });
      if (stop_) break;
      due_ = false;
    }
    if (!db && sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db);
      db = nullptr;
      continue;
    }
    // Passive: never waits for the writer, which goes on appending meanwhile.
    (void)sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
}

void tune_connection(Connection& conn, sqlite3* db, const std::string& path, bool writable) {
  (void)sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
  if (!writable) return;
  if (pragma_text(db, "PRAGMA journal_mode = WAL") != "wal") return;
  (void)sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  sqlite3_wal_autocheckpoint(db, 0);
  auto checkpointer = std::make_shared<Checkpointer>(path);
  sqlite3_wal_hook(db, on_commit, checkpointer.get());
  conn.set_checkpointer(std::move(checkpointer));
}

void forget_deleted(DbLock& lock) {
  (void)sqlite3_wal_checkpoint_v2(lock.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

bool is_write_fault(int code) {
  switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

std::string fault_reason(int code) {
  switch (code & 0xff) {
    case SQLITE_FULL:
      return "the disk is full";
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return "the history file cannot be written";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the history file is locked by another program";
    case SQLITE_IOERR:
      return "the disk reported an error";
    default:
      return sqlite3_errstr(code);
  }
}

int last_error_code(DbLock& lock) { return sqlite3_extended_errcode(lock.handle()); }

}  // namespace database
