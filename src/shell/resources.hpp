#pragma once
// Responses the program itself makes for page requests under a path of the app's origin
// (pictures of clips), served by the desktop shell on the app scheme and by the test host.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class App;

struct PageResource {
  int status = 404;  // 200 with a body, or an HTTP error status
  std::string mime;
  std::string body;
};

// A response of a status alone (an error).
inline PageResource resource_status(int status) {
  PageResource r;
  r.status = status;
  return r;
}

struct ResourceRoute {
  std::string prefix;  // "/clip-image/": every path starting with it
  // Answers one path (query and fragment removed). Runs on a task-pool thread, never on the
  // main thread; may be called from several at once.
  std::function<PageResource(App&, std::string_view path)> serve;
};

// How a server runs a route: off its own thread, `done` then called back on that thread.
using ResourceFetch = std::function<void(const ResourceRoute& route, std::string path,
                                         std::function<void(PageResource)> done)>;

// The route whose prefix starts `path`; null when none does.
const ResourceRoute* route_for(const std::vector<ResourceRoute>& routes, std::string_view path);

}  // namespace shell
