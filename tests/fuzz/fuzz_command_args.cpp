// Every command of the catalogue called with fuzzed argument objects, through the dispatcher
// of the whole program on the simulated shell: each call is answered, and an argument error
// names a key and this command in the fixed form, before the command ran.
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/catalogue.hpp"
#include "sim_program.hpp"
#include "util/bounded_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string command = app::COMMAND_CATALOGUE[data[0] % std::size(app::COMMAND_CATALOGUE)].name;
  auto parsed = util::parse_bounded_json(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!parsed.ok()) return 0;

  auto& sim = fuzzing::sim_program();
  auto answer = sim.call("main", command, std::move(parsed.value));
  sim.clear_events();
  if (!answer.ok()) {
    const std::string& e = answer.error();
    if (e == "no answer") std::abort();
    if (e.starts_with("invalid args `")) {
      const auto tail = "` for command `" + command + "`: ";
      const auto at = e.find(tail);
      if (at == std::string::npos || at == std::string_view("invalid args `").size()) std::abort();
      const std::string detail = e.substr(at + tail.size());
      if (!detail.starts_with("invalid type: ") && !detail.starts_with("invalid value: ") &&
          !detail.starts_with("command " + command + " missing required key "))
        std::abort();
    }
  }
  return 0;
}
