// quorvel-test-wl-offer TYPE=VALUE...: takes the Wayland clipboard through data-control,
// offering each MIME type with its value (as wl-copy cannot: several types, each its own
// bytes), serves readers, and ends when another client replaces the selection. Prints
// "offered" once the selection is set.
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "platform/wayland/wl_connection.hpp"
#include "platform/wayland/wl_data_control.hpp"

namespace {

namespace dc = platform::wayland::data_control;
// Maps each MIME type to its bytes, filled from the arguments; a repeated TYPE keeps only its last
// value. The send callback reads from it.
std::map<std::string, std::string> offered;
// Set by the cancelled callback; it ends the dispatch loop.
bool cancelled = false;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The split is at the first '=', so a value may itself contain '='.
    const auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "usage: %s TYPE=VALUE...\n", argv[0]);
      return 2;
    }
    offered[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  auto connection = platform::wayland::Connection::open("");
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().c_str());
    return 1;
  }
  auto& c = **connection;
  const auto seat = c.find("wl_seat");
  const platform::wayland::DataControlProtocol* protocol = nullptr;
  std::optional<platform::wayland::Global> manager_global;
  // The known protocols are tried in table order, stopping at the first one the compositor
  // announces; protocol is left pointing at that entry.
  for (int i = 0; i < platform::wayland::kDataControlProtocolCount && !manager_global; ++i) {
    protocol = &platform::wayland::data_control_protocols()[i];
    manager_global = c.find(protocol->manager_name);
  }
  if (!seat || !manager_global) {
    std::fprintf(stderr, "no seat or no data-control\n");
    return 1;
  }
  wl_proxy* seat_proxy = c.bind(*seat, &wl_seat_interface, 1);
  wl_proxy* manager = c.bind(*manager_global, protocol->manager, protocol->max_version);
  wl_proxy* device = dc::get_device(*protocol, manager, seat_proxy);
  wl_proxy* source = dc::create_source(*protocol, manager);
  // The first callback answers a read: it writes the whole value for a known type and then closes
  // fd. For an unknown type it closes fd with nothing written. The second callback marks the
  // selection as replaced.
  static const dc::SourceListener listener = {
      [](void*, wl_proxy*, const char* mime, std::int32_t fd) {
        auto it = offered.find(mime);
        if (it != offered.end()) {
          const std::string& v = it->second;
          std::size_t done = 0;
          while (done < v.size()) {
            const ssize_t n = write(fd, v.data() + done, v.size() - done);
            // A failed or zero-byte write stops the loop; the reader gets whatever was written so
            // far.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
        }
        close(fd);
      },
      [](void*, wl_proxy*) { cancelled = true; },
  };
  dc::listen_source(source, &listener, nullptr);
  // All types are offered before set_selection, so readers see the full list.
  for (const auto& [type, value] : offered) dc::offer(source, type.c_str());
  dc::set_selection(device, source);
  // The roundtrip makes the compositor handle set_selection before "offered" is printed.
  if (!c.roundtrip()) return 1;
  std::printf("offered\n");
  std::fflush(stdout);
  // Read requests are served until the selection is replaced or dispatching fails.
  while (!cancelled && wl_display_dispatch(c.display()) >= 0) {
  }
  dc::destroy_source(source);
  dc::destroy_device(device);
  dc::destroy_manager(manager);
  wl_proxy_destroy(seat_proxy);
  // The exit status is 0 only when another client took the selection.
  return cancelled ? 0 : 1;
}
