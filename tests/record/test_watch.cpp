// The live preview's watcher against what editors, shells and careless hands
// do to a watched file: removed and written again slowly, its directory
// removed and made again, a link whose target is edited or changed, a FIFO
// renamed over it. Each says what happened once, never blocks, never reads
// a file that is still being written, and picks the file up where it comes
// back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "watch.h"

namespace {

namespace fs = std::filesystem;
using Change = record::PartsWatcher::Change;

class WatchTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("record_watch_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  static void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // Written beside and renamed over, as editors save.
  void save(const std::string& path, const std::string& text) const {
    put(at("tmp"), text);
    fs::rename(at("tmp"), path);
  }

  void open(const std::string& script) {
    record::IntroPartFiles files;
    files.script = script;
    std::string error;
    ASSERT_TRUE(watcher_.open(files, error)) << error;
  }
  // One poll; what it said is in said_, and must not take long (no blocking).
  Change poll() {
    said_.clear();
    const auto start = std::chrono::steady_clock::now();
    const Change c = watcher_.poll([&](const std::string& s) { said_.push_back(s); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    return c;
  }
  bool said(const std::string& part) const {
    return said_.size() == 1 && said_[0].find(part) != std::string::npos;
  }

  fs::path dir_;
  record::PartsWatcher watcher_;
  std::vector<std::string> said_;
};

TEST_F(WatchTest, RemovedThenWrittenSlowlyIsReadWhenClosed) {
  const std::string script = at("s.txt");
  put(script, "ONE");
  open(script);
  fs::remove(script);
  EXPECT_EQ(poll(), Change::None);
  EXPECT_TRUE(said("s.txt was removed")) << testing::PrintToString(said_);
  std::FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("[Pc 200,63", f);  // half a command: refused if read now
  std::fflush(f);
  EXPECT_EQ(poll(), Change::None);
  EXPECT_TRUE(said_.empty()) << "read while being written: " << testing::PrintToString(said_);
  std::fputs(",0,0]TWO", f);
  std::fclose(f);
  EXPECT_EQ(poll(), Change::Script);
  EXPECT_TRUE(said_.empty()) << testing::PrintToString(said_);
}

TEST_F(WatchTest, DirectoryRemovedAndMadeAgainIsWatchedWhereItComesBack) {
  fs::create_directories(dir_ / "sub");
  const std::string script = at("sub/s.txt");
  put(script, "ONE");
  open(script);
  fs::remove_all(dir_ / "sub");
  EXPECT_EQ(poll(), Change::None);
  EXPECT_TRUE(said("sub of ")) << testing::PrintToString(said_);
  EXPECT_EQ(poll(), Change::None);
  EXPECT_TRUE(said_.empty()) << "said twice";
  fs::create_directories(dir_ / "sub");
  EXPECT_EQ(poll(), Change::None);
  EXPECT_TRUE(said_.empty()) << testing::PrintToString(said_);
  save(script, "TWO");
  EXPECT_EQ(poll(), Change::Script);
  save(script, "THREE");
  EXPECT_EQ(poll(), Change::Script) << "later edits are seen too";
}

TEST_F(WatchTest, LinkTargetsAreWatchedInTheirOwnDirectory) {
  fs::create_directories(dir_ / "other");
  put(at("other/t.txt"), "ONE");
  put(at("other/u.txt"), "TWO");
  const std::string link = at("link.txt");
  fs::create_symlink(dir_ / "other" / "t.txt", link);
  open(link);
  put(at("other/t.txt"), "EDITED");
  EXPECT_EQ(poll(), Change::Script) << "the target edited where it is";
  fs::create_symlink(dir_ / "other" / "u.txt", at("newlink"));
  fs::rename(at("newlink"), link);  // the link made to point elsewhere
  EXPECT_EQ(poll(), Change::Script);
  put(at("other/t.txt"), "OLD TARGET");
  EXPECT_EQ(poll(), Change::None);
  put(at("other/u.txt"), "NEW TARGET");
  EXPECT_EQ(poll(), Change::Script) << "the new target is watched";
}

TEST_F(WatchTest, FifoRenamedOverIsRefusedAtOnce) {
  const std::string script = at("s.txt");
  put(script, "ONE");
  open(script);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  fs::rename(at("fifo"), script);
  EXPECT_EQ(poll(), Change::None);
  EXPECT_TRUE(said("not a regular file")) << testing::PrintToString(said_);
  save(script, "TWO");
  EXPECT_EQ(poll(), Change::Script);
}

}  // namespace
