#pragma once
// One running instance per data folder: the first start holds a lock file there and listens
// on the instance channel (shell/instance_channel.hpp); a later start hands its request to
// that instance and ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/instance_channel.hpp"

namespace shell::instance {
class Server;
}

namespace shell::gtk {

class SingleInstance {
 public:
  // Declined: the running instance did nothing, for the reason declined() gives.
  enum class Outcome { First, HandedOver, Unknown, Declined, Unanswered, Refused };

  // The request a start without an action of its own hands over.
  static constexpr std::string_view kPresent = "present";
  // What an autostarted start hands over: nothing to do, the instance runs already.
  static constexpr std::string_view kStarted = "started";

  // Takes the lock in `folder`, or hands `request` over to the instance holding it (Unknown:
  // that instance does not know the request). A lock file or socket that is not the user's
  // alone is Refused (refusal() says which and why).
  Outcome acquire(const std::filesystem::path& folder, std::string_view request);
  const std::string& refusal() const { return refusal_; }
  const std::string& declined() const { return declined_; }
  // First instance only: `handle` runs on the main thread for every later start's request
  // and answers it. The channel itself is served off the main thread.
  void listen(std::function<instance::Reply(std::string_view)> handle);

  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::function<instance::Reply(std::string_view)> handle_;
  std::unique_ptr<instance::Server> server_;
  std::string refusal_;
  std::string declined_;
};

}  // namespace shell::gtk
