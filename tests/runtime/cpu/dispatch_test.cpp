// The function table and dispatch against a small table of host functions
// posing as translated entries, with a recording interpreter hook.
#include "runtime/cpu/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "runtime/base/log.h"
#include "interp_hook.h"
#include "runtime/cpu/trace.h"

namespace {

std::vector<std::string> g_log;

void note(const std::string& s) { g_log.push_back(s); }

}  // namespace

namespace rt {

// Shaped like translated functions: the entry check, then the body.
void f_80003100(Ctx& ctx) {
  if (g_fnFlags[0] && fnEntry(ctx, 0x80003100, 0)) return;
  note("body 80003100");
}
void f_80003104(Ctx&) { note("body 80003104"); }
void f_80003200(Ctx&) { note("hook 80003200"); }
void f_80003200_orig(Ctx&) { note("orig 80003200"); }
void f_80010000(Ctx&) { note("body 80010000"); }
void f_7F0080EC(Ctx&) { note("body 7F0080EC"); }
void f_C0001000(Ctx&) { note("body C0001000"); }

// Every symbol of the generated tables, so none comes from the stand-in.
const u32 g_funcCount = 6;
const FuncRange g_funcRange[6] = {};
const u64 g_dolHash = 0;
// Deliberately out of order: the table is sorted when it is built.
const FuncEntry g_funcTable[] = {
    {0x80003100, f_80003100}, {0x80010000, f_80010000}, {0x7F0080EC, f_7F0080EC},
    {0x80003104, f_80003104}, {0x80003200, f_80003200}, {0xC0001000, f_C0001000},
};
const SymName g_symNames[] = {{0x80003100, "__start"}, {0x80003200, "OSLink"}, {0, nullptr}};
const FuncEntry g_origTable[] = {{0x80003200, f_80003200_orig}, {0, nullptr}, {0x80010000, f_80010000}};
const RelModule g_relModules[] = {{0, 0, nullptr, 0}};
u8 g_fnFlags[6];

namespace {

using qvtest::runChild;
using qvtest::stripStamps;

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    tableInit();
    g_log.clear();
    g_trace = 0;
    std::fill(std::begin(g_fnFlags), std::end(g_fnFlags), 0);
    testhook::g_interpretHook = [](Ctx& ctx, u32 ea) {
      char buf[64];
      snprintf(buf, sizeof buf, "interpret %08X curFn %08X", ea, ctx.curFn);
      note(buf);
    };
  }
};

TEST_F(Dispatch, RegionsFromTheGeneratedTable) {
  EXPECT_EQ(tableRegions(),
            (std::vector<TableRegion>{{0x7F0080EC, 0x7F0080F0}, {0x80003100, 0x80010004}, {0xC0001000, 0xC0001004}}));
}

TEST_F(Dispatch, LookupFindsExactEntriesOnly) {
  struct Case {
    u32 ea;
    HostFn want;
  };
  const Case cases[] = {
      {0x80003100, f_80003100},  // first entry of a region
      {0x80010000, f_80010000},  // last entry
      {0x80010004, nullptr},     // last + 4: past the region
      {0x80003108, nullptr},     // inside a body, not an entry
      {0x80003102, nullptr},     // not a multiple of 4
      {0x800030FC, nullptr},     // just before the region
      {0x7F0080EC, f_7F0080EC},  // the module's region
      {0x80003200, f_80003200},  // a hooked address finds the hook stub
      {0x90000000, nullptr},    {0x00000000, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(lookupFn(c.ea), c.want) << std::hex << c.ea;
}

TEST_F(Dispatch, LookupOrigFindsKeptBodiesUpToTheClosingRow) {
  EXPECT_EQ(lookupOrig(0x80003200), f_80003200_orig);
  EXPECT_EQ(lookupOrig(0x80003100), nullptr) << "not hooked";
  EXPECT_EQ(lookupOrig(0x80010000), nullptr) << "rows after the closing row are not read";
}

// The game's shape: the module's entries and the executable's, each run
// with gaps below a mebibyte, listed out of order.
std::vector<u32> spread() {
  std::vector<u32> out;
  for (u32 a = 0x80062208; a > 0x80003100; a -= 0x10000) out.push_back(a);
  out.push_back(0x80003100);
  for (u32 a = 0x7F0080EC; a < 0x7F45C98C; a += 0xFFFFC) out.push_back(a);
  out.push_back(0x7F45C98C);
  return out;
}

TEST(DispatchRegions, CutWhereNeighboursAreAMebibyteApart) {
  auto leaf = [](Ctx&) {};
  const FuncEntry noOrig[] = {{0, nullptr}};
  struct Case {
    const char* what;
    std::vector<u32> addrs;
    std::vector<TableRegion> want;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one entry", {0x80003100}, {{0x80003100, 0x80003104}}},
      {"0xFFFFC apart", {0x80000000, 0x800FFFFC}, {{0x80000000, 0x80100000}}},
      {"0xFFFFF apart", {0x80000000, 0x800FFFFF}, {{0x80000000, 0x80100003}}},
      {"0x100000 apart", {0x80000000, 0x80100000}, {{0x80000000, 0x80000004}, {0x80100000, 0x80100004}}},
      {"module and executable", spread(), {{0x7F0080EC, 0x7F45C990}, {0x80003100, 0x8006220C}}},
  };
  for (const Case& c : cases) {
    std::vector<FuncEntry> rows;
    for (u32 a : c.addrs) rows.push_back({a, leaf});
    tableBuild(rows.data(), u32(rows.size()), noOrig);
    EXPECT_EQ(tableRegions(), c.want) << c.what;
    for (u32 a : c.addrs) {
      if (a % 4 == 0) {
        EXPECT_NE(lookupFn(a), nullptr) << c.what << " " << std::hex << a;
      }
    }
  }
  // The game's two regions hold one slot per guest word.
  auto regions = tableRegions();
  EXPECT_EQ((regions[0].end - regions[0].start) / 4, 1'135'145u);
  EXPECT_EQ((regions[1].end - regions[1].start) / 4, 97'347u);
}

TEST_F(Dispatch, TranslatedEntriesRunDirectly) {
  Ctx ctx{};
  dispatch(ctx, 0x80003104);
  dispatch(ctx, 0x7F0080EC);
  EXPECT_EQ(g_log, (std::vector<std::string>{"body 80003104", "body 7F0080EC"}));
}

TEST_F(Dispatch, UntranslatedGuestMemoryGoesToTheInterpreter) {
  const u32 cases[] = {0x80004000, 0x80003102, 0x81FFFFFC, 0x7E000000, 0x7F000000, 0xC1000000, 0xC0000000, 0xC1FFFFFC};
  for (u32 ea : cases) {
    g_log.clear();
    Ctx ctx{};
    ctx.curFn = 0x80003100;
    dispatch(ctx, ea);
    char want[64];
    snprintf(want, sizeof want, "interpret %08X curFn 80003100", ea);
    EXPECT_EQ(g_log, (std::vector<std::string>{want}));
  }
}

TEST_F(Dispatch, OutsideMemoryIsFatal) {
  const u32 cases[] = {0x90000000, 0x00000000, 0x82000000, 0x7DFFFFFC, 0xC2000000, 0xCC008000};
  for (u32 ea : cases) {
    auto r = runChild([ea] {
      Ctx ctx{};
      ctx.curFn = 0x80003100;
      ctx.lr = 0x80003124;
      dispatch(ctx, ea);
    });
    char want[160];
    snprintf(want, sizeof want,
             "\nFATAL: indirect call to %08X, outside memory (from 80003100 (__start), lr=80003124)\n", ea);
    EXPECT_EQ(r.exitCode, 1) << std::hex << ea;
    EXPECT_EQ(stripStamps(r.err), want);
  }
}

TEST_F(Dispatch, WithoutAnInterpreterUntranslatedCodeIsFatal) {
  auto r = runChild([] {
    testhook::g_interpretHook = nullptr;
    Ctx ctx{};
    ctx.curFn = 0x80003200;
    ctx.lr = 0x80003210;
    dispatch(ctx, 0x80004000);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(stripStamps(r.err),
            "\nFATAL: no interpreter in this build: cannot run untranslated code at 80004000 (from 80003200 (OSLink), "
            "lr=80003210)\n");
}

TEST_F(Dispatch, EntryCheckFollowsTheFlagBits) {
  struct Case {
    u8 flags;
    std::vector<std::string> log;
    std::string ring;
  };
  const Case cases[] = {
      {0, {"body 80003100"}, ""},
      {kFnTrace, {"body 80003100"}, "80003100 (__start)"},
      {kFnChanged, {"interpret 80003100 curFn 00000000"}, ""},
      // Traced first (curFn is set), then interpreted; the body never runs.
      {kFnTrace | kFnChanged, {"interpret 80003100 curFn 80003100"}, "80003100 (__start)"},
  };
  for (const Case& c : cases) {
    auto r = runChild([&c] {
      g_fnFlags[0] = c.flags;
      Ctx ctx{};
      for (int i = 0; i < 64; ++i) traceEnter(ctx, 0);  // an empty ring: zero entries are never shown
      dispatch(ctx, 0x80003100);
      if (g_log != c.log) _exit(10);
      if (traceRing(8) != c.ring) _exit(11);
    });
    EXPECT_EQ(r.exitCode, 0) << "flags " << int(c.flags) << ": 10 = log, 11 = ring";
  }
}

TEST_F(Dispatch, FnEntryAnswersWhetherTheBodyIsSkipped) {
  Ctx ctx{};
  g_fnFlags[3] = 0;
  EXPECT_FALSE(fnEntry(ctx, 0x80003104, 3));
  g_fnFlags[3] = kFnTrace;
  EXPECT_FALSE(fnEntry(ctx, 0x80003104, 3));
  EXPECT_EQ(ctx.curFn, 0x80003104u);
  g_fnFlags[3] = kFnChanged;
  EXPECT_TRUE(fnEntry(ctx, 0x80003104, 3));
  g_fnFlags[3] = 0x80 | 0x04;  // unused bits do nothing
  EXPECT_FALSE(fnEntry(ctx, 0x80003108, 3));
  EXPECT_EQ(ctx.curFn, 0x80003104u);
}

}  // namespace
}  // namespace rt
