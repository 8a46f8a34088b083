// DOS file services and the read-only attribute: a file without write
// permission is refused (5) by create, delete and rename-over, also to root,
// and stays as it was; once writable again each of them works.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
