#pragma once
// How the connection writes: a write-ahead log with synchronous=NORMAL (a commit costs one
// write and no fsync; a killed process loses nothing committed), checkpoints on a thread of
// their own, deleted content overwritten, and the store's write faults told apart.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "database/db_state.hpp"

struct sqlite3;

namespace database {

// Moves the log into the file on a connection and thread of its own, so no capture or command
// waits for the fsyncs of a checkpoint: a passive one once the log holds kCheckpointPages
// pages, and after a delete a truncating one, tried again (without ever making a writer wait)
// until no reader holds the log's old copies any more. A background checkpoint cannot fold in
// what a writer appends meanwhile, so the next commit folds in that rest itself, between two
// writes, and the log starts again from the beginning.
class Checkpointer {
 public:
  static constexpr int kCheckpointPages = 1000;
  // A log this long: the committing writer waits for the thread's checkpoint (at most
  // kWriterWaitBound) and folds the rest in itself.
  static constexpr int kWriterCheckpointPages = 1500;
  static constexpr std::chrono::milliseconds kWriterWaitBound{1000};
  // Retries of the truncating checkpoint: the first after kFirstRetry, the interval doubling
  // up to kLongestRetry; given up after kGiveUp (the next start or clean exit truncates).
  static constexpr std::chrono::milliseconds kFirstRetry{50};
  static constexpr std::chrono::milliseconds kLongestRetry{2000};
  static constexpr std::chrono::minutes kGiveUp{60};
  explicit Checkpointer(std::string path) : path_(std::move(path)) {}
  ~Checkpointer();  // ends and joins the thread
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // On the writer's connection `db`, after a commit left `pages` pages in the log.
  void after_commit(sqlite3* db, int pages);
  // After a delete, on the writer's connection: the log emptied at once when no reader holds
  // it and no checkpoint runs on the thread. False when it was not.
  bool truncate_now(sqlite3* db);
  // Then the thread empties it, trying again, so no copy of the deleted rows stays in it.
  void truncate_soon();
  // Ends and joins the thread; later calls do nothing.
  void stop();

 private:
  void wake_locked(bool truncate);
  // Runs a writer's checkpoint once none runs on the thread; none when that takes over `wait`.
  template <typename Checkpoint>
  auto by_writer(std::chrono::milliseconds wait, Checkpoint checkpoint) -> std::optional<decltype(checkpoint())>;
  void run();
  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool truncate_due_ = false;
  bool running_ = false;      // a checkpoint is under way, on the thread or by a writer
  bool writer_turn_ = false;  // the thread's last one left frames appended meanwhile
  bool stop_ = false;
  std::thread thread_;
};

// Read-only connections: deleted content overwritten (set for every connection). Writable
// ones besides: the log, NORMAL syncs and the checkpointer. A store whose journal mode cannot
// be changed keeps its journal and full syncs.
void tune_connection(Connection& conn, sqlite3* db, const std::string& path, bool writable);

// After a delete: the freed pages go back to the file system, and the log's copies of the
// deleted rows are written over and the log emptied in the background.
void forget_deleted(DbLock& lock);

// The log folded into the file and emptied, without waiting for another connection: at start,
// before anything else uses the store, and at a clean exit. False when a reader or writer kept
// it (then the log stays until a later try).
bool truncate_log(sqlite3* db);
// At a clean exit: the checkpoint thread ended, then the log truncated.
void close_log(DbLock& lock);

// How long a statement waits for another connection's lock.
inline constexpr int kBusyTimeoutMs = 5000;

// A failure that may go away (full disk, read-only file or mount, lock, I/O error): the
// change waits and is tried again. Extended result codes.
bool is_write_fault(int code);
// Short plain text for the pages: "the disk is full", ...
std::string fault_reason(int code);
// The extended result code of the connection's last failed call.
int last_error_code(DbLock& lock);

}  // namespace database
