#pragma once
// How the connection writes: a write-ahead log with synchronous=NORMAL (a commit costs one
// write and no fsync; a killed process loses nothing committed), checkpoints on a thread of
// their own, deleted content overwritten, and the store's write faults told apart.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "database/db_state.hpp"

struct sqlite3;

namespace database {

// Moves the log into the file once it holds kCheckpointPages pages, on its own connection and
// thread, so no capture or command waits for the fsyncs of a checkpoint.
class Checkpointer {
 public:
  static constexpr int kCheckpointPages = 1000;
  explicit Checkpointer(std::string path) : path_(std::move(path)) {}
  ~Checkpointer();  // ends and joins the thread
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // After a commit left `pages` pages in the log.
  void log_grew(int pages);

 private:
  void run();
  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Read-only connections: deleted content overwritten (set for every connection). Writable
// ones besides: the log, NORMAL syncs and the checkpointer. A store whose journal mode cannot
// be changed keeps its journal and full syncs.
void tune_connection(Connection& conn, sqlite3* db, const std::string& path, bool writable);

// After a delete: the log's copies of the deleted rows are written over and the log emptied.
void forget_deleted(DbLock& lock);

// A failure that may go away (full disk, read-only file or mount, lock, I/O error): the
// change waits and is tried again. Extended result codes.
bool is_write_fault(int code);
// Short plain text for the pages: "the disk is full", ...
std::string fault_reason(int code);
// The extended result code of the connection's last failed call.
int last_error_code(DbLock& lock);

}  // namespace database
