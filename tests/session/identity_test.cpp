// The identity line and the check of the disc's executable and module
// against the build's digests. This test brings its own generated tables
// (digests of the fixture's files) and its own file mods.
#include <gtest/gtest.h>

#include <map>

#include "child.h"
#include "container.h"
#include "drive_fixture.h"
#include "mods/filemods/filemods.h"
#include "runtime/cpu/tables.h"
#include "session/drive.h"

namespace {

const std::string kRel(0x1800, 'r');
std::map<std::string, std::string> g_mods;

uint64_t digest(const std::string& s) { return rt::fnv1a64(s.data(), s.size()); }

}  // namespace

namespace rt {

const u32 g_funcCount = 0;
const FuncRange g_funcRange[1] = {};
const u64 g_dolHash = digest(qvtest::makeDol(qvtest::standardSections(), 0x80003100));
const FuncEntry g_funcTable[1] = {};
const FuncEntry g_origTable[] = {{0, nullptr}};
const RelModule g_relModules[] = {{0x80500000, 0, "shared/kvro.rel", digest(kRel)}, {0, 0, nullptr, 0}};
u8 g_fnFlags[1];

namespace filemods {
void init() {}
void gameStarted() {}
bool read(disc::Image& image, int, uint64_t offset, void* destination, uint32_t length) {
  return image.read(offset, destination, length);
}
bool replacement(int, const std::string& path, std::string& out) {
  auto it = g_mods.find(path);
  if (it == g_mods.end()) return false;
  out = it->second;
  return true;
}
}  // namespace filemods

namespace {

struct Case {
  const char* name;
  std::string dolFill;  // non-empty: the code section holds this byte instead
  std::string rel;      // the module on the disc; "-" for none
  std::string mod;      // a file mod's module; empty for none
  bool matched;
  std::string line;
};

TEST(DiscIdentity, ComparesTheExecutableAndModuleWithTheBuild) {
  // What becomes of the differing code is the code-change check's to say.
  const std::string interp = ": the functions that differ run in the interpreter (a patched disc or a file mod?)\n";
  const Case cases[] = {
      {"both match", "", kRel, "", true,
       "the recompiled code was made from this disc (main.dol, shared/kvro.rel match)\n"},
      {"module differs", "", std::string(0x1800, 'x'), "", false,
       "this disc's shared/kvro.rel is not the one this build was made from" + interp},
      {"module missing", "", "-", "", false,
       "this disc's shared/kvro.rel is not the one this build was made from: shared/kvro.rel is not on the disc" +
           interp},
      {"both differ", "\x55", std::string(10, 'x'), "", false,
       "this disc's main.dol, shared/kvro.rel are not the ones this build was made from" + interp},
      {"a mod replaces the module with other bytes", "", kRel, "modded", false,
       "this disc's shared/kvro.rel is not the one this build was made from" + interp},
      {"a mod restores the module", "", "patched", kRel, true,
       "the recompiled code was made from this disc (main.dol, shared/kvro.rel match)\n"},
  };
  for (const Case& c : cases) {
    discbuild::Disc d = qvtest::standardDisc();
    std::vector<qvtest::Section> sections = qvtest::standardSections();
    if (!c.dolFill.empty()) sections[0].fill = uint8_t(c.dolFill[0]);
    d.dol = qvtest::makeDol(sections, 0x80003100);
    d.files.erase(d.files.begin());
    if (c.rel != "-") d.files.push_back({"shared/kvro.rel", c.rel});
    std::string path = qvtest::tempDir() + "/disc.iso";
    ASSERT_TRUE(discbuild::build(d, path).ok);
    auto r = qvtest::runChild([&] {
      if (!c.mod.empty()) g_mods["shared/kvro.rel"] = c.mod;
      if (!discOpen(path)) _exit(20);
      uint8_t header[96];
      if (!discRead(0, header, sizeof header)) _exit(21);
      _exit(logDiscIdentity(header) ? 0 : 10);
    });
    EXPECT_EQ(r.exitCode, c.matched ? 0 : 10) << c.name;
    EXPECT_EQ(qvtest::stripStamps(r.err),
              "ISO image " + path + " (1 MiB)\n" + "GKVE7Q \"Caldrith Test Disc\", USA, disc 1, revision 0\n" + c.line)
        << c.name;
  }
}

TEST(DiscIdentity, PrintsAtMost64TitleBytesAndNeedsNoDisc) {
  uint8_t header[96] = {'G', 'K', 'V', 'J', '7', 'Q', 1, 2};
  memset(header + 0x20, 'A', 64);  // no NUL in the title field
  auto r = qvtest::runChild([&] { _exit(logDiscIdentity(header) ? 0 : 10); });
  EXPECT_EQ(r.exitCode, 0) << "without a disc in the drive there is nothing to compare";
  EXPECT_EQ(qvtest::stripStamps(r.err), "GKVJ7Q \"" + std::string(64, 'A') + "\", Japan, disc 2, revision 2\n");
}

}  // namespace
}  // namespace rt
