#pragma once
// A scriptable in-memory clipboard. Tests set what another application "copied", make
// opens and reads fail a number of times, and see what the program wrote.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.hpp"

namespace platform::sim {

class SimPasteboard final : public platform::Pasteboard {
 public:
  struct Content {
    std::optional<std::string> text;
    std::map<std::string, std::vector<unsigned char>> data;  // by MIME type
    std::vector<std::string> file_paths;
    bool secret = false;
    // The owner lists its types: may_offer then answers from `data`.
    bool lists_types = false;
  };
  struct Write {
    std::optional<std::string> text;
    std::vector<unsigned char> png;
  };

  // Another application's copy: replaces the content, moves the change count by one and
  // reports the change (when reports are on).
  void copy(Content content);
  void copy_text(std::string text);
  // Replaces the content without moving the change count.
  void replace_content(Content content);
  Content content() const;
  // Raw value answered by change_count (tests may use 0).
  void set_change_count(std::uint64_t count);

  // Whether copies are reported to the change callback (on by default).
  void set_reports_changes(bool on);

  // The next n opens (available) or reads fail.
  void fail_opens(int n);
  void fail_text_reads(int n);
  void fail_data_reads(const std::string& mime, int n);
  void fail_writes(bool fail);
  // Runs before each open with the number of opens so far (1 for the first).
  void on_open(std::function<void(int)> hook);

  int opens() const;
  int text_reads() const;
  int data_reads(const std::string& mime) const;
  std::vector<Write> writes() const;
  std::vector<std::string> primary_writes() const;

  bool available() override;
  std::uint64_t change_count() override;
  void set_change_callback(std::function<void()> callback) override;
  util::Result<std::string> read_text() override;
  std::optional<std::vector<unsigned char>> read_data(const std::string& mime) override;
  std::vector<std::string> read_file_paths() override;
  bool may_offer(const std::string& mime) override;
  bool may_offer_text() override;
  bool content_is_secret() override;
  util::Result<void> write_text(const std::string& text) override;
  util::Result<void> write_png(const std::vector<unsigned char>& png) override;
  util::Result<void> write_primary_text(const std::string& text) override;

 private:
  mutable std::mutex mutex_;
  Content content_;
  std::uint64_t count_ = 1;
  bool reports_changes_ = true;
  std::function<void()> on_change_;
  int failing_opens_ = 0;
  int failing_text_reads_ = 0;
  std::map<std::string, int> failing_data_reads_;
  bool failing_writes_ = false;
  std::function<void(int)> open_hook_;
  int opens_ = 0;
  int text_reads_ = 0;
  std::map<std::string, int> data_reads_;
  std::vector<Write> writes_;
  std::vector<std::string> primary_writes_;
};

}  // namespace platform::sim
