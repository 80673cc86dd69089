/*
 * Helpers for the end-to-end updater tests: a self-removing temporary folder and a fork/exec
 * runner that captures a child's combined output. Wrappers around it make a certificate with
 * openssl and keys and signatures with minisign. Archives are built in memory with libarchive as
 * gzip-compressed pax tar. release_archive and make_install lay out the same bundle, the fake
 * program plus a version file, as an archive or as an installed folder with its marker, and
 * snapshot records a tree so tests can compare it.
 */
#include "fixtures.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include "updates/installer.hpp"

namespace updates::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "quorvel-upd-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it is given tmpl's own buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // canonical resolves any links in the temp path, so paths built from path_ match those the code
  // under test resolves.
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by a test must not keep their content.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

CommandResult run_command(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // If the pipe cannot be made, a default CommandResult is returned without running anything.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // In the child, stdin reads /dev/null and stdout and stderr share the pipe, so output holds
    // both interleaved. O_CLOEXEC closes the original pipe descriptors at exec, while the dup2
    // copies stay open.
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Exit code 127 reports an exec failure, for example a program not found on PATH.
    _exit(127);
  }
  // The parent must close its write end, or read would never see end of file.
  close(pipe_fds[1]);
  CommandResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have_tool(const std::string& name) {
  // command -v exits with 0 only when the shell can resolve the name.
  return run_command({"sh", "-c", "command -v " + name}).status == 0;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string base64(const std::string& bytes) {
  // The encoded length includes a terminating NUL that is trimmed below. For example, 3 bytes take
  // 4 characters plus the NUL, so 5 are allocated.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

void make_certificate(const fs::path& dir) {
  auto r = run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days",
                        "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (r.status != 0) throw std::runtime_error("openssl req failed: " + r.output);
}

MinisignKey make_minisign_key(const fs::path& dir, const std::string& name) {
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes a key without a password, so signing never prompts; -f overwrites files from an
  // earlier key of the same name.
  auto r = run_command({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s",
                        key.secret_file.string()});
  if (r.status != 0) throw std::runtime_error("minisign -G failed: " + r.output);
  return key;
}

// Builds a minisign key pair with libsodium under a chosen key id instead of running the tool. The
// id's 8 bytes are read little-endian for the hex in the public key's comment, so bytes 01 02
// followed by zeros print as 201.
MinisignKey write_minisign_key(const fs::path& dir, const std::string& name,
                               const std::array<unsigned char, 8>& key_id) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  if (sodium_init() < 0 || crypto_sign_keypair(pk, sk) != 0) throw std::runtime_error("keypair failed");
  auto bytes = [](const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); };
  const std::string id = bytes(key_id.data(), key_id.size());
  std::uint64_t number = 0;
  for (int i = 7; i >= 0; --i) number = number << 8 | key_id[static_cast<std::size_t>(i)];
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(number));

  MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
  // The public key blob is "Ed", the 8-byte id and the 32-byte key.
  write_file(key.public_file, std::string("untrusted comment: minisign public key ") + hex + "\n" +
                                  base64("Ed" + id + bytes(pk, sizeof pk)) + "\n");
  // "Ed", no key derivation, "B2" checksum, salt and limits unused, then id, key, checksum.
  const std::string secret = id + bytes(sk, sizeof sk);
  unsigned char checksum[32];
  const std::string summed = "Ed" + secret;
  // crypto_generichash with no key and a 32-byte output gives BLAKE2b-256 over "Ed", the id and
  // the secret key.
  crypto_generichash(checksum, sizeof checksum, reinterpret_cast<const unsigned char*>(summed.data()),
                     summed.size(), nullptr, 0);
  // Totals 2 + 2 + 2 + 48 + 8 + 64 + 32 = 158 bytes before base64.
  const std::string blob = std::string("Ed") + std::string(2, '\0') + "B2" + std::string(48, '\0') + secret +
                           bytes(checksum, sizeof checksum);
  write_file(key.secret_file, "untrusted comment: minisign secret key\n" + base64(blob) + "\n");
  return key;
}

// Gives the program name, the version and the target, which is the form the updater's version
// check reads.
std::string release_comment(const std::string& version) { return "quorvel " + version + " linux-x86_64"; }

std::string minisign_sign(const MinisignKey& key, const std::string& data, bool legacy,
                          const std::string& trusted) {
  // Both files sit in the key's folder under fixed names, so each call overwrites the last one's
  // files; the whole .minisig text is returned.
  fs::path file = key.secret_file.parent_path() / "to-sign.bin";
  fs::path sig = key.secret_file.parent_path() / "to-sign.minisig";
  write_file(file, data);
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_file.string(), "-m",
                                   file.string(), "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  // With an empty trusted string, minisign writes its default comment, which names no release
  // version, as one failing case relies on.
  if (!trusted.empty()) argv.insert(argv.end(), {"-t", trusted});
  auto r = run_command(argv);
  if (r.status != 0) throw std::runtime_error("minisign -S failed: " + r.output);
  return read_file(sig);
}

std::string make_tgz(const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The fixed buffer allows 1 MiB plus each entry's content and 1 KiB. For example, two 100-byte
  // files give 1,048,576 + 2 × 1,124 bytes, and used reports how much was written.
  std::size_t capacity = 1 << 20;
  for (const auto& e : entries) capacity += e.content.size() + 1024;
  std::vector<char> buffer(capacity);
  std::size_t used = 0;
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    using K = ArchiveEntry::Kind;
    switch (e.kind) {
      case K::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case K::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case K::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      // A hard link is written as a regular-file header that names its target, with no data of its
      // own.
      case K::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case K::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        // The device number is fixed so the archive always carries a character device entry.
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case K::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    // Only regular files carry a body; all other kinds are header-only.
    if (e.kind == K::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  // Only the bytes written are returned, not the unused rest of the buffer.
  return std::string(buffer.data(), used);
}

std::string fake_program_bytes() { return read_file(QUORVEL_FAKE_PROGRAM); }

std::string release_archive(const std::string& version) {
  return make_tgz({{ArchiveEntry::Kind::Dir, "quorvel", "", 0755},
                   {ArchiveEntry::Kind::File, "quorvel/quorvel", fake_program_bytes(), 0755},
                   {ArchiveEntry::Kind::File, "quorvel/version", version, 0644}});
}

// Lays out the same files as release_archive in a bundle folder under parent and adds the empty
// bundle marker the installer uses. It returns the executable's path.
fs::path make_install(const fs::path& parent, const std::string& version) {
  fs::path folder = parent / "quorvel";
  fs::create_directories(folder);
  fs::copy_file(QUORVEL_FAKE_PROGRAM, folder / "quorvel", fs::copy_options::overwrite_existing);
  fs::permissions(folder / "quorvel", fs::perms(0755));
  write_file(folder / "version", version);
  write_file(folder / kBundleMarker, "");
  return folder / "quorvel";
}

std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  // Folders are recorded with a trailing slash and no content, files with their bytes. The list is
  // then sorted, so two snapshots compare equal only if paths and contents match.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) out.emplace_back(rel + "/", "");
    else out.emplace_back(rel, read_file(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace updates::testing
