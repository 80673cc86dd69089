/*
 * End-to-end checks of the installer against real gzip tar archives built by the fixtures, in a
 * throw-away folder that holds an install of version 2.2.0. Each test calls install_folder,
 * install_archive or remove_stale_staging, then inspects the disk. It looks at the swapped
 * folder's files and modes, at a byte-for-byte snapshot that must not change when an archive is
 * refused, and at what an install killed mid-way leaves behind. The fixture's folder lasts for the
 * whole test, so the parent listing shows everything the installer left beside the install.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <poll.h>
#include <unistd.h>

#include "fixtures.hpp"
#include "updates/installer.hpp"

namespace updates::testing {
namespace {

using K = ArchiveEntry::Kind;

// Views the string's bytes without copying. The span is valid only while the string lives, which
// holds here because each archive string outlives the install_archive call it is passed to.
std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

class InstallerTest : public ::testing::Test {
 protected:
  // Each test starts from <tmp>/quorvel, which holds the fake program, version 2.2.0 and the
  // bundle marker; exe is that program's path.
  void SetUp() override { exe = make_install(dir.path(), "2.2.0"); }
  // Names come back in directory order, which is unspecified. Compare them directly only when a
  // single entry is expected; otherwise sort them first.
  std::vector<std::string> parent_listing() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename());
    return out;
  }
  TempDir dir;
  fs::path exe;
};

TEST_F(InstallerTest, SwapsInTheNewFolderAndLeavesNothingBehind) {
  // The links check that targets resolve after the swap: share/again points at another link, and
  // later points into docs before docs is written. The program is packed with mode 04755.
  auto archive = make_tgz({{K::Dir, "quorvel", "", 0755},
                           {K::File, "quorvel/quorvel", fake_program_bytes(), 04755},
                           {K::File, "quorvel/version", "2.3.0", 0644},
                           {K::Dir, "quorvel/share", "", 0755},
                           {K::Symlink, "quorvel/share/version", "../version", 0777},
                           {K::Symlink, "quorvel/share/again", "./version", 0777},  // a link to a link
                           {K::Symlink, "quorvel/later", "docs/readme", 0777},  // written after it
                           {K::Dir, "quorvel/docs", "", 0755},
                           {K::File, "quorvel/docs/readme", "read me", 0644}});
  auto folder = install_folder(exe);
  ASSERT_TRUE(folder.ok()) << folder.error();
  auto r = install_archive(bytes(archive), *folder, "quorvel");
  ASSERT_TRUE(r.ok()) << r.error();

  EXPECT_EQ(read_file(*folder / "version"), "2.3.0");
  EXPECT_EQ(read_file(*folder / "share" / "version"), "2.3.0");
  EXPECT_EQ(read_file(*folder / "share" / "again"), "2.3.0");
  EXPECT_EQ(read_file(*folder / "later"), "read me");
  EXPECT_TRUE(fs::exists(*folder / kBundleMarker));  // the next update finds it too
  struct stat st {};
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // set-user-id dropped
  // Only the swapped folder remains beside the install, so no staging or backup folder was left.
  EXPECT_EQ(parent_listing(), std::vector<std::string>{"quorvel"});
  // Running the swapped executable from its final path shows it works and reads the new version
  // file beside it.
  auto ran = run_command({exe.string()});
  EXPECT_EQ(ran.output, "2.3.0");
}

TEST_F(InstallerTest, RefusesUnsafeOrWrongArchivesAndChangesNothing) {
  const std::string program = fake_program_bytes();
  const ArchiveEntry top{K::Dir, "quorvel", "", 0755};
  const ArchiveEntry bin{K::File, "quorvel/quorvel", program, 0755};
  struct Case {
    const char* what;
    std::string archive;
    const char* error;
  };
  const char* invalid = "invalid updater binary format";
  const char* no_binary = "binary for the current target not found in the archive";
  // Paths resolve from <tmp>/quorvel, so quorvel/../../evil and the ../../evil links land at
  // <tmp>/../evil. The loop checks that this path never appears. In the chain case, e is '.', u1
  // is e/.. and u2 is u1/..: each target alone stays inside lexically, but resolved they climb one
  // and then two levels above the folder.
  const Case cases[] = {
      {"absolute path", make_tgz({top, bin, {K::File, (dir.path() / "evil").string(), "x"}}), invalid},
      {"dot-dot inside", make_tgz({top, bin, {K::File, "quorvel/../../evil", "x"}}), invalid},
      {"dot-dot first", make_tgz({{K::File, "../evil", "x"}}), invalid},
      {"symlink out of the folder", make_tgz({top, bin, {K::Symlink, "quorvel/l", "../../evil"}}), invalid},
      {"absolute symlink", make_tgz({top, bin, {K::Symlink, "quorvel/l", "/etc/passwd"}}), invalid},
      {"chain of links, each inside on its own",
       make_tgz({top, bin, {K::Symlink, "quorvel/e", "."}, {K::Symlink, "quorvel/u1", "e/.."},
                 {K::Symlink, "quorvel/u2", "u1/.."}, {K::File, "quorvel/u2/evil", "x"}}), invalid},
      {"link climbing after a name not written yet, which then becomes a link",
       make_tgz({top, bin, {K::Symlink, "quorvel/l", "x/.."}, {K::Symlink, "quorvel/x", "."},
                 {K::File, "quorvel/l/evil", "x"}}), invalid},
      {"link through a link in a sub-folder",
       make_tgz({top, bin, {K::Dir, "quorvel/d", ""}, {K::Symlink, "quorvel/d/up", ".."},
                 {K::Symlink, "quorvel/out", "d/up/.."}}), invalid},
      {"file written through a link that stays inside",
       make_tgz({top, bin, {K::Dir, "quorvel/d", ""}, {K::Symlink, "quorvel/l", "d"},
                 {K::File, "quorvel/l/f", "x"}}), invalid},
      {"bundle marker as a link out of the folder",
       make_tgz({top, bin, {K::Symlink, "quorvel/.quorvel-bundle", "../../evil"}}), invalid},
      {"the same file twice", make_tgz({top, bin, {K::File, "quorvel/v", "1"}, {K::File, "quorvel/v", "2"}}), invalid},
      {"hard link", make_tgz({top, bin, {K::Hardlink, "quorvel/h", "quorvel/quorvel"}}), invalid},
      {"device", make_tgz({top, bin, {K::CharDevice, "quorvel/null", ""}}), invalid},
      {"fifo", make_tgz({top, bin, {K::Fifo, "quorvel/pipe", ""}}), invalid},
      {"two top-level folders", make_tgz({top, bin, {K::File, "other/x", "x"}}), invalid},
      {"top-level file", make_tgz({{K::File, "quorvel", program}}), invalid},
      {"not an archive", "plain text, not gzip", invalid},
      {"empty archive", make_tgz({}), invalid},
      {"no program", make_tgz({top, {K::File, "quorvel/version", "2.3.0"}}), no_binary},
      {"program is a script", make_tgz({top, {K::File, "quorvel/quorvel", "#!/bin/sh\necho hi\n", 0755}}), no_binary},
      {"program is a symlink", make_tgz({top, {K::File, "quorvel/real", program, 0755},
                                         {K::Symlink, "quorvel/quorvel", "real"}}), no_binary},
  };
  // Every file and its content under the temp folder, 2.2.0 install included. Each refused archive
  // must leave this identical.
  const auto before = snapshot(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = install_archive(bytes(c.archive), exe.parent_path(), "quorvel");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));
  }
}

TEST_F(InstallerTest, RefusesTooManyEntriesOrBytes) {
  auto archive = release_archive("2.3.0");
  // Both limit pairs must refuse the same small release archive with the generic format error. The
  // untouched version file afterwards shows that no swap happened.
  const ExtractLimits limits[] = {{2, std::uint64_t(1) << 30}, {100, 1000}};
  for (const auto& l : limits) {
    auto r = install_archive(bytes(archive), exe.parent_path(), "quorvel", l);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid updater binary format");
  }
  EXPECT_EQ(read_file(exe.parent_path() / "version"), "2.2.0");
}

TEST_F(InstallerTest, InstallFolderNeedsTheMarkerAndAProgramThatExists) {
  EXPECT_TRUE(install_folder(exe).ok());
  const fs::path missing = dir.path() / "quorvel" / "nothing";
  // A path inside the install that does not exist is refused, even though the folder and its
  // marker are there.
  EXPECT_EQ(install_folder(missing).error(), "Failed to determine updater package extract path.");
  // Without the marker, the same real program is refused with the same message.
  fs::remove(exe.parent_path() / kBundleMarker);
  EXPECT_EQ(install_folder(exe).error(), "Failed to determine updater package extract path.");
}

TEST_F(InstallerTest, InstallFolderRefusesAPackagesBundleSayingWhy) {
  // Even where the user could write it (root), the package manager owns those files.
  std::ofstream(exe.parent_path() / kPackageMarker).close();
  // The error is the package-managed text itself, not the generic path message.
  EXPECT_EQ(install_folder(exe).error(), std::string(kPackageManaged));
}

TEST_F(InstallerTest, InstallFolderRefusesAFolderTheUserCannotReplace) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: every folder is writable";
  // A 0555 parent lets the user read entries but not create, rename or delete them, so the install
  // folder cannot be swapped out.
  fs::permissions(dir.path(), fs::perms(0555));
  auto r = install_folder(exe);
  // Permissions are restored before the assertions, so that a failure still lets TempDir remove
  // the folder.
  fs::permissions(dir.path(), fs::perms(0755));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to determine updater package extract path.");
}

// An install killed while it unpacks leaves its staging folder; the next install (and the
// next start, through the same function) removes it, and only it.
TEST_F(InstallerTest, AKilledInstallsFolderIsRemovedLater) {
  // 96 << 20 is 96 MiB. It comes first in the archive, so the child is still writing it when it is
  // killed.
  const std::string big(std::size_t(96) << 20, '\0');  // takes a while to write out
  const auto archive = make_tgz({{K::Dir, "quorvel", "", 0755},
                                 {K::File, "quorvel/aaa-large", big, 0644},
                                 {K::File, "quorvel/quorvel", fake_program_bytes(), 0755},
                                 {K::File, "quorvel/version", "2.3.0", 0644}});
  const fs::path parent = dir.path();
  // The watch reports any entry created in the parent. The first such event is taken as the
  // child's staging folder appearing.
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, parent.c_str(), IN_CREATE), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves with _exit, so it skips gtest's reporting and the static destructors and
  // atexit handlers it shares with the parent.
  if (child == 0) {
    (void)install_archive(bytes(archive), parent / "quorvel", "quorvel");
    _exit(0);
  }
  pollfd p{watch, POLLIN, 0};
  // Waits up to 30000 ms for a creation event; poll answers 1 once the watch has something to
  // read.
  ASSERT_EQ(poll(&p, 1, 30000), 1) << "no staging folder appeared";
  // SIGKILL cannot be caught, so the installer gets no chance to remove its staging folder.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(watch);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the install ended before it was killed";

  // Apart from the install itself, exactly one name must be left: the killed install's staging
  // folder.
  auto stale = parent_listing();
  std::erase(stale, "quorvel");
  ASSERT_EQ(stale.size(), 1u);
  ASSERT_TRUE(stale[0].starts_with(".quorvel-update-"));

  // Beside it: a link of the same pattern to a folder with content, folders of near names,
  // another install's folder (its lock held) and a plain file of the pattern.
  fs::create_directory(parent / "elsewhere");
  write_file(parent / "elsewhere" / "keep", "keep");
  fs::create_directory_symlink(parent / "elsewhere", parent / ".quorvel-update-link01");
  fs::create_directory(parent / ".quorvel-update-abc");
  fs::create_directory(parent / ".quorvel-update-abcdefg");
  fs::create_directory(parent / ".quorvel-updates-abcdef");
  write_file(parent / ".quorvel-update-file01", "a file");
  fs::create_directory(parent / ".quorvel-update-busy01");
  int busy = open((parent / ".quorvel-update-busy01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Holding an exclusive flock on this folder stands for a live install. The cleanup must pass it
  // over while the lock is held.
  ASSERT_EQ(flock(busy, LOCK_EX | LOCK_NB), 0);

  // This install must remove only the killed install's staging folder. The expected listing below
  // lacks that folder but keeps every decoy, and the link target's content survives.
  auto r = install_archive(bytes(release_archive("2.4.0")), parent / "quorvel", "quorvel");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(parent / "quorvel" / "version"), "2.4.0");
  auto left = parent_listing();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".quorvel-update-abc", ".quorvel-update-abcdefg",
                                            ".quorvel-update-busy01", ".quorvel-update-file01",
                                            ".quorvel-update-link01", ".quorvel-updates-abcdef", "elsewhere",
                                            "quorvel"}));
  EXPECT_EQ(read_file(parent / "elsewhere" / "keep"), "keep");

  // Once the other install let go, its folder goes too.
  close(busy);
  // Called directly, as a start would call it. With the lock released, busy01 goes, while the link
  // matching the same pattern stays a link.
  remove_stale_staging(parent);
  EXPECT_FALSE(fs::exists(parent / ".quorvel-update-busy01"));
  EXPECT_TRUE(fs::is_symlink(parent / ".quorvel-update-link01"));
}

}  // namespace
}  // namespace updates::testing
