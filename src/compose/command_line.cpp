/*
 * Turns the arguments after the program's name into a CommandLine, strips action options from a
 * relaunch's arguments, writes the usage text, and runs a named action as a press of its shortcut
 * would. One option table drives parsing, stripping and the usage listing, so an option added
 * there is accepted and listed, and is treated as an action when it names a request.
 */
#include "compose/command_line.hpp"

#include <algorithm>

#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcuts.hpp"

namespace app {

namespace {

// A recognised option; one whose request is empty is a flag that parse_command_line handles by its
// name.
struct Option {
  std::string_view name;
  std::string_view request;  // empty: not an action
  std::string_view help;
};

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";
constexpr std::string_view kAutostart = "--autostart";

// The usage text lists the options in this order.
constexpr Option kOptions[] = {
    {"--toggle-popup", TOGGLE_POPUP_REQUEST,
     "Open the popup at the pointer, or close it: what the popup shortcut does."},
    {"--paste-next", PASTE_NEXT_REQUEST,
     "Paste the next text of the Universal Paste Queue: what the paste-queue shortcut does."},
    {kAutostart, "", "Start with the windows hidden (the session's autostart entry does)."},
    {kHelp, "", "Show this help and end."},
    {kVersion, "", "Show the version and end."},
};

const Option* find_option(std::string_view arg) {
  // -h is the only short form, and it is matched as --help.
  if (arg == "-h") arg = kHelp;
  for (const auto& o : kOptions)
    if (o.name == arg) return &o;
  return nullptr;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args, std::span<const std::string_view> also_accepted) {
  CommandLine out;
  for (const auto& arg : args) {
    // Options of the build that are handled elsewhere are skipped before the lookup, so they never
    // count as unknown.
    if (std::find(also_accepted.begin(), also_accepted.end(), arg) != also_accepted.end()) continue;
    const Option* option = find_option(arg);
    // The first unknown argument ends parsing, and flags seen before it stay set in the returned
    // value.
    if (!option) {
      out.error = "unknown option \"" + arg + "\"";
      return out;
    }
    if (option->name == kHelp) {
      out.help = true;
    } else if (option->name == kVersion) {
      out.version = true;
    } else if (option->name == kAutostart) {
      out.autostart = true;
    } else if (out.request.empty() || out.request == option->request) {
      out.request = option->request;
    } else {
      out.error = "only one action may be given";
      return out;
    }
  }
  return out;
}

std::vector<std::string> without_actions(std::span<const std::string> argv) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    // Index 0, the program path, is always kept, and so are unknown arguments, --help and
    // --version.
    const Option* option = i == 0 ? nullptr : find_option(argv[i]);
    if (!option || (option->request.empty() && option->name != kAutostart)) out.push_back(argv[i]);
  }
  return out;
}

std::string usage_text() {
  std::string text =
      "Usage: quorvel [OPTION]\n"
      "Starts Quorvel, the clipboard history, or hands the option to the running one.\n\n";
  for (const auto& o : kOptions) {
    text += "  ";
    text += o.name;
    // Pads each name to 18 columns so the help texts line up: --toggle-popup (14 characters) gets
    // 4 spaces, and a name over 16 characters still gets 2.
    text += std::string(18 - std::min<std::size_t>(o.name.size(), 16), ' ');
    text += o.help;
    text += '\n';
  }
  text +=
      "\nWhere the desktop gives the program no global shortcuts, bind a key to\n"
      "\"quorvel --toggle-popup\" (and to \"quorvel --paste-next\") in its keyboard settings.\n";
  return text;
}

shell::instance::Reply run_request(shell::App& app, std::string_view request) {
  using shell::instance::Answer;
  const platform::HotKeyEvent press{platform::HotKeyState::Pressed, 0};
  if (request == TOGGLE_POPUP_REQUEST) {
    on_popup_hotkey(app, press);
  } else if (request == PASTE_NEXT_REQUEST) {
    std::string refusal = paste_refusal(app);
    // The paste-queue shortcut exists only while universal paste is on; without a road for
    // keys the press still tells the pages.
    if (get_universal_paste(app)) on_paste_queue_hotkey(app, press);
    if (!refusal.empty()) return {Answer::Refused, std::move(refusal)};
  } else {
    return {Answer::Unknown, {}};
  }
  return {};
}

}  // namespace app
