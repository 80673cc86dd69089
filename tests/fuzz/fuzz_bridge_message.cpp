// Page messages as a page sends them over the bridge, from each window, to the whole program
// on the simulated shell: whatever the text, nothing crashes, and a call with an integer id is
// answered exactly once with that id (the update commands fail at once here, so every call
// has an answer). The two ways a page can end the program (the process exit and closing the
// control window) are left out.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"
#include "sim_program.hpp"
#include "util/bounded_json.hpp"

namespace {

const char* const kWindows[] = {"main", "popup", "settings", "control"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string window = kWindows[data[0] % std::size(kWindows)];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (text.find("exit") != std::string_view::npos || text.find("close") != std::string_view::npos) return 0;

  auto& app = fuzzing::sim_program();
  static shell::Bridge bridge(app, [&app](shell::App&, shell::Invocation call) {
    app.invoke(call.window, call.command, std::move(call.args), call.respond);
  });
  std::vector<shell::Json> replies;
  bridge.handle(window, text, [&](shell::Json reply) { replies.push_back(std::move(reply)); });
  app.drain();
  app.clear_events();

  for (const auto& r : replies)
    if (!r.is_object() || r.value("kind", "") != "reply" || !r.contains("ok")) std::abort();
  auto parsed = util::parse_bounded_json(text);
  const auto& m = parsed.value;
  const bool call = parsed.fault != util::JsonFault::Malformed && m.is_object() && m.value("kind", shell::Json()) == "invoke" &&
                    m.contains("id") && m["id"].is_number_integer();
  if (call && (replies.size() != 1 || replies[0]["id"] != m["id"])) std::abort();
  if (!call && !replies.empty()) std::abort();
  return 0;
}
