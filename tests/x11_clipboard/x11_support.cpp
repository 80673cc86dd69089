#include "x11_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "util/image_codec.hpp"

extern char** environ;

namespace x11test {

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string temp_path(const std::string& stem) {
  static std::atomic<int> n{0};
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/quorvel-x11clip-" + std::to_string(getpid()) + "-" +
         std::to_string(n++) + "-" + stem;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes make_png(unsigned width, unsigned height, unsigned seed, bool noise) {
  std::vector<unsigned char> rgba(std::size_t{width} * height * 4);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = noise ? static_cast<unsigned char>(rng()) : static_cast<unsigned char>((i * 7 + seed) % 251);
  }
  auto png = util::encode_png_rgba(width, height, rgba);
  EXPECT_TRUE(png.ok()) << png.error();
  return png.ok() ? *png : Bytes{};
}

Process::Process(const std::vector<std::string>& argv, const std::string& stdin_path,
                 const std::string& stdout_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.empty() ? "/dev/null" : stdout_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Process::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

int Process::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    return -1;
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<Bytes> xclip_out(const std::string& target) {
  const std::string out = temp_path("out");
  std::vector<std::string> argv{"xclip", "-selection", "clipboard", "-o"};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  Process p(argv, {}, out);
  const int status = p.wait();
  Bytes bytes = read_file(out);
  std::remove(out.c_str());
  if (status != 0) return std::nullopt;
  return bytes;
}

std::unique_ptr<Process> xclip_in(const Bytes& bytes, const std::string& target) {
  const std::string in = temp_path("in");
  write_file(in, bytes);
  std::vector<std::string> argv{"xclip", "-quiet", "-selection", "clipboard", "-i"};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  argv.push_back(in);
  auto p = std::make_unique<Process>(argv);
  return p;
}

namespace {

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

xcb_window_t make_window(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  return w;
}

}  // namespace

ScriptedOwner::ScriptedOwner(std::map<std::string, std::string> offers, Mode mode)
    : offers_(std::move(offers)), mode_(mode) {
  thread_ = std::thread([this] { run(); });
  wait_until([this] { return owning_.load(); });
}

ScriptedOwner::~ScriptedOwner() {
  stop_ = true;
  thread_.join();
}

void ScriptedOwner::run() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
  const xcb_atom_t targets = atom(c, "TARGETS");
  const xcb_atom_t incr = atom(c, "INCR");
  std::map<xcb_atom_t, std::string> offers;
  for (const auto& [name, value] : offers_) offers[atom(c, name)] = value;
  const xcb_window_t w = make_window(c);
  xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
  auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  owning_ = owner && owner->owner == w;
  std::free(owner);

  while (!stop_) {
    xcb_generic_event_t* ev = xcb_poll_for_event(c);
    if (!ev) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if ((ev->response_type & 0x7f) == XCB_SELECTION_REQUEST && mode_ != Mode::Ignore) {
      const auto& req = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
      xcb_selection_notify_event_t reply{};
      reply.response_type = XCB_SELECTION_NOTIFY;
      reply.time = req.time;
      reply.requestor = req.requestor;
      reply.selection = req.selection;
      reply.target = req.target;
      reply.property = req.property;
      if (req.target == targets) {
        std::vector<xcb_atom_t> list{targets};
        for (const auto& [a, v] : offers) list.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(list.size()), list.data());
      } else if (offers.count(req.target) && mode_ == Mode::StallIncr) {
        const uint32_t size = 1 << 20;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, incr, 32, 1, &size);
      } else if (offers.count(req.target)) {
        const std::string& v = offers[req.target];
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, req.target, 8,
                            static_cast<uint32_t>(v.size()), v.data());
      } else {
        reply.property = XCB_ATOM_NONE;
      }
      xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
      xcb_flush(c);
    }
    std::free(ev);
  }
  xcb_disconnect(c);
}

bool request_and_abandon_incr(const std::string& target) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t w = make_window(c);
  const xcb_atom_t prop = atom(c, "ABANDONED");
  xcb_convert_selection(c, w, atom(c, "CLIPBOARD"), atom(c, target), prop, XCB_CURRENT_TIME);
  xcb_flush(c);
  bool incr = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    xcb_generic_event_t* ev = xcb_poll_for_event(c);
    if (!ev) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const bool notify = (ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
    std::free(ev);
    if (!notify) continue;
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    incr = r && r->type == atom(c, "INCR");
    std::free(r);
    break;
  }
  xcb_disconnect(c);
  return incr;
}

}  // namespace x11test

namespace x11test {
namespace {

// Holds one connection for the whole test program: an X server resets when its last client
// leaves, and refuses connections meanwhile, which would fail the next test's set-up.
class KeepServerAlive : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("DISPLAY") != nullptr) c_ = xcb_connect(nullptr, nullptr);
  }
  void TearDown() override {
    if (c_ != nullptr) xcb_disconnect(c_);
    c_ = nullptr;
  }

 private:
  xcb_connection_t* c_ = nullptr;
};

[[maybe_unused]] const auto* const kKeeper = ::testing::AddGlobalTestEnvironment(new KeepServerAlive);

}  // namespace
}  // namespace x11test
