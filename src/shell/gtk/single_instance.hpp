#pragma once
// One running instance per data folder: the first start holds a lock file there and listens
// on the instance channel (shell/instance_channel.hpp); a later start hands its request to
// that instance and ends.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell::gtk {

class SingleInstance {
 public:
  enum class Outcome { First, HandedOver, Unknown, Unanswered, Refused };

  // The request a start without an action of its own hands over.
  static constexpr std::string_view kPresent = "present";
  // What an autostarted start hands over: nothing to do, the instance runs already.
  static constexpr std::string_view kStarted = "started";

  // Takes the lock in `folder`, or hands `request` over to the instance holding it (Unknown:
  // that instance does not know the request). A lock file or socket that is not the user's
  // alone is Refused (refusal() says which and why).
  Outcome acquire(const std::filesystem::path& folder, std::string_view request);
  const std::string& refusal() const { return refusal_; }
  // First instance only: `handle` runs on the main thread for every later start's request
  // and answers whether it knew it.
  void listen(std::function<bool(std::string_view)> handle);

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::function<bool(std::string_view)> handle_;
  std::string refusal_;
};

}  // namespace shell::gtk
