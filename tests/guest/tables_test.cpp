// Invariants of the generated tables of the test program, and the symbol
// lookup over them.
#include "runtime/cpu/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "fakes.h"
#include "image.h"

namespace {

using rt::u32;

// Reads and parses the file on each call and returns the image by value, so a test owns its copy.
// EXPECT is used because gtest's ASSERT macros return from the function and only compile where it
// returns void.
recomp::Image program() {
  auto bytes = recomp::readFile(QV_GUEST_DOL);
  EXPECT_TRUE(bytes);
  auto img = recomp::loadDol(*bytes);
  EXPECT_TRUE(img.value) << img.error;
  return *img.value;
}

TEST(Tables, FunctionRowsAreAscendingAndCoverTheirEntries) {
  recomp::Image img = program();
  ASSERT_GT(rt::g_funcCount, 0u);
  for (u32 i = 0; i < rt::g_funcCount; ++i) {
    const rt::FuncEntry& e = rt::g_funcTable[i];
    const rt::FuncRange& r = rt::g_funcRange[i];
    SCOPED_TRACE(::testing::Message() << "row " << i << " at " << std::hex << e.addr);
    if (i > 0) {
      EXPECT_LT(rt::g_funcTable[i - 1].addr, e.addr);
    }
    EXPECT_EQ(e.addr % 4, 0u);
    EXPECT_NE(e.fn, nullptr);
    // The entry may lie past the start of its range, but it must be inside the half-open range
    // from start up to, not including, end.
    EXPECT_LE(r.start, e.addr);
    EXPECT_LT(e.addr, r.end);
    EXPECT_EQ(r.start % 4, 0u);
    EXPECT_EQ(r.end % 4, 0u);
    // FNV-1a over the guest bytes of the range: xor first, then multiply. Swapping the two steps
    // gives a different digest.
    rt::u64 h = recomp::kFnvBasis;
    for (u32 a = r.start; a < r.end; ++a) h = (h ^ img.byte(a)) * recomp::kFnvPrime;
    EXPECT_EQ(r.digest, h);
  }
}

TEST(Tables, DolHashIsFnvOverTheWholeFile) {
  auto bytes = recomp::readFile(QV_GUEST_DOL);
  ASSERT_TRUE(bytes);
  // The basis and prime are written out, so this check does not lean on recomp's constants.
  rt::u64 h = 0xCBF29CE484222325ull;
  for (rt::u8 b : *bytes) h = (h ^ b) * 0x100000001B3ull;
  EXPECT_EQ(rt::g_dolHash, h);
}

TEST(Tables, ListsAreTerminatedAndConsistent) {
  std::set<std::string> names;
  u32 prev = 0, n = 0;
  // A null name ends the list. Strictly rising addresses also mean that two names cannot share one
  // address.
  for (const rt::SymName* s = rt::g_symNames; s->name; ++s, ++n) {
    if (n) {
      EXPECT_LT(prev, s->addr) << s->name;
    }
    EXPECT_TRUE(names.insert(s->name).second) << s->name;
    prev = s->addr;
  }
  EXPECT_GT(n, 0u);
  const rt::SymName* end = rt::g_symNames + n;
  EXPECT_EQ(end->addr, 0u);

  // The only hook of the test program, with its kept body.
  const rt::FuncEntry* o = rt::g_origTable;
  ASSERT_NE(o->fn, nullptr);
  EXPECT_EQ(o->addr, rt::gameSym("c_hooked"));
  // The kept body must differ from the function that a lookup by address finds for the hooked
  // symbol.
  EXPECT_NE(o->fn, fakes::fnAt(o->addr));
  EXPECT_EQ(o[1].fn, nullptr);
  EXPECT_EQ(o[1].addr, 0u);

  EXPECT_EQ(rt::g_relModules[0].path, nullptr);
}

TEST(Tables, FlagBytesAreSizedByTheCountAndStartZero) {
  std::ifstream in(QV_GEN_TABLE);
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  std::string s = text.str();
  // The array's length is read from the text of the generated source and must equal the run-time
  // count.
  ASSERT_TRUE(std::regex_search(s, m, std::regex("u8 g_fnFlags\\[(\\d+)\\];")));
  EXPECT_EQ(std::stoul(m[1]), rt::g_funcCount);
  for (u32 i = 0; i < rt::g_funcCount; ++i) EXPECT_EQ(rt::g_fnFlags[i], 0) << i;
}

TEST(Tables, GameSymFindsNamesAndAnswersZeroOtherwise) {
  u32 set0 = rt::gameSym("c_set0");
  EXPECT_NE(set0, 0u);
  EXPECT_NE(fakes::fnAt(set0), nullptr);
  EXPECT_EQ(rt::gameSym("c_idle_head"), rt::gameSym("c_idle") + 4);  // data-like labels are symbols too
  EXPECT_EQ(rt::gameSym("LevelByte"), 0u);
  EXPECT_EQ(rt::gameSym(""), 0u);
  EXPECT_EQ(rt::gameSym(nullptr), 0u);
}

}  // namespace
