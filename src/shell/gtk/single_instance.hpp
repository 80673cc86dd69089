#pragma once
// One running instance per data folder: the first start holds a lock file and listens on a
// UNIX socket beside it; a later start asks that instance to present its main window and ends.
#include <filesystem>
#include <functional>
#include <string>

namespace shell::gtk {

class SingleInstance {
 public:
  enum class Outcome { First, HandedOver, Unanswered, Refused };

  // Takes the lock in `folder`, or hands over to the instance holding it. A lock file or
  // socket that is not the user's alone is Refused (refusal() says which and why).
  Outcome acquire(const std::filesystem::path& folder);
  const std::string& refusal() const { return refusal_; }
  // First instance only: `present` runs on the main thread for every later start.
  void listen(std::function<void()> present);

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::function<void()> present_;
  std::string refusal_;
};

}  // namespace shell::gtk
