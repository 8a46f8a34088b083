// The save prompt and the writing of the application file, with its failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "forms_harness.h"
#include "support/seeded_random.h"

namespace {

using namespace forms_test;

constexpr std::uint8_t kWhiteOnCyan = 0x3F, kLightGrey = 0x07, kLightCyan = 0x0B;

void FillCourierAnswers() {
  const char* answers[] = {"Nightowl", "Jo Smith", "555-0100", "Springfield/IL", "None", "Old Crew", "14400",
                           "Zmodem", "The Attic", "Moon Base", "Sysop of The Attic", "Yes"};
  for (int i = 0; i < 12; ++i) appform::forms::AnswerStore[i] = answers[i];
  appform::forms::AnswerStore[13] = "Night owl.";
  appform::forms::AnswerStore[14] = "Thanks!";
}

// Keys other than capital "Y" and "N" are ignored, extended keys included
// (Shift+F6 reads as 0 and then the scan code 59h, which is "Y").
void TypeIgnoredKeys(Harness& h) {
  h.Type("yn");
  h.Enter();
  h.Key(pc::key_word(pc::scan::Esc, 27));
  h.Key(pc::key_word(pc::scan::F1, 0));
  h.Key(pc::key_word(0x59, 0));  // Shift+F6
  h.Key(pc::key_word(0x31, 'N' + 32));
}

TEST(SavePrompt, OnlyCapitalNEndsItWithoutAFile) {
  Harness h;
  TypeIgnoredKeys(h);
  h.TypeAt(3000 * kMs);
  h.Type("N");
  static pc::Clock returned;
  const Outcome o = h.Run([] {
    appform::SavePrompt(4);
    returned = appform::ConsoleMachine().now();
  });
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_GE(returned, 3000 * kMs);  // it waited through the other keys
  EXPECT_TRUE(Listing(h.dir()).empty());
  // The box stays, empty between its brackets, and the colours stay white on cyan.
  EXPECT_NE(o.Row(11).find("Save Application?"), std::string::npos) << o.Row(11);
  EXPECT_EQ(o.chars[10 * 80 + 47], ' ');
  EXPECT_EQ(appform::console::TextAttribute, kWhiteOnCyan);
}

TEST(SavePrompt, CapitalYAsksForTheAbbreviationAndWrites) {
  Harness h;
  FillCourierAnswers();
  TypeIgnoredKeys(h);
  h.Type("Y");
  h.Line("ABC");
  const Outcome o = h.Run([] { appform::SavePrompt(4); });
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), Golden("courier.app"));
  // The prompt on row 1, the abbreviation typed after it in light cyan.
  const std::string prompt = "Abbreviation of your handle to save app under (MAX 8 characters): ";
  ASSERT_EQ(prompt.size(), 66u);
  EXPECT_EQ(o.Row(1), prompt + "ABC" + std::string(11, ' '));
  EXPECT_EQ(o.attrs[0], kLightGrey);
  EXPECT_EQ(o.attrs[65], kLightGrey);
  EXPECT_EQ(o.attrs[66], kLightCyan);
  EXPECT_EQ(o.attrs[68], kLightCyan);
  EXPECT_EQ(o.Row(2), std::string(80, ' '));
  EXPECT_EQ(appform::console::TextAttribute, kLightGrey);
}

TEST(SaveFile, NameIsTakenAsTypedInTheCurrentDirectory) {
  Harness h;
  FillCourierAnswers();
  fs::create_directory(h.dir() / "sub");
  h.Line("sub\\my app");
  const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ReadBytes(h.dir() / "sub" / "my app.APP"), Golden("courier.app"));
  EXPECT_EQ(Listing(h.dir() / "sub"), std::set<std::string>{"my app.APP"});
}

TEST(SaveFile, EmptyAbbreviationGivesDotApp) {
  Harness h;
  FillCourierAnswers();
  h.Enter();
  const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ReadBytes(h.dir() / ".APP"), Golden("courier.app"));
}

// The scratch file is always a new one: files that already carry the scratch
// names (the user's own, or left by an earlier run) are never touched.
TEST(SaveFile, FilesUnderTheScratchNamesAreLeftAlone) {
  Harness h;
  FillCourierAnswers();
  WriteBytes(h.dir() / "ABC.APP.$$$", "mine");
  fs::create_directory(h.dir() / "ABC.APP.$$1");
  h.Line("ABC");
  const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), Golden("courier.app"));
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP.$$$"), "mine");
  EXPECT_TRUE(fs::is_directory(h.dir() / "ABC.APP.$$1"));
  EXPECT_EQ(Listing(h.dir()), (std::set<std::string>{"ABC.APP", "ABC.APP.$$$", "ABC.APP.$$1"}));
}

// Files of the scratch names of earlier versions (leftovers of killed saves)
// neither block a save nor are touched by it.
TEST(SaveFile, LeftoversNeverBlockASave) {
  Harness h;
  FillCourierAnswers();
  for (const char* suffix : {".$$$", ".$$1", ".$$2", ".$$3"}) {
    WriteBytes(h.dir() / ("ABC.APP" + std::string(suffix)), suffix);
  }
  WriteBytes(h.dir() / "ABC.APP", "old");
  std::set<std::string> expected = Listing(h.dir());
  h.Line("ABC");
  const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(Listing(h.dir()), expected);
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), Golden("courier.app"));
  EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP.$$$"), ".$$$");
}

struct NameCase {
  const char* abbreviation;
  int exit_code;
  const char* saved_as;  // relative to the DOS directory
};

// The DOS directory lies at a/b/dos: no abbreviation saves anywhere above it.
TEST(SaveFile, DotDotNeverLeavesTheDosDirectory) {
  const NameCase cases[] = {
      {"..\\X", 3, nullptr},     {"\\..\\X", 3, nullptr},       {"../../X", 3, nullptr},
      {"C:\\..\\X", 3, nullptr}, {"NOSUB\\..\\X", 3, nullptr},  {"NOSUB\\X", 3, nullptr},
      {"SUB\\..\\NAME", 0, "NAME.APP"}, {"SUB\\NAME", 0, "SUB/NAME.APP"}, {"C:SUB/./DOT", 0, "SUB/DOT.APP"},
  };
  for (const NameCase& c : cases) {
    Harness h;
    FillCourierAnswers();
    const fs::path dos = h.dir() / "a" / "b" / "dos";
    fs::create_directories(dos / "SUB");
    h.machine().set_dos_directory(dos.string());
    std::set<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(h.dir())) before.insert(e.path().string());
    h.Line(c.abbreviation);
    const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
    EXPECT_EQ(o.exit_code, c.exit_code) << c.abbreviation;
    std::set<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(h.dir())) after.insert(e.path().string());
    if (c.saved_as == nullptr) {
      EXPECT_NE(o.Screen().find("Runtime error 003 at "), std::string::npos) << c.abbreviation;
      EXPECT_EQ(after, before) << c.abbreviation;
    } else {
      before.insert((dos / c.saved_as).string());
      EXPECT_EQ(after, before) << c.abbreviation;
      EXPECT_EQ(ReadBytes(dos / c.saved_as), Golden("courier.app")) << c.abbreviation;
    }
  }
}

// Runs `saves` saves of "ABC" with the answers the harness holds in a child
// process; returns its pid.
pid_t SaveInChild(Harness& h, int saves, void (*answers)()) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  answers();
  for (int i = 0; i < saves; ++i) h.Line("ABC");
  static int count;
  count = saves;
  const Outcome o = h.Run([] {
    for (int i = 0; i < count; ++i) appform::WriteApplicationFile(4);
  });
  _exit(o.exit_code);
}

void OtherAnswers() {
  FillCourierAnswers();
  appform::forms::AnswerStore[0] = "Someone else";
}

// A save killed (SIGKILL) at any moment leaves the old file or the new one
// whole, and the next save of the same name succeeds.
TEST(SaveFile, KilledSavesNeverBlockTheName) {
  Harness h;
  WriteBytes(h.dir() / "ABC.APP", "old");
  const std::string golden = Golden("courier.app");
  test_support::Random rnd(12);
  int leftovers = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = SaveInChild(h, 1000, FillCourierAnswers);
    usleep(rnd.below(20000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = ReadBytes(h.dir() / "ABC.APP");
    ASSERT_TRUE(now == "old" || now == golden) << "round " << round << ": " << now.size() << " bytes";
    leftovers = static_cast<int>(Listing(h.dir()).size()) - 1;
  }
  RecordProperty("leftovers", leftovers);
  const std::set<std::string> before = Listing(h.dir());
  OtherAnswers();
  h.Line("ABC");
  const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_NE(ReadBytes(h.dir() / "ABC.APP"), golden);
  EXPECT_EQ(Listing(h.dir()), before);  // the leftovers stay, untouched
}

// Two processes saving the same name at once: every save succeeds, the file
// is always one of the two whole, and no scratch file stays.
TEST(SaveFile, ConcurrentSavesDoNotDisturbEachOther) {
  Harness h;
  std::string other;
  {
    Harness alone;
    OtherAnswers();
    alone.Line("ABC");
    alone.Run([] { appform::WriteApplicationFile(4); });
    other = ReadBytes(alone.dir() / "ABC.APP");
  }
  const std::string golden = Golden("courier.app");
  ASSERT_NE(other, golden);
  const pid_t a = SaveInChild(h, 300, FillCourierAnswers);
  const pid_t b = SaveInChild(h, 300, OtherAnswers);
  int running = 2, status_a = -1, status_b = -1;
  while (running > 0) {
    const std::string now = ReadBytes(h.dir() / "ABC.APP");
    EXPECT_TRUE(now.empty() || now == golden || now == other) << now.size() << " bytes";
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done == a) status_a = status, --running;
    if (done == b) status_b = status, --running;
  }
  EXPECT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0) << status_a;
  EXPECT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0) << status_b;
  EXPECT_EQ(Listing(h.dir()), std::set<std::string>{"ABC.APP"});
}

// ---- failures ----------------------------------------------------------------

// A small file system that is full but for the files put into it.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& dir, const char* options = "size=64k,mode=0777") : dir_(dir) {
    if (geteuid() != 0) return;
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) return;
    mounted_ = true;
  }
  ~FullDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool mounted() const { return mounted_; }
  void Fill() {
    std::FILE* f = std::fopen((dir_ / "filler").c_str(), "wb");
    if (f == nullptr) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    const char block[512] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    while (std::fwrite(block, 1, 1, f) == 1) {
    }
    std::fclose(f);
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

struct FailureCase {
  const char* name;
  const char* abbreviation;
  int error;
  enum Setup { MissingDirectory, ReadOnlyDirectory, ReadOnlyFile, DiskFull, NoMoreFiles } setup;
};

const FailureCase kFailures[] = {
    {"MissingDirectory", "NOWHERE\\ABC", 3, FailureCase::MissingDirectory},
    {"ReadOnlyDirectory", "ABC", 5, FailureCase::ReadOnlyDirectory},
    {"ReadOnlyFile", "ABC", 5, FailureCase::ReadOnlyFile},
    {"DiskFull", "ABC", 101, FailureCase::DiskFull},
    {"NoMoreFiles", "ABC", 5, FailureCase::NoMoreFiles},  // no inode left for the scratch file
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SaveFailure : public ::testing::TestWithParam<FailureCase> {};

// Each failure ends the program with its DOS error number as the exit code
// and the report on the screen, and leaves the directory as it was: no
// scratch or half-written file, the old application file untouched.
TEST_P(SaveFailure, ReportsAndLeavesTheOldFileIntact) {
  const FailureCase& c = GetParam();
  Harness h;
  FillCourierAnswers();
  const std::string old_file = "an older application\r\n";
  // Room for the root directory and the old file, and no other file.
  FullDisk disk(h.dir(), c.setup == FailureCase::NoMoreFiles ? "size=64k,mode=0777,nr_inodes=2" : "size=64k,mode=0777");
  switch (c.setup) {
    case FailureCase::MissingDirectory:
      h.GiveAwayDirectory();
      break;
    case FailureCase::ReadOnlyDirectory:
      WriteBytes(h.dir() / "ABC.APP", old_file);
      h.GiveAwayDirectory();
      fs::permissions(h.dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
      break;
    case FailureCase::ReadOnlyFile:
      WriteBytes(h.dir() / "ABC.APP", old_file);
      h.GiveAwayDirectory();
      fs::permissions(h.dir() / "ABC.APP", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      break;
    case FailureCase::DiskFull:
      if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
      WriteBytes(h.dir() / "ABC.APP", old_file);
      disk.Fill();
      break;
    case FailureCase::NoMoreFiles:
      if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
      WriteBytes(h.dir() / "ABC.APP", old_file);
      break;
  }
  const std::set<std::string> before = Listing(h.dir());
  h.Line(c.abbreviation);

  const Outcome o = h.RunUnprivileged([] { appform::WriteApplicationFile(4); });

  EXPECT_EQ(o.exit_code, c.error);
  char report[32];
  std::snprintf(report, sizeof report, "Runtime error %03d at ", c.error);
  EXPECT_NE(o.Screen().find(report), std::string::npos) << o.Screen();
  EXPECT_EQ(Listing(h.dir()), before);
  if (c.setup != FailureCase::MissingDirectory) {
    EXPECT_EQ(ReadBytes(h.dir() / "ABC.APP"), old_file);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

// On a board an existing file is kept: the save takes the first free
// numbered name and says which on the screen.
TEST(SaveFile, OnABoardExistingFilesAreKeptAndTheNextFreeNameIsTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::string typed, saved;
  };
  const Case cases[] = {
      {"free name", {}, "ABC", "ABC.APP"},
      {"taken once", {"ABC.APP"}, "ABC", "ABC-2.APP"},
      {"gaps are filled", {"ABC.APP", "ABC-2.APP", "ABC-4.APP"}, "ABC", "ABC-3.APP"},
      {"in a subdirectory", {"sub/X.APP"}, "sub\\X", "sub\\X-2.APP"},
  };
  for (const Case& c : cases) {
    Harness h;
    FillCourierAnswers();
    fs::create_directory(h.dir() / "sub");
    for (const std::string& e : c.existing) WriteBytes(h.dir() / e, "kept " + e);
    h.Line(c.typed);
    appform::forms::KeepExistingFiles = true;
    appform::forms::SavedFileNames.clear();
    const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
    appform::forms::KeepExistingFiles = false;
    EXPECT_EQ(o.exit_code, 0) << c.name;
    for (const std::string& e : c.existing) EXPECT_EQ(ReadBytes(h.dir() / e), "kept " + e) << c.name;
    std::string host = c.saved;
    for (char& ch : host) ch = ch == '\\' ? '/' : ch;
    EXPECT_EQ(ReadBytes(h.dir() / host), Golden("courier.app")) << c.name;
    EXPECT_EQ(appform::forms::SavedFileNames, std::vector<std::string>{c.saved}) << c.name;
    EXPECT_NE(o.Screen().find("saved as " + c.saved + "."), std::string::npos) << c.name << "\n" << o.Screen();
  }
}

// Every numbered name taken: the save fails as a refused rename does, and the
// scratch file goes.
TEST(SaveFile, OnABoardANameWithNoFreeNumberFails) {
  Harness h;
  FillCourierAnswers();
  WriteBytes(h.dir() / "Z.APP", "z");
  for (int i = 2; i <= appform::kMaxKeptNumber; ++i) WriteBytes(h.dir() / ("Z-" + std::to_string(i) + ".APP"), "z");
  const std::set<std::string> before = Listing(h.dir());
  h.Line("Z");
  appform::forms::KeepExistingFiles = true;
  const Outcome o = h.Run([] { appform::WriteApplicationFile(4); });
  appform::forms::KeepExistingFiles = false;
  EXPECT_EQ(o.exit_code, 5);
  EXPECT_EQ(Listing(h.dir()), before);
}

}  // namespace
