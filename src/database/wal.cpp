#include "database/wal.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "database/space.hpp"
#include "database/statement.hpp"
#include "util/thread_name.hpp"

namespace database {
namespace {

int on_commit(void* checkpointer, sqlite3* db, const char*, int pages) {
  static_cast<Checkpointer*>(checkpointer)->after_commit(db, pages);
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

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::after_commit(sqlite3* db, int pages) {
  {
    std::unique_lock lock(mutex_);
    if (stop_) return;
    const bool burst = pages >= kWriterCheckpointPages;
    if (!writer_turn_ && !burst) {
      if (pages >= kCheckpointPages) wake_locked(false);
      return;
    }
    writer_turn_ = false;
  }
  // Between two commits nothing appends, so the log is all folded in and the next commit
  // starts it again from the beginning.
  (void)by_writer(kWriterWaitBound,
                  [db] { return sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); });
}

bool Checkpointer::truncate_now(sqlite3* db) {
  return by_writer(std::chrono::milliseconds(0), [db] { return truncate_log(db); }).value_or(false);
}

template <typename Checkpoint>
auto Checkpointer::by_writer(std::chrono::milliseconds wait, Checkpoint checkpoint)
    -> std::optional<decltype(checkpoint())> {
  {
    std::unique_lock lock(mutex_);
    // The thread's checkpoint is under way: this writer waits for it to end, up to `wait`.
    if (running_) wake_.wait_for(lock, wait, [this] { return !running_; });
    if (running_) return std::nullopt;
    running_ = true;
  }
  auto result = checkpoint();
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  return result;
}

void Checkpointer::truncate_soon() {
  std::lock_guard lock(mutex_);
  if (!stop_) wake_locked(true);
}

void Checkpointer::wake_locked(bool truncate) {
  (truncate ? truncate_due_ : due_) = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      return;  // no thread: the log grows until the next start or clean exit truncates it
    }
  }
  wake_.notify_all();
}

namespace {

// A connection of the checkpoint thread's own. It has no busy handler, so a checkpoint that
// cannot have the locks at once answers busy instead of holding writers back. The first read
// opens the log: until then a checkpoint on it does nothing and still answers SQLITE_OK.
sqlite3* open_checkpoint_connection(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return db;
  }
  sqlite3_close_v2(db);
  return nullptr;
}

}  // namespace

void Checkpointer::run() {
  util::name_this_thread("qv-checkpoint");
  using Clock = std::chrono::steady_clock;
  sqlite3* db = nullptr;
  bool truncating = false;
  std::chrono::milliseconds delay = kFirstRetry;
  Clock::time_point give_up;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      const auto ready = [this] { return stop_ || ((due_ || truncate_due_) && !running_); };
      if (truncating) {
        if (!wake_.wait_for(lock, delay, ready) && running_) continue;
      } else {
        wake_.wait(lock, ready);
      }
      if (stop_) break;
      if (truncate_due_) {  // a new delete starts the retries afresh
        truncating = true;
        delay = kFirstRetry;
        give_up = Clock::now() + kGiveUp;
      }
      due_ = truncate_due_ = false;
      running_ = true;
    }
    if (!db) db = open_checkpoint_connection(path_);
    int log = -1;
    int done = -1;
    int rc = SQLITE_CANTOPEN;
    if (db) {
      // Passive: never waits for the writer, which goes on appending meanwhile.
      rc = sqlite3_wal_checkpoint_v2(db, "main", truncating ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
                                     &log, &done);
    }
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      // Frames appended meanwhile: the next commit folds them in (after_commit).
      if (!truncating && rc == SQLITE_OK && done >= 0 && done < log) writer_turn_ = true;
    }
    wake_.notify_all();
    if (!truncating) continue;
    if ((rc == SQLITE_OK && log == 0) || Clock::now() >= give_up) {
      truncating = false;
    } else {
      delay = std::min(delay * 2, kLongestRetry);
    }
  }
  sqlite3_close_v2(db);
}

void tune_connection(Connection& conn, sqlite3* db, const std::string& path, bool writable) {
  (void)sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
  if (!writable) return;
  // Takes effect in a new store; an older one is converted at start (space.hpp).
  (void)sqlite3_exec(db, "PRAGMA auto_vacuum = INCREMENTAL", nullptr, nullptr, nullptr);
  if (pragma_text(db, "PRAGMA journal_mode = WAL") != "wal") return;
  (void)sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  // A log emptied by a checkpoint is cut back to this size by the next commit.
  (void)sqlite3_exec(db, "PRAGMA journal_size_limit = 4194304", nullptr, nullptr, nullptr);
  sqlite3_wal_autocheckpoint(db, 0);
  auto checkpointer = std::make_shared<Checkpointer>(path);
  sqlite3_wal_hook(db, on_commit, checkpointer.get());
  conn.set_checkpointer(std::move(checkpointer));
}

void forget_deleted(DbLock& lock) {
  give_back_free_pages(lock);
  Checkpointer* checkpointer = lock.connection().checkpointer();
  if (!checkpointer) return;  // no log
  // A reader still holds the old copies: the thread tries again until it lets go.
  if (!checkpointer->truncate_now(lock.handle())) checkpointer->truncate_soon();
}

bool truncate_log(sqlite3* db) {
  sqlite3_busy_timeout(db, 0);
  int log = -1;
  const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &log, nullptr);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return rc == SQLITE_OK && log <= 0;
}

void close_log(DbLock& lock) {
  if (Checkpointer* checkpointer = lock.connection().checkpointer()) checkpointer->stop();
  (void)truncate_log(lock.handle());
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
