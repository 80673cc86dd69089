#pragma once
// A private session bus (dbus-daemon) with fake_portal.py on it, and a PortalBus to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/portal/portal_bus.hpp"

namespace portaltest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Starts argv with its standard output on a pipe (and its standard error on /dev/null when
// `quiet`); answers the pid and the pipe's first line.
inline pid_t spawn_reading_line(const std::vector<std::string>& argv, std::string& line, bool quiet = false) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    if (quiet) (void)!freopen("/dev/null", "w", stderr);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  line.clear();
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  return pid;
}

class PortalTest : public ::testing::Test {
 protected:
  fs::path dir;
  pid_t daemon_pid = -1;
  pid_t fake_pid = -1;
  std::unique_ptr<platform::portal::PortalBus> bus;

  void SetUp() override {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    std::string tmpl = (fs::temp_directory_path() / "quorvel-portal-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    bus.reset();
    for (pid_t p : {fake_pid, daemon_pid}) {
      if (p <= 0) continue;
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The bus, the fake with `args` on it, and our connection.
  void start(std::vector<std::string> args = {}) {
    std::string address;
    daemon_pid = spawn_reading_line(
        {"/usr/bin/dbus-daemon", "--session", "--print-address=1", "--nofork", "--nopidfile"}, address, true);
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::vector<std::string> fake = {"/usr/bin/python3", "tests/portal/fake_portal.py", (dir / "calls.log").string()};
    fake.insert(fake.end(), args.begin(), args.end());
    std::string ready;
    fake_pid = spawn_reading_line(fake, ready);
    ASSERT_EQ(ready, "ready") << "the fake portal did not start (python3-dbus missing?)";
    auto connected = platform::portal::PortalBus::connect();
    ASSERT_TRUE(connected.ok()) << connected.error();
    bus = std::move(connected.value());
  }

  // The calls the fake saw, in order; those named `call` only when given.
  std::vector<Json> calls(const std::string& call = "") const {
    std::vector<Json> out;
    std::ifstream in(dir / "calls.log");
    for (std::string line; std::getline(in, line);) {
      Json j = Json::parse(line);
      if (call.empty() || j["call"] == call) out.push_back(j);
    }
    return out;
  }

  // Asks the fake to send Activated (pressed) or Deactivated for `id`.
  void fire(const std::string& id, bool pressed) {
    auto r = bus->call("org.quorvel.FakePortal", "Fire", g_variant_new("(sb)", id.c_str(), pressed));
    ASSERT_TRUE(r.ok()) << r.error();
  }

  template <class Pred>
  static bool eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
  }
};

}  // namespace portaltest
