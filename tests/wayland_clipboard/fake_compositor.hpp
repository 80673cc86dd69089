#pragma once
// A small Wayland compositor for tests: a seat and a data-control manager (ext or wlr),
// nothing else. Runs on its own thread with a socket in a private runtime folder. Besides
// what clients set, the test can make the compositor itself offer a selection, with data
// per MIME type, or with an owner that never answers.
#include <wayland-server.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake {

enum class Protocol { Ext, Wlr, None };  // None: a seat but no data-control

class Compositor {
 public:
  explicit Compositor(Protocol protocol = Protocol::Ext);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // The display name a client connects to (the runtime folder is set for this process).
  const std::string& socket() const { return socket_; }

  // A selection owned by the compositor: each type with its bytes, in offer order; with
  // `answer` false the owner takes the read's pipe and never writes or closes it.
  void set_selection(std::vector<std::pair<std::string, std::string>> types, bool answer = true);
  // The same with how each type answers a read: its bytes after `delay`, or never.
  struct Typed {
    std::string mime;
    std::string bytes;
    std::optional<std::chrono::milliseconds> delay = std::chrono::milliseconds(0);  // none: never
  };
  void set_typed_selection(const std::vector<Typed>& types);
  void clear_selection();
  // An output at (x, y) with a mode of width x height pixels; answers a number for removal.
  int add_output(int x, int y, int width, int height, int scale);
  void remove_output(int number);

  // Selection events sent to all devices so far.
  int selections_sent();
  // Types of the present selection, as its owner offered them.
  std::vector<std::string> selection_types();

  struct Source;
  struct Device;

 private:
  void run_on_loop(std::function<void()> job);
  void broadcast();
  void send_selection(wl_resource* device);
  static void bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id);
  static void bind_manager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id);

 public:
  // Called from the request handlers (on the compositor thread).
  void create_source(wl_client* client, wl_resource* manager, std::uint32_t id);
  void get_device(wl_client* client, wl_resource* manager, std::uint32_t id);
  void set_client_selection(wl_resource* source);
  void source_gone(wl_resource* source);
  void device_gone(wl_resource* device);
  void receive(wl_resource* offer, const char* mime, int fd);

 private:
  Protocol protocol_;
  std::string runtime_dir_;
  std::string socket_;
  wl_display* display_ = nullptr;
  int wake_fd_ = -1;
  std::thread thread_;

  // Compositor thread.
  std::vector<wl_resource*> devices_;
  std::map<wl_resource*, std::vector<std::string>> client_sources_;
  wl_resource* selection_source_ = nullptr;  // a client's source, or null
  std::vector<std::pair<std::string, std::string>> own_types_;
  bool own_selection_ = false;
  bool own_answers_ = true;
  std::map<std::string, std::optional<std::chrono::milliseconds>> own_delays_;
  std::vector<int> held_fds_;
  std::vector<std::thread> writers_;
  struct Output {
    int x, y, width, height, scale;
    wl_global* global = nullptr;
  };
  std::map<int, std::unique_ptr<Output>> outputs_;
  int next_output_ = 1;
  std::uint64_t generation_ = 0;
  int selections_sent_ = 0;

  std::mutex jobs_mutex_;
  std::vector<std::function<void()>> jobs_;
};

}  // namespace fake
