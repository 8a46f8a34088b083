// DOS names resolve inside the DOS directory: ".." never climbs out of it and
// symbolic links below it are never followed, whatever the bytes of the name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pc/dos_names.h"
#include "pc/machine.h"
#include "support/seeded_random.h"

namespace {

namespace fs = std::filesystem;
using pc::DosResult;
using pc::Machine;

// Everything under `root`, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::none))
    out.insert(fs::relative(e.path(), root).string());
  return out;
}

// A DOS directory two levels below a scratch root ("a/b/dos"), with a
// subdirectory SUB, a link OUT to a directory outside, a link IN to SUB and a
// link FILE.LNK to a file outside.
class DosNames : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelvast-names-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    dos = root / "a" / "b" / "dos";
    fs::create_directories(dos / "SUB");
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "secret") << "keep";
    fs::create_directory_symlink(root / "outside", dos / "OUT");
    fs::create_directory_symlink("SUB", dos / "IN");
    fs::create_symlink(root / "outside" / "secret", dos / "FILE.LNK");
    m.set_dos_directory(dos.string());
    outside_before = outside();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // What lies outside the DOS directory (its own entries excluded).
  std::set<std::string> outside() {
    std::set<std::string> out;
    for (const std::string& p : tree(root))
      if (p.rfind("a/b/dos/", 0) != 0) out.insert(p);
    return out;
  }
  DosResult create(const std::string& name) {
    DosResult r = m.dos_create(name.data(), name.size());
    if (r.ok()) m.dos_close(r.value);
    return r;
  }

  fs::path root, dos;
  std::set<std::string> outside_before;
  Machine m;
};

struct NameCase {
  const char* name;
  std::uint16_t error;
  const char* host;  // where the file lands, relative to the DOS directory
};

TEST_F(DosNames, DotDotStaysInsideAndLinksAreNotFollowed) {
  const NameCase cases[] = {
      {"..\\X", 3, nullptr},          {"\\..\\X", 3, nullptr},       {"../../X", 3, nullptr},
      {"C:\\..\\X", 3, nullptr},      {"C:..\\X", 3, nullptr},       {"SUB\\..\\..\\X", 3, nullptr},
      {"NODIR\\..\\X", 3, nullptr},   {"SUB\\", 3, nullptr},         {"SUB\\..", 3, nullptr},
      {".", 3, nullptr},              {"\\", 3, nullptr},            {"C:", 3, nullptr},
      {"OUT\\X", 3, nullptr},         {"OUT\\..\\..\\X", 3, nullptr}, {"IN\\X", 3, nullptr},
      {"FILE.LNK", 5, nullptr},
      {"SUB\\..\\NAME.APP", 0, "NAME.APP"}, {"SUB\\NAME.APP", 0, "SUB/NAME.APP"},
      {"SUB/./B.APP", 0, "SUB/B.APP"},       {".\\\\/C.APP", 0, "C.APP"},
      {"c:\\SUB\\..\\SUB\\D.APP", 0, "SUB/D.APP"}, {"...", 0, "..."},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(create(c.name).error, c.error) << c.name;
    if (c.host) {
      EXPECT_TRUE(fs::is_regular_file(dos / c.host)) << c.name;
    }
  }
  for (const NameCase& c : cases) {  // a name not found is not found by any service
    if (c.error != 3) continue;
    EXPECT_EQ(m.dos_create_new(c.name, std::strlen(c.name)).error, 3) << c.name;
    EXPECT_EQ(m.dos_delete(c.name, std::strlen(c.name)).error, 3) << c.name;
    EXPECT_EQ(m.dos_rename("NAME.APP", 8, c.name, std::strlen(c.name)).error, 3) << c.name;
    EXPECT_EQ(m.dos_rename(c.name, std::strlen(c.name), "NAME.APP", 8).error, 3) << c.name;
  }
  EXPECT_EQ(m.dos_create_new("FILE.LNK", 8).error, 80);
  EXPECT_EQ(outside(), outside_before);
  std::ifstream secret(root / "outside" / "secret");
  std::string text;
  secret >> text;
  EXPECT_EQ(text, "keep");
  EXPECT_TRUE(fs::is_symlink(dos / "FILE.LNK"));
}

TEST_F(DosNames, DeleteAndRenameActOnALinkItself) {
  EXPECT_TRUE(m.dos_rename("FILE.LNK", 8, "SUB\\MOVED.LNK", 13).ok());
  EXPECT_TRUE(fs::is_symlink(dos / "SUB" / "MOVED.LNK"));
  EXPECT_TRUE(m.dos_delete("SUB\\MOVED.LNK", 13).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dos / "SUB" / "MOVED.LNK")));
  EXPECT_EQ(outside(), outside_before);
}

// A step is refused by its length in the host's UTF-8, the same on every file
// system: 85 x B0h (255 bytes) is a name, 86 x B0h is not, nor 126 x B0h + ".APP".
TEST(DosNameParts, AStepLongerThanTheHostAllowsIsPathNotFound) {
  const struct {
    std::string name;
    std::uint16_t error;
  } cases[] = {
      {std::string(85, '\xb0'), 0},
      {std::string(86, '\xb0'), 3},
      {std::string(126, '\xb0') + ".APP", 3},
      {std::string(255, 'A'), 0},
      {std::string(256, 'A') + "\\X", 3},
      {"SUB\\" + std::string(256, 'A'), 3},
  };
  for (const auto& c : cases) {
    const pc::DosNameParts p = pc::parse_dos_name(c.name.data(), c.name.size());
    EXPECT_EQ(p.error, c.error) << c.name.size() << " bytes";
    if (p.ok()) {
      EXPECT_EQ(p.steps.back().size(), 255u);
    }
  }
}

// For any bytes: parse_dos_name gives an error or steps that stay inside.
TEST(DosNameParts, AnyBytesGiveAnErrorOrStepsInside) {
  test_support::Random rnd(9);
  const std::string pieces[] = {"..", ".", "\\", "/", "C:", "A", "SUB", "\x80", "\xff", std::string(1, '\0'),
                                "*", "\x1f", ":", " "};
  for (int n = 0; n < 200000; ++n) {
    std::string name;
    const std::uint32_t parts = rnd.below(12);
    for (std::uint32_t i = 0; i < parts; ++i) {
      if (rnd.below(4) == 0)
        name += char(rnd.byte());
      else
        name += pieces[rnd.below(sizeof pieces / sizeof pieces[0])];
    }
    const bool directory = rnd.below(2) == 0;
    const pc::DosNameParts p = pc::parse_dos_name(name.data(), name.size(), directory);
    if (!p.ok()) {
      ASSERT_EQ(p.error, 3);
      continue;
    }
    int depth = 0;
    for (const std::string& s : p.steps) {
      if (s == pc::kDosUp) {
        ASSERT_GT(depth, 0) << name;
        --depth;
        continue;
      }
      ASSERT_FALSE(s.empty() || s == "." || s.find('/') != std::string::npos || s.find('\0') != std::string::npos)
          << name;
      ++depth;
    }
    if (!directory) {
      ASSERT_TRUE(!p.steps.empty() && p.steps.back() != pc::kDosUp) << name;
    }
  }
}

// Random names through every file service: nothing outside the DOS directory
// ever changes, and nothing is written through a link.
TEST_F(DosNames, RandomNamesNeverReachOutside) {
  test_support::Random rnd(10);
  const std::string pieces[] = {"..", ".", "\\", "/", "C:", "X", "SUB", "OUT", "IN", "FILE.LNK", "\x81"};
  auto random_name = [&] {
    std::string name;
    const std::uint32_t parts = 1 + rnd.below(8);
    for (std::uint32_t i = 0; i < parts; ++i) name += pieces[rnd.below(sizeof pieces / sizeof pieces[0])];
    return name;
  };
  for (int n = 0; n < 3000; ++n) {
    const std::string a = random_name(), b = random_name();
    switch (rnd.below(5)) {
      case 0: create(a); break;
      case 1: {
        DosResult r = m.dos_create_new(a.data(), a.size());
        if (r.ok()) m.dos_close(r.value);
        break;
      }
      case 2: {
        std::string full;
        DosResult r = m.dos_create_unique(a.data(), a.size(), full);
        if (r.ok()) m.dos_close(r.value);
        break;
      }
      case 3: m.dos_rename(a.data(), a.size(), b.data(), b.size()); break;
      default: m.dos_delete(a.data(), a.size()); break;
    }
  }
  EXPECT_EQ(outside(), outside_before);
  std::ifstream secret(root / "outside" / "secret");
  std::string text;
  secret >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(DosNames, CreateUniqueMakesNewFilesInTheDirectory) {
  std::ofstream(dos / "MINE") << "mine";
  std::set<std::string> names;
  for (const char* dir : {"", "SUB\\", "SUB", "C:", "\\SUB\\..\\SUB/"}) {
    std::string full;
    DosResult r = m.dos_create_unique(dir, std::strlen(dir), full);
    ASSERT_TRUE(r.ok()) << dir;
    EXPECT_TRUE(m.dos_write(r.value, reinterpret_cast<const std::uint8_t*>("x"), 1).ok());
    EXPECT_TRUE(m.dos_close(r.value).ok());
    EXPECT_EQ(full.substr(0, full.size() - 8), std::string(dir) + (std::string(dir) == "SUB" ? "\\" : "")) << full;
    EXPECT_EQ(full.find_first_not_of("0123456789ABCDEF", full.size() - 8), std::string::npos) << full;
    // The name it gives is the file's DOS name.
    EXPECT_TRUE(m.dos_rename(full.data(), full.size(), full.data(), full.size()).ok()) << full;
    names.insert(full.substr(full.size() - 8));
  }
  EXPECT_EQ(names.size(), 5u);
  for (int i = 0; i < 200; ++i) {  // never an existing name
    std::string full;
    DosResult r = m.dos_create_unique("", 0, full);
    ASSERT_TRUE(r.ok());
    m.dos_close(r.value);
  }
  std::ifstream mine(dos / "MINE");
  std::string text;
  mine >> text;
  EXPECT_EQ(text, "mine");
  std::string full = "unchanged";
  for (const char* dir : {"NODIR\\", "..\\", "OUT\\", "A*\\"}) {
    EXPECT_EQ(m.dos_create_unique(dir, std::strlen(dir), full).error, 3) << dir;
  }
  EXPECT_EQ(full, "unchanged");
  EXPECT_EQ(outside(), outside_before);
}

}  // namespace
