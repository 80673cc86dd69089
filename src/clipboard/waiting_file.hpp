#pragma once
// The clips that wait, kept in a private file (0600) of the data folder as well, so that an
// exit or a crash loses none of them: rewritten whenever the queue changes, removed once it
// is empty, read back at the next start.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>

namespace clipboard {

struct WaitingClip {
  std::string content;
  std::string category;
  bool quick = false;  // an image in the fast encoding, to be re-encoded once stored
};

inline constexpr const char* WAITING_FILE_NAME = "quorvel-waiting.bin";

// Replaces the file with `clips` (written beside it, then renamed), or removes it when there
// are none. Empty on success, else "<path>: <why>".
std::string write_waiting_file(const std::filesystem::path& file, const std::deque<WaitingClip>& clips);

// The clips of a file written so, oldest first; none for a missing file, one that is not the
// user's alone or not of this form, or one over `bound` bytes.
std::deque<WaitingClip> read_waiting_file(const std::filesystem::path& file, std::size_t bound);

}  // namespace clipboard
