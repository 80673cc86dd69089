#pragma once
// The single-instance channel: a UNIX socket on which the running instance takes requests
// from later starts ("present", or an action named on their command line). One line per
// connection, answered "ok", "unknown", or "refused: " and why nothing was done. Only peers
// of the same user are served.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::instance {

// The wire format: a client sends one line of at most kMaxRequest bytes before its newline;
// the instance answers kDone (it knew the request), kUnknown, or kRefused and one line of
// why, and closes the connection.
inline constexpr std::size_t kMaxRequest = 64;
inline constexpr std::string_view kDone = "ok\n";
inline constexpr std::string_view kUnknown = "unknown\n";
inline constexpr std::string_view kRefused = "refused: ";

// Where the instance that owns `data_folder` listens: in `runtime_dir` ($XDG_RUNTIME_DIR)
// when that is a folder of the user's own that nobody else may write, under a name made from
// the data folder (instances of different data folders never meet); otherwise in the data
// folder itself.
std::filesystem::path socket_path(const std::filesystem::path& data_folder, const char* runtime_dir);

// NoAnswer: nobody took the request (nothing listens yet); Lost: it was delivered but no
// answer came, so it may have been carried out and must not be sent again.
enum class Answer { Done, Unknown, Refused, NoAnswer, Lost };

// What the instance answers a request: Done, Unknown, or Refused with the reason.
struct Reply {
  Answer answer = Answer::Done;
  std::string reason;  // Refused: one line, at most kMaxReason bytes are sent
};
inline constexpr std::size_t kMaxReason = 400;

// The answer line for a reply: a reason is cut to one line of kMaxReason bytes.
std::string answer_line(const Reply& reply);

// Sends one request to the instance listening at `path` and waits for its answer (3 s); a
// refusal's reason goes to `reason`.
Answer send_request(const std::filesystem::path& path, std::string_view request, std::string* reason = nullptr);

// A non-blocking listening socket at `path` (a stale socket of ours there is replaced), or -1
// with the reason in `error`. The instance serves it with instance::Server
// (shell/instance_server.hpp).
int listen_at(const std::filesystem::path& path, std::string& error);

}  // namespace shell::instance
