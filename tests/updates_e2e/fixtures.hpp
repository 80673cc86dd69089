#pragma once
// Test fixtures made with real tools: a temporary folder, a throw-away TLS certificate
// (openssl), minisign key pairs and signatures (minisign), and gzip tar archives (libarchive).
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace updates::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr
};
CommandResult run_command(const std::vector<std::string>& argv);
bool have_tool(const std::string& name);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);
std::string base64(const std::string& bytes);

// cert.pem (also the CA to trust) and key.pem for 127.0.0.1 in `dir`.
void make_certificate(const fs::path& dir);

struct MinisignKey {
  fs::path public_file;
  fs::path secret_file;
  std::string public_text() const { return read_file(public_file); }
};
MinisignKey make_minisign_key(const fs::path& dir, const std::string& name);
// A key pair written the way minisign writes it (an unencrypted secret key), with the given
// key id: its comment line names the id in hex without leading zeros, as minisign does.
MinisignKey write_minisign_key(const fs::path& dir, const std::string& name,
                               const std::array<unsigned char, 8>& key_id);
// The .minisig text for `data` (prehashed, or legacy when asked).
// The trusted comment names the signed release ("quorvel <version> linux-x86_64", as the
// release script writes it); empty: minisign's default comment.
std::string minisign_sign(const MinisignKey& key, const std::string& data, bool legacy = false,
                          const std::string& trusted = "");
// The trusted comment of a release.
std::string release_comment(const std::string& version);

struct ArchiveEntry {
  enum class Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo } kind = Kind::File;
  std::string name;
  std::string content;  // file content, or the link target
  unsigned mode = 0644;
};
std::string make_tgz(const std::vector<ArchiveEntry>& entries);

// The fake program: a real x86-64 executable that prints the "version" file beside it.
std::string fake_program_bytes();
// A release archive: quorvel/quorvel (the fake program) and quorvel/version.
std::string release_archive(const std::string& version);
// An install folder `<parent>/quorvel` with the fake program, its version and the marker;
// answers the program's path.
fs::path make_install(const fs::path& parent, const std::string& version);

// Every file below `root` with its content (directories as "<dir>/"), for before/after checks.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root);

}  // namespace updates::testing
