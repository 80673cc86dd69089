/*
 * Implements the test helpers: sh and wait_until wrap std::system and polling, and
 * release_clipboard takes CLIPBOARD ownership on a short-lived connection. Child forks a command
 * with its standard output on a pipe and keeps unread bytes in buffer_. That buffer lets line and
 * line_starting return one whole line at a time within a deadline.
 */
#include "x11_input_support.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// Xlib's macros after gtest.
#include <X11/Xlib.h>

namespace x11input {

int sh(const std::string& command) {
  int status = std::system(command.c_str());
  // Any status that is not a normal exit, such as death by a signal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // pred is checked before the deadline, so a limit of zero still returns true if pred already
  // holds.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void release_clipboard() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Taking ownership makes the X server send SelectionClear to the previous owner, which lets a
  // backgrounded xclip end.
  XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
  // Flushes the request to the server before the connection, and with it the window, goes away.
  XSync(d, False);
  XCloseDisplay(d);  // the selection goes with the window
}

Child::Child(const std::vector<std::string>& argv) {
  int out[2];
  // On pipe failure pid_ and fd_ stay -1: the destructor does nothing and line returns none.
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The pipe's write end becomes stdout; both originals are closed because the duplicate keeps
    // it open. Exit code 127 means execvp failed.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Closing the parent's write end lets read see end of file once the child exits.
  close(out[1]);
  fd_ = out[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> Child::line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A line already buffered is returned without reading; its newline is dropped.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string out = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return out;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fd_ < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    // On time-out or a poll error, any partial line stays in buffer_ for a later call.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[512];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> Child::line_starting(const std::string& prefix, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto l = line(left);
    if (!l) return std::nullopt;
    // rfind at position 0 is a starts-with test; lines that do not match are discarded.
    if (l->rfind(prefix, 0) == 0) return l;
  }
}

}  // namespace x11input
