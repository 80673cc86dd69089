#pragma once
// The program's command line: the actions a desktop key binding can run in the running
// instance (`quorvel --toggle-popup`, `quorvel --paste-next`), --autostart (the session's
// autostart entry: no window shown), --help and --version.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace app {

inline constexpr std::string_view TOGGLE_POPUP_REQUEST = "toggle-popup";
inline constexpr std::string_view PASTE_NEXT_REQUEST = "paste-next";

struct CommandLine {
  std::string request;  // the action to run (a request name), or empty
  bool autostart = false;  // started by the session: the windows stay hidden
  bool help = false;    // print usage_text() and end
  bool version = false; // print the version and end
  std::string error;    // not empty: the arguments are wrong; says why
};

// Parses the arguments after the program's name. `also_accepted` are options of the build
// that are handled elsewhere and passed over here.
CommandLine parse_command_line(std::span<const std::string> args, std::span<const std::string_view> also_accepted = {});

// The arguments without the action options and --autostart (a restart must not run the
// action again, and shows what the running program showed).
std::vector<std::string> without_actions(std::span<const std::string> argv);

std::string usage_text();

// Runs one action by its request name, as a press of its shortcut would (main thread).
// Unknown when the name is no action; Refused, with the reason, when it pastes nothing.
shell::instance::Reply run_request(shell::App& app, std::string_view request);

}  // namespace app
