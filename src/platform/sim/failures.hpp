#pragma once
// Failure injection by operation name: a named operation answers the given error text
// until it is cleared.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sim {

class Failures {
 public:
  void set(std::string op, std::string error) {
    std::lock_guard lock(mutex_);
    errors_[std::move(op)] = std::move(error);
  }
  void clear(std::string_view op) {
    std::lock_guard lock(mutex_);
    errors_.erase(std::string(op));
  }
  std::optional<std::string> get(std::string_view op) const {
    std::lock_guard lock(mutex_);
    auto it = errors_.find(std::string(op));
    if (it == errors_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> errors_;
};

}  // namespace platform::sim
