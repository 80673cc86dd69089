#pragma once
// The single-instance channel: a UNIX socket on which the running instance takes requests
// from later starts ("present", or an action named on their command line). One line per
// connection, answered "ok", "unknown", or "refused: " and why nothing was done. Only peers
// of the same user are served.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell::instance {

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

// Sends one request to the instance listening at `path` and waits for its answer (3 s); a
// refusal's reason goes to `reason`.
Answer send_request(const std::filesystem::path& path, std::string_view request, std::string* reason = nullptr);

// A non-blocking listening socket at `path` (a stale socket of ours there is replaced), or -1
// with the reason in `error`.
int listen_at(const std::filesystem::path& path, std::string& error);

// Accepts one connection from `listen_fd`, reads its request and answers it with what
// `handle` returns. Requests of other users are dropped unanswered.
void serve_one(int listen_fd, const std::function<Reply(std::string_view)>& handle);

}  // namespace shell::instance
