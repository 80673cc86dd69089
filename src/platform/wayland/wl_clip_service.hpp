#pragma once
// The clipboard service of a Wayland session: a data-control device on a connection and
// thread of its own. It follows the seat's selection (a change counter and the offered MIME
// types), passes a receiving pipe to the owner for each read, and offers our own writes
// through a data-control source that stays the selection until another client replaces it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clip_read.hpp"
#include "platform/clipboard_options.hpp"
#include "platform/wayland/wl_clip_outgoing.hpp"
#include "platform/wayland/wl_connection.hpp"
#include "util/result.hpp"

namespace platform::wayland {

struct DataControlProtocol;

using ClipOptions = platform::ClipboardOptions;

// What we offer while our source is the selection.
using OwnOffer = platform::OwnClip;

// The selection as last announced.
struct Selection {
  std::uint64_t count = 1;
  bool present = false;  // false: the clipboard is empty
  std::vector<std::string> mime_types;
  std::optional<OwnOffer> own;  // set while the selection is our own source
  bool offers(const std::string& mime) const;
};

struct Received {
  enum class Status { Ok, NotOffered, TimedOut, TooLarge, Failed };
  Status status = Status::Failed;
  std::vector<unsigned char> bytes;
  bool ok() const { return status == Status::Ok; }
};
std::string describe(Received::Status status);

class ClipService {
 public:
  static util::Result<std::unique_ptr<ClipService>> open(const ClipOptions& options);
  ~ClipService();
  ClipService(const ClipService&) = delete;
  ClipService& operator=(const ClipService&) = delete;

  // Which protocol the compositor gave us ("ext_data_control_manager_v1" or the wlr one).
  const char* protocol_name() const;
  bool alive() const { return connection_->alive() && !finished_.load(); }
  std::uint64_t change_count() const { return count_.load(); }
  Selection selection() const;
  // Reads the present selection as mime, within the time and size limits.
  Received receive(const std::string& mime);
  // Makes offer the selection; the change counter has moved when this returns.
  util::Result<void> take(OwnOffer offer);
  // Called on the service thread whenever another client's selection (or a clear) moved
  // the counter; may be empty.
  void set_change_callback(std::function<void()> callback);

 private:
  ClipService(std::unique_ptr<Connection> connection, const ClipOptions& options);
  bool attach(const DataControlProtocol& protocol, wl_proxy* seat);
  void bump();
  void publish(bool present, std::vector<std::string> mimes, std::optional<OwnOffer> own);

  // Service-thread handlers.
  static void on_data_offer(void* data, wl_proxy* device, wl_proxy* offer);
  static void on_selection(void* data, wl_proxy* device, wl_proxy* offer);
  static void on_finished(void* data, wl_proxy* device);
  static void on_primary_selection(void* data, wl_proxy* device, wl_proxy* offer);
  static void on_offer_mime(void* data, wl_proxy* offer, const char* mime);
  static void on_send(void* data, wl_proxy* source, const char* mime, std::int32_t fd);
  static void on_cancelled(void* data, wl_proxy* source);
  void set_selection(std::shared_ptr<OwnOffer> offer);
  void destroy_proxies();

  std::unique_ptr<Connection> connection_;
  ClipOptions options_;
  const DataControlProtocol* protocol_ = nullptr;
  wl_proxy* seat_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* device_ = nullptr;
  std::atomic<std::uint64_t> count_{1};
  std::atomic<bool> finished_{false};
  bool started_ = false;

  // Service-thread state.
  std::map<wl_proxy*, std::vector<std::string>> introduced_;  // offers not yet a selection
  wl_proxy* current_ = nullptr;
  std::map<wl_proxy*, std::shared_ptr<OwnOffer>> sources_;  // ours, alive
  wl_proxy* active_source_ = nullptr;
  int echoes_expected_ = 0;  // selection events our own set_selection calls still owe us
  OutgoingTransfers outgoing_;

  // Shared with callers.
  mutable std::mutex mutex_;
  Selection selection_;
  std::function<void()> on_change_;
};

}  // namespace platform::wayland
