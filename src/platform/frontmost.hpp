#pragma once
// The application in front (the one holding the keyboard activation) and handing the
// activation to another application. Applications are named by a positive id: a process id
// where the desktop activates processes, a top-level window id where it activates windows.
// Main thread only.
#include <cstdint>
#include <optional>

#include "util/result.hpp"

namespace platform {

struct FrontApp {
  std::int32_t id = 0;  // > 0
  bool own = false;     // this program itself
};

class Frontmost {
 public:
  virtual ~Frontmost() = default;
  // The frontmost application; none when the desktop names none.
  virtual std::optional<FrontApp> frontmost() = 0;
  // Whether this program holds the activation now.
  virtual bool program_is_active() = 0;
  // Whether the application is still running.
  virtual bool is_running(std::int32_t id) = 0;
  // Whether this program can yield its activation to another before that one activates.
  virtual bool can_yield() = 0;
  virtual void yield_to(std::int32_t id) = 0;
  // Brings the application to the front with the keyboard activation.
  virtual util::Result<void> activate(std::int32_t id) = 0;
};

}  // namespace platform
