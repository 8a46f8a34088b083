// DOS services: console output and text files on the host, with DOS error numbers.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;
using pc::DosResult;
using pc::Machine;

std::string numbered(char letter, int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%d", letter, i);
  return buf;
}

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelvast-dos-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    m.set_dos_directory(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }

  DosResult create(const std::string& name) { return m.dos_create(name.data(), name.size()); }
  DosResult write(std::uint16_t h, const std::string& text) {
    return m.dos_write(h, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  std::string contents(const std::string& host_name) {
    std::ifstream in(dir + "/" + host_name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir;
  Machine m;
};

TEST_F(DosFiles, CreateWriteCloseReplaces) {
  DosResult h = create("ABC.APP");
  ASSERT_TRUE(h.ok());
  EXPECT_GE(h.value, 5);
  EXPECT_EQ(write(h.value, "Handle : x\r\n").value, 12);
  EXPECT_TRUE(m.dos_commit(h.value).ok());
  EXPECT_TRUE(m.dos_close(h.value).ok());
  EXPECT_EQ(contents("ABC.APP"), "Handle : x\r\n");
  h = create("ABC.APP");  // replaced without a question
  ASSERT_TRUE(h.ok());
  EXPECT_TRUE(write(h.value, "2").ok());
  EXPECT_TRUE(m.dos_close(h.value).ok());
  EXPECT_EQ(contents("ABC.APP"), "2");
}

TEST_F(DosFiles, NamesAsTyped) {
  // No change of case, backslash separates directories, code page 437 becomes UTF-8,
  // the name ends at a NUL, and the drive root is the DOS directory.
  fs::create_directory(dir + "/SUB");
  for (const std::string& name : {std::string("lower.app"), std::string("SUB\\IN.APP"), std::string(".APP"),
                                  std::string("\x81" "ber.APP"), std::string("NUL\0IGNORED", 11),
                                  std::string("\\ROOT.APP"), std::string("C:TOP.APP"), std::string("CON"),
                                  std::string("AUX"), std::string("prn")}) {
    DosResult h = create(name);
    ASSERT_TRUE(h.ok()) << name;
    EXPECT_TRUE(m.dos_close(h.value).ok());
  }
  // Device names are ordinary files.
  for (const char* host :
       {"lower.app", "SUB/IN.APP", ".APP", "\xC3\xBC" "ber.APP", "NUL", "ROOT.APP", "TOP.APP", "CON", "AUX", "prn"})
    EXPECT_TRUE(fs::is_regular_file(dir + "/" + host)) << host;
}

TEST_F(DosFiles, RenameAndDelete) {
  DosResult h = create("OLD.TMP");
  ASSERT_TRUE(h.ok());
  write(h.value, "data");
  m.dos_close(h.value);
  h = create("NEW.APP");
  m.dos_close(h.value);
  EXPECT_TRUE(m.dos_rename("OLD.TMP", 7, "NEW.APP", 7).ok());  // replaces the old file
  EXPECT_FALSE(fs::exists(dir + "/OLD.TMP"));
  EXPECT_EQ(contents("NEW.APP"), "data");
  EXPECT_EQ(m.dos_rename("GONE.TMP", 8, "X.APP", 5).error, 2);
  EXPECT_EQ(m.dos_rename("NEW.APP", 7, "NODIR\\X.APP", 11).error, 3);
  EXPECT_TRUE(m.dos_delete("NEW.APP", 7).ok());
  EXPECT_FALSE(fs::exists(dir + "/NEW.APP"));
  EXPECT_EQ(m.dos_delete("NEW.APP", 7).error, 2);
  EXPECT_EQ(m.dos_delete("NODIR\\NEW.APP", 13).error, 3);
}

// The rename that keeps an existing target: of many processes renaming a
// file each to one name at once, exactly one gets it and no data is lost.
TEST_F(DosFiles, RenameNewKeepsTheTargetAndOnlyOneRacerWins) {
  auto make = [&](const std::string& name, const std::string& text) {
    DosResult h = create(name);
    ASSERT_TRUE(h.ok());
    write(h.value, text);
    m.dos_close(h.value);
  };
  make("A.TMP", "new");
  make("KEPT.APP", "old");
  EXPECT_EQ(m.dos_rename_new("A.TMP", 5, "KEPT.APP", 8).error, 5);
  EXPECT_EQ(contents("KEPT.APP"), "old");
  EXPECT_EQ(contents("A.TMP"), "new");
  EXPECT_TRUE(m.dos_rename_new("A.TMP", 5, "FREE.APP", 8).ok());
  EXPECT_EQ(contents("FREE.APP"), "new");
  EXPECT_EQ(m.dos_rename_new("GONE.TMP", 8, "X.APP", 5).error, 2);
  EXPECT_EQ(m.dos_rename_new("FREE.APP", 8, "NODIR\\X.APP", 11).error, 3);

  constexpr int kRacers = 8;
  for (int i = 0; i < kRacers; ++i) make(numbered('R', i), numbered('R', i));
  std::vector<pid_t> pids;
  for (int i = 0; i < kRacers; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Machine child;
      child.set_dos_directory(dir);
      const std::string from = numbered('R', i);
      _exit(child.dos_rename_new(from.data(), from.size(), "ONE.APP", 7).ok() ? 0 : 1);
    }
    pids.push_back(pid);
  }
  int winners = 0;
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    winners += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  EXPECT_EQ(winners, 1);
  int left = 0;
  for (int i = 0; i < kRacers; ++i) left += fs::exists(dir + "/" + numbered('R', i));
  EXPECT_EQ(left, kRacers - 1);
  EXPECT_EQ(contents("ONE.APP").substr(0, 1), "R");
}

TEST_F(DosFiles, CreateNewRefusesATakenName) {
  DosResult h = m.dos_create_new("NEW.TMP", 7);
  ASSERT_TRUE(h.ok());
  EXPECT_TRUE(write(h.value, "first").ok());
  EXPECT_TRUE(m.dos_close(h.value).ok());
  fs::create_directory(dir + "/ADIR");
  EXPECT_EQ(m.dos_create_new("NEW.TMP", 7).error, 80);  // file exists
  EXPECT_EQ(m.dos_create_new("ADIR", 4).error, 80);
  EXPECT_EQ(m.dos_create_new("NODIR\\X.TMP", 11).error, 3);
  EXPECT_EQ(contents("NEW.TMP"), "first");
}

struct BadName {
  std::string name;
  std::uint16_t error;
};

TEST_F(DosFiles, ErrorNumbers) {
  for (const BadName& c : {BadName{"NODIR\\X.APP", 3}, BadName{"", 3}, BadName{"A*.APP", 3}, BadName{"A?.APP", 3},
                           BadName{"TAB\t.APP", 3}, BadName{std::string(300, 'L'), 3}}) {
    EXPECT_EQ(create(c.name).error, c.error) << c.name;
  }
  fs::create_directory(dir + "/ADIR");
  EXPECT_EQ(create("ADIR").error, 5);
  for (int b : {0, 1, 4, 5, 24, 25, 999}) {
    auto bad = std::uint16_t(b);
    EXPECT_EQ(write(bad, "x").error, 6) << bad;
    EXPECT_EQ(m.dos_close(bad).error, 6) << bad;
    EXPECT_EQ(m.dos_commit(bad).error, 6) << bad;
  }
  DosResult h = create("ONCE.APP");
  m.dos_close(h.value);
  EXPECT_EQ(m.dos_close(h.value).error, 6);  // closed handles are invalid
}

TEST_F(DosFiles, TwentyHandles) {
  std::uint16_t first = 0;
  for (int i = 0; i < 20; ++i) {
    DosResult h = create(numbered('F', i));
    ASSERT_TRUE(h.ok()) << i;
    if (i == 0) first = h.value;
  }
  EXPECT_EQ(create("ONE.MORE").error, 4);
  EXPECT_TRUE(m.dos_close(first).ok());
  EXPECT_TRUE(create("ONE.MORE").ok());
}

int exits_with_open_file(Machine& m) {
  DosResult h = m.dos_create("OPEN.APP", 8);
  m.dos_write(h.value, reinterpret_cast<const std::uint8_t*>("kept"), 4);
  m.dos_exit(0);
}

TEST_F(DosFiles, ExitClosesOpenFiles) {
  EXPECT_EQ(pc::run_program(m, &exits_with_open_file).code, 0);
  EXPECT_EQ(contents("OPEN.APP"), "kept");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(create(numbered('G', i)).ok()) << i;
}

// Runs f as an unprivileged user when we are root (root ignores permissions).
int unprivileged(const std::function<int()>& f) {
  if (::geteuid() != 0) return f();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(200);
    ::_exit(f());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 201;
}

TEST_F(DosFiles, ReadOnlyDirectoryAndFileAreAccessDenied) {
  fs::create_directory(dir + "/RO");
  {
    std::ofstream(dir + "/LOCKED.APP") << "old";
  }
  ::chmod((dir + "/LOCKED.APP").c_str(), 0444);
  ::chmod((dir + "/RO").c_str(), 0555);
  ::chmod(dir.c_str(), 0755);
  int r = unprivileged([this] {
    Machine u;
    u.set_dos_directory(dir);
    int errors = u.dos_create("RO\\NEW.APP", 10).error;
    errors = errors * 10 + u.dos_create("LOCKED.APP", 10).error;
    return errors;
  });
  EXPECT_EQ(r, 55);
  EXPECT_EQ(contents("LOCKED.APP"), "old");
}

// A rename over a file (appform's safe save: a scratch file renamed over the
// old one) keeps what the old file allowed: its permission bits and group.
// Where the group cannot be kept, the group gets no more than others had. A
// rename to a new name keeps the umask's bits.
TEST_F(DosFiles, ARenameOverAFileKeepsItsModeAndGroup) {
  const std::string old_path = dir + "/OLD.APP", new_path = dir + "/NEW.TMP";
  auto make = [](const std::string& path, mode_t mode) {
    std::ofstream(path) << "text";
    ::chmod(path.c_str(), mode);
  };
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  for (mode_t mode : {0600, 0640, 0604, 0660, 0664, 0777}) {
    make(old_path, mode);
    make(new_path, 0644);
    EXPECT_EQ(m.dos_rename("NEW.TMP", 7, "OLD.APP", 7).error, 0) << std::oct << mode;
    EXPECT_EQ(mode_of(old_path), mode) << std::oct << mode;
  }
  const mode_t umask_bits = ::umask(022);
  ::umask(umask_bits);
  make(new_path, 0666 & ~umask_bits);
  EXPECT_EQ(m.dos_rename("NEW.TMP", 7, "FRESH.APP", 9).error, 0);
  EXPECT_EQ(mode_of(dir + "/FRESH.APP"), 0666 & ~umask_bits);
  if (::geteuid() != 0) GTEST_SKIP() << "the group cases need root";

  // Root may set any group.
  make(old_path, 0640);
  ASSERT_EQ(::chown(old_path.c_str(), 0, 4242), 0);
  make(new_path, 0644);
  EXPECT_EQ(m.dos_rename("NEW.TMP", 7, "OLD.APP", 7).error, 0);
  struct stat st {};
  ::stat(old_path.c_str(), &st);
  EXPECT_EQ(st.st_gid, 4242u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A user outside the old file's group: the new file keeps the user's group,
  // which gets what others had.
  for (auto [old_mode, kept] : {std::pair<mode_t, mode_t>{0640, 0600}, {0664, 0644}}) {
    ::chmod(dir.c_str(), 0777);
    make(old_path, old_mode);
    ASSERT_EQ(::chown(old_path.c_str(), 65534, 4242), 0);
    EXPECT_EQ(unprivileged([this] {
                std::ofstream(dir + "/NEW.TMP") << "new";
                Machine u;
                u.set_dos_directory(dir);
                return int(u.dos_rename("NEW.TMP", 7, "OLD.APP", 7).error);
              }),
              0);
    ::stat(old_path.c_str(), &st);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, kept) << std::oct << old_mode;
    EXPECT_EQ(contents("OLD.APP"), "new");
  }

  // A new file whose bits cannot be set (here one its owner may not open)
  // replaces the old one only where that opens nothing up.
  for (auto [old_mode, error] : {std::pair<mode_t, int>{0600, 5}, {0666, 0}}) {
    make(old_path, old_mode);
    ASSERT_EQ(::chown(old_path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(unprivileged([this] {
                std::ofstream(dir + "/NEW.TMP") << "new";
                ::chmod((dir + "/NEW.TMP").c_str(), 0222);
                Machine u;
                u.set_dos_directory(dir);
                return int(u.dos_rename("NEW.TMP", 7, "OLD.APP", 7).error);
              }),
              error)
        << std::oct << old_mode;
    EXPECT_EQ(mode_of(old_path), error ? old_mode : 0222);
    ::unlink(new_path.c_str());
  }
}

// A small file system of our own, for the full and read-only disk cases.
// The read-only attribute: a file without write permission is refused (5) by
// create, delete and rename-over, also to root, and stays as it was; once
// writable again each of them works.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Operation {
  const char* name;
  pc::DosResult (*run)(pc::Machine&);
};

const Operation kOperations[] = {
    {"create",
     [](pc::Machine& m) {
       const pc::DosResult r = m.dos_create("OLD.TXT", 7);
       if (r.ok()) m.dos_close(r.value);
       return r;
     }},
    {"delete", [](pc::Machine& m) { return m.dos_delete("OLD.TXT", 7); }},
    {"rename over", [](pc::Machine& m) { return m.dos_rename("NEW.TXT", 7, "OLD.TXT", 7); }},
};

TEST(DosReadOnly, RefusedWhileReadOnlyDoneOnceWritable) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    std::string templ = (fs::temp_directory_path() / "kelvast-ro-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    const fs::path dir = templ;
    std::ofstream(dir / "OLD.TXT", std::ios::binary) << "kept";
    std::ofstream(dir / "NEW.TXT", std::ios::binary) << "new";
    fs::permissions(dir / "OLD.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    pc::Machine m;
    m.set_dos_directory(dir.string());

    EXPECT_EQ(op.run(m).error, 5);
    EXPECT_EQ(Contents(dir / "OLD.TXT"), "kept");
    EXPECT_TRUE(fs::exists(dir / "NEW.TXT"));

    fs::permissions(dir / "OLD.TXT", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(op.run(m).error, 0);
    EXPECT_NE(Contents(dir / "OLD.TXT"), "kept");
    fs::remove_all(dir);
  }
}

class MountedDisk : public DosFiles {
 protected:
  bool mount_tmpfs(const char* options, unsigned long flags) {
    mnt = dir + "/disk";
    fs::create_directory(mnt);
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", flags, options) != 0) return false;
    mounted = true;
    m.set_dos_directory(mnt);
    return true;
  }
  void TearDown() override {
    if (mounted) ::umount2(mnt.c_str(), MNT_DETACH);
    DosFiles::TearDown();
  }
  std::string mnt;
  bool mounted = false;
};

TEST_F(MountedDisk, FullDiskGivesAShortCountAndNoError) {
  if (!mount_tmpfs("size=64k", 0)) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  DosResult h = m.dos_create("BIG.APP", 7);
  ASSERT_TRUE(h.ok());
  std::string block(4096, 'x');
  std::size_t total = 0;
  DosResult w;
  for (int i = 0; i < 64; ++i) {
    w = write(h.value, block);
    ASSERT_TRUE(w.ok());
    total += w.value;
    if (w.value < block.size()) break;
  }
  EXPECT_LT(w.value, block.size());
  EXPECT_LE(total, 64u * 1024u);
  m.dos_close(h.value);
}

// A directory that can take no more files (no inode left: ENOSPC on create)
// is access denied, as DOS said for a full directory; writing stays possible.
TEST_F(MountedDisk, NoRoomForAnotherFileIsAccessDenied) {
  if (!mount_tmpfs("size=64k,nr_inodes=4", 0)) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  std::uint16_t error = 0;
  std::uint16_t first = 0;
  for (int i = 0; i < 10 && error == 0; ++i) {
    DosResult h = create(numbered('F', i));
    error = h.error;
    if (h.ok() && first == 0) first = h.value;
  }
  EXPECT_EQ(error, 5);
  std::string name;
  EXPECT_EQ(m.dos_create_unique("", 0, name).error, 5);
  EXPECT_EQ(m.dos_create_new("NEW.APP", 7).error, 5);
  ASSERT_NE(first, 0);
  EXPECT_EQ(write(first, "still room for data").value, 19);
}

TEST_F(MountedDisk, ReadOnlyDiskIsAccessDenied) {
  if (!mount_tmpfs("size=64k", MS_RDONLY)) GTEST_SKIP() << "cannot mount a read-only tmpfs here (needs root)";
  EXPECT_EQ(m.dos_create("X.APP", 5).error, 5);
}

// ---- console output --------------------------------------------------------

TEST(DosConsole, WriteCharIsTeletype) {
  Machine m;
  for (char c : std::string("AB\rC\nD\tE\bF")) m.dos_write_char(std::uint8_t(c));
  EXPECT_EQ(m.read8(0xB800, 0), 'C');
  EXPECT_EQ(m.read8(0xB800, 2), 'B');
  EXPECT_EQ(m.read8(0xB800, 160 + 2), 'D');
  EXPECT_EQ(m.read8(0xB800, 160 + 16), 'F');  // the tab reached column 8, backspace stepped back over E
  EXPECT_EQ(m.read8(0xB800, 161), 0x07);
  EXPECT_EQ(m.vga().cursor_row(), 1);
  EXPECT_EQ(m.vga().cursor_col(), 9);
}

}  // namespace
