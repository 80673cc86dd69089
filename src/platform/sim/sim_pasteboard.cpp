/*
 * Implements an in-memory pasteboard that tests drive directly. Every method takes `mutex_`. The
 * change and open callbacks are copied while the lock is held and run after it is released. Tests
 * set content with `copy`, `copy_text` or `replace_content`. They arm countdowns with `fail_*`,
 * which `available`, `read_text` and `read_data` use up one call at a time. They inspect the
 * counters and recorded writes afterwards. `write_text` and `write_png` record the write, replace
 * the whole content and move the change count. `write_primary_text` only records.
 */
#include "platform/sim/sim_pasteboard.hpp"

namespace platform::sim {

void SimPasteboard::copy(Content content) {
  // The callback is copied under the lock and called after the lock is released, so it may call
  // back into the pasteboard (for example `content()`) without deadlocking on the non-recursive
  // mutex.
  std::function<void()> report;
  {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    ++count_;
    // With reports off the count still moves; only the callback is skipped.
    if (reports_changes_) report = on_change_;
  }
  if (report) report();
}

void SimPasteboard::set_reports_changes(bool on) {
  std::lock_guard lock(mutex_);
  reports_changes_ = on;
}

void SimPasteboard::set_change_callback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  on_change_ = std::move(callback);
}

void SimPasteboard::copy_text(std::string text) {
  Content c;
  c.text = std::move(text);
  copy(std::move(c));
}

// Unlike `copy`, this leaves `count_` and the callback untouched, so a reader comparing change
// counts sees no change.
void SimPasteboard::replace_content(Content content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

SimPasteboard::Content SimPasteboard::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

void SimPasteboard::set_change_count(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  count_ = count;
}

void SimPasteboard::fail_opens(int n) {
  std::lock_guard lock(mutex_);
  failing_opens_ = n;
}

void SimPasteboard::fail_text_reads(int n) {
  std::lock_guard lock(mutex_);
  failing_text_reads_ = n;
}

void SimPasteboard::fail_data_reads(const std::string& mime, int n) {
  std::lock_guard lock(mutex_);
  // Countdown per MIME type; other types are unaffected, and setting 0 disarms this one.
  failing_data_reads_[mime] = n;
}

void SimPasteboard::fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  failing_writes_ = fail;
}

void SimPasteboard::on_open(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  open_hook_ = std::move(hook);
}

int SimPasteboard::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int SimPasteboard::text_reads() const {
  std::lock_guard lock(mutex_);
  return text_reads_;
}

int SimPasteboard::data_reads(const std::string& mime) const {
  std::lock_guard lock(mutex_);
  auto it = data_reads_.find(mime);
  // A type never read answers 0; `find` is used so this const method adds no entry.
  return it == data_reads_.end() ? 0 : it->second;
}

std::vector<SimPasteboard::Write> SimPasteboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

bool SimPasteboard::available() {
  std::function<void(int)> hook;
  int n = 0;
  {
    std::lock_guard lock(mutex_);
    // The open is counted before the hook runs and before the failure check, so failed opens count
    // too; the first call passes 1 to the hook.
    n = ++opens_;
    hook = open_hook_;
  }
  if (hook) hook(n);  // outside the lock: the hook may change the content
  // The failure countdown is used up only after the hook ran, so content the hook set is in place
  // even when this open fails. With `fail_opens(2)`, the first two calls return false and the
  // third returns true.
  std::lock_guard lock(mutex_);
  if (failing_opens_ > 0) {
    --failing_opens_;
    return false;
  }
  return true;
}

std::uint64_t SimPasteboard::change_count() {
  std::lock_guard lock(mutex_);
  return count_;
}

util::Result<std::string> SimPasteboard::read_text() {
  std::lock_guard lock(mutex_);
  // Counted even when the read then fails or finds no text.
  ++text_reads_;
  if (failing_text_reads_ > 0) {
    --failing_text_reads_;
    // An armed failure takes precedence over the "no text" answer.
    return util::err("read failed");
  }
  if (!content_.text) return util::err("no text");
  return *content_.text;
}

std::optional<std::vector<unsigned char>> SimPasteboard::read_data(const std::string& mime) {
  std::lock_guard lock(mutex_);
  // `operator[]` starts an unseen type at 0 before the increment.
  ++data_reads_[mime];
  if (auto it = failing_data_reads_.find(mime); it != failing_data_reads_.end() && it->second > 0) {
    --it->second;
    return std::nullopt;
  }
  auto it = content_.data.find(mime);
  if (it == content_.data.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SimPasteboard::read_file_paths() {
  std::lock_guard lock(mutex_);
  return content_.file_paths;
}

bool SimPasteboard::may_offer(const std::string& mime) {
  std::lock_guard lock(mutex_);
  // Without `lists_types` every type may be offered; with it, only the keys of `data`.
  return !content_.lists_types || content_.data.contains(mime);
}

bool SimPasteboard::may_offer_text() {
  std::lock_guard lock(mutex_);
  return !content_.lists_types || content_.text.has_value();
}

bool SimPasteboard::content_is_secret() {
  std::lock_guard lock(mutex_);
  return content_.secret;
}

util::Result<void> SimPasteboard::write_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (failing_writes_) return util::err("write refused");
  writes_.push_back(Write{text, {}});
  // The write replaces the whole content, dropping data, file paths and the secret flag. The count
  // moves, but the change callback does not fire, unlike `copy`.
  content_ = Content{};
  content_.text = text;
  ++count_;
  return {};
}

util::Result<void> SimPasteboard::write_primary_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (failing_writes_) return util::err("write refused");
  // Primary writes change neither the content nor the count.
  primary_writes_.push_back(text);
  return {};
}

std::vector<std::string> SimPasteboard::primary_writes() const {
  std::lock_guard lock(mutex_);
  return primary_writes_;
}

util::Result<void> SimPasteboard::write_png(const std::vector<unsigned char>& png) {
  std::lock_guard lock(mutex_);
  if (failing_writes_) return util::err("write refused");
  // A PNG write is recorded with no text.
  writes_.push_back(Write{std::nullopt, png});
  content_ = Content{};
  content_.data["image/png"] = png;
  ++count_;
  return {};
}

}  // namespace platform::sim
