// The code-change check on tables and discs laid out by each case: the disc
// comparison, the memory watch, the module's bss, state loads and the
// interpreter report. Every case runs in a child, which starts with fresh
// state and whose log lines are compared whole.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "child_log.h"
#include "common/rel.h"
#include "fake_tables.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/vm.h"
#include "runtime/base/timebase.h"

namespace rt {

// The disc and the interpreter as the check sees them.
bool fakeDol(std::string& out, std::string& error) {
  auto it = cpfake::files.find("main.dol");
  if (it == cpfake::files.end()) {
    error = "main.dol is not on the disc";
    return false;
  }
  out = it->second;
  return true;
}
bool fakeFile(const std::string& path, std::string& out, std::string& error) {
  auto it = cpfake::files.find(path);
  if (it == cpfake::files.end()) {
    error = path + " is not on the disc";
    return false;
  }
  out = it->second;
  return true;
}
// What a case runs inside an interpreted function (a nested call).
std::function<void(Ctx&, u32)> g_whileInterpreting;
void interpretFunction(Ctx& ctx, u32 ea) {
  cpfake::interpreted.push_back(ea);
  if (g_whileInterpreting) g_whileInterpreting(ctx, ea);
}
void interpret(Ctx& ctx, u32 ea) { interpretFunction(ctx, ea); }

// The paged window: one 64 KiB stretch of resident pages at the module's
// address.
namespace {
constexpr u32 kModule = 0x7F008000;
alignas(4096) u8 s_window[0x10000];
void mapWindow() {
  vmSetSdr1(1);
  for (u32 k = 0; k < sizeof s_window / 4096; ++k) g_vmRead[((kModule - kVmBase) >> 12) + k] = s_window + 4096 * k;
}
}  // namespace

namespace {

constexpr u32 kText = 0x80003100;
constexpr u32 kFn = 16;  // bytes per function

u64 fnv(const void* p, size_t n) {
  u64 h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const u8*>(p)[i]) * 0x100000001B3ull;
  return h;
}
void put32(std::string& s, size_t at, u32 v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  s[at] = char(v >> 24), s[at + 1] = char(v >> 16), s[at + 2] = char(v >> 8), s[at + 3] = char(v);
}
u64 noTime() { return 1000; }

// Function i: li r3,i; nop; nop; blr.
std::string functionCode(u32 i) {
  std::string code;
  put32(code, 0, 0x38600000 | (i & 0xFFFF));
  put32(code, 4, 0x60000000);
  put32(code, 8, 0x60000000);
  put32(code, 12, 0x4E800020);
  return code;
}

// A build of `count` functions side by side from kText, and a main.dol
// holding their code, `extra` bytes of padding after it.
struct Program {
  u32 count;
  std::string text;

  explicit Program(u32 n, u32 extra = 0) : count(n) {
    for (u32 i = 0; i < n; ++i) text += functionCode(i);
    text.append(extra, '\x60');
  }
  u32 addr(u32 i) const { return kText + kFn * i; }
  // Fills the tables; the digests are those of the code above.
  void install() const {
    cpfake::funcCount = count;
    for (u32 i = 0; i < count; ++i) {
      cpfake::ranges[i] = {addr(i), addr(i) + kFn, fnv(text.data() + kFn * i, kFn)};
      cpfake::entries[i] = {addr(i), nullptr};
    }
  }
  std::string dol(const std::string& code) const {
    std::string d(0x100, '\0');
    put32(d, 0x00, 0x100);
    put32(d, 0x48, kText);
    put32(d, 0x90, u32(code.size()));
    return d + code;
  }
  void onDisc(const std::string& code) const { cpfake::files["main.dol"] = dol(code); }
  void inMemory() const { std::memcpy(physPtr(kText, u32(text.size())), text.data(), text.size()); }
};

// Sets up a child: fresh tables, memory, a stopped clock.
void start(const Program& p) {
  cpfake::reset();
  if (!memInit()) _exit(90);
  mapWindow();
  tbSetSource(noTime);
  codepatch::setDiscFiles({fakeDol, fakeFile});
  p.install();
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string run(const std::function<void()>& body) { return modstest::childLog(body); }

TEST(CodePatch, DiscThatMatchesTheBuildIsNotRead) {
  std::string log = run([] {
    Program p(8);
    start(p);
    codepatch::boot(true);
    codepatch::checkNow();
    for (int i = 0; i < 3; ++i) codepatch::retrace();
    for (u32 i = 0; i < p.count; ++i)
      if (g_fnFlags[i]) _exit(1);
    if (g_codeWatch) _exit(2);
  });
  EXPECT_EQ(log, "");
}

TEST(CodePatch, OneByteOnTheDiscSendsOneFunctionToTheInterpreter) {
  std::string log = run([] {
    Program p(8);
    start(p);
    std::string disc = p.text;
    disc[5 * kFn + 3] ^= 1;  // li r3,5 becomes li r3,4
    p.onDisc(disc);
    codepatch::boot(false);
    for (u32 i = 0; i < p.count; ++i)
      if (bool(g_fnFlags[i] & kFnChanged) != (i == 5)) _exit(10 + i);
    // The entry check of the translated function hands the call over.
    Ctx ctx{};
    if (!fnEntry(ctx, p.addr(5), 5)) _exit(30);
    if (fnEntry(ctx, p.addr(4), 4)) _exit(31);
    if (cpfake::interpreted != std::vector<u32>{p.addr(5)}) _exit(32);
  });
  EXPECT_EQ(log,
            "the disc's game code read for comparison: 1 ranges, 0 KiB, 0 ms\n"
            "the disc's code differs from this build's in 80003150: that function runs in the interpreter\n"
            "the disc's game code: 1 of this build's functions differ, 0 are not in it\n");
}

TEST(CodePatch, LinesStopAtOneHundredAndTheWarningAtTwoThousandAndOne) {
  struct Case {
    u32 differ, missing;
    bool warned;
  } cases[] = {{150, 0, false}, {1000, 1000, false}, {1000, 1001, true}};
  for (const Case& c : cases) {
    std::string log = run([&] {
      Program p(c.differ + c.missing);
      start(p);
      std::string disc = p.text.substr(0, c.differ * kFn);  // the rest is not in the image
      for (u32 i = 0; i < c.differ; ++i) disc[i * kFn + 7] ^= 0x10;
      p.onDisc(disc);
      codepatch::boot(false);
      for (u32 i = 0; i < p.count; ++i)
        if (!(g_fnFlags[i] & kFnChanged)) _exit(1);
    });
    const std::string what = std::to_string(c.differ) + "+" + std::to_string(c.missing);
    EXPECT_EQ(count(log, "that function runs in the interpreter\n"), 100) << what;
    EXPECT_EQ(count(log, "(no more lines about single functions; the count is in the [mods] summary lines)\n"), 1)
        << what;
    EXPECT_NE(log.find("the disc's game code: " + std::to_string(c.differ) + " of this build's functions differ, " +
                       std::to_string(c.missing) + " are not in it\n"),
              std::string::npos)
        << what << "\n" << log;
    EXPECT_EQ(count(log, "warning: that much of the game runs in the interpreter, which is much slower than the "
                         "recompiled code\n"),
              c.warned ? 1 : 0)
        << what;
  }
}

TEST(CodePatch, UnreadableDiscLeavesTheTranslationAlone) {
  std::string log = run([] {
    Program p(4);
    start(p);
    codepatch::boot(false);  // no main.dol at all
    qvtest::setEnv("J5_CODE_SCAN", "1");
    codepatch::boot(false);  // and with the scan forced: the image is tried once a boot
    codepatch::checkNow();
    codepatch::retrace();
    if (g_codeWatch) _exit(1);
    for (u32 i = 0; i < p.count; ++i)
      if (g_fnFlags[i]) _exit(2);
  });
  EXPECT_EQ(log,
            "cannot read main.dol to check the game's code: main.dol is not on the disc\n"
            "cannot read main.dol to check the game's code: main.dol is not on the disc\n");
}

TEST(CodePatch, ForcedScanFindsWritesIntoCode) {
  std::string log = run([] {
    qvtest::setEnv("J5_CODE_SCAN", "1");
    Program p(32);
    start(p);
    // The page handlers' stretch is never treated as changed.
    cpfake::symbols[0] = {p.addr(16), "VMDsiVector"};
    cpfake::symbols[1] = {p.addr(20), "VMIsiVector"};
    cpfake::symbols[2] = {p.addr(18), "VMDsiHandler"};
    p.onDisc(p.text);
    p.inMemory();
    codepatch::boot(true);
    codepatch::checkNow();
    if (!g_codeWatch) _exit(1);
    wr32(p.addr(5) + 4, 0x38800001);  // a cheat writes into function 5
    codepatch::retrace();
    if (!(g_fnFlags[5] & kFnChanged)) _exit(2);
    wr32(p.addr(5) + 4, 0x38800001);  // the same value again: nothing new
    codepatch::retrace();
    // An instruction-cache invalidation marks at once.
    wr32(p.addr(9) + 8, 0x38800002);
    codepatch::touched(p.addr(9) & ~31u, 32);
    if (!(g_fnFlags[9] & kFnChanged)) _exit(3);
    wr32(p.addr(16) + 4, 0), wr32(p.addr(17), 0), wr32(p.addr(21), 0);  // inside the stretches
    wr32(p.addr(18), 0);                                                   // just past the first
    for (int i = 0; i < 3; ++i) codepatch::retrace();
    for (u32 i : {16u, 17u, 20u, 21u})
      if (g_fnFlags[i]) _exit(40 + i);
    if (!(g_fnFlags[18] & kFnChanged)) _exit(4);
    for (u32 i = 0; i < p.count; ++i)
      if (i != 5 && i != 9 && i != 18 && g_fnFlags[i]) _exit(60);
  });
  EXPECT_EQ(log,
            "the disc's game code read for comparison: 1 ranges, 0 KiB, 0 ms\n"
            "a mod changed the game's code at 80003154, in 80003150: that function runs in the interpreter from now "
            "on\n"
            "a mod changed the game's code at 80003198, in 80003190: that function runs in the interpreter from now "
            "on\n"
            "a mod changed the game's code at 80003220, in 80003220 (VMDsiHandler): that function runs in the "
            "interpreter from now on\n");
}

TEST(CodePatch, WatchingFollowsTheCodeEngine) {
  std::string log = run([] {
    Program p(8);
    start(p);
    p.onDisc(p.text);
    p.inMemory();
    codepatch::boot(true);
    codepatch::checkNow();
    codepatch::retrace();
    if (g_codeWatch) _exit(1);
    codepatch::setWatching(true);
    codepatch::retrace();
    if (!g_codeWatch) _exit(2);
    wr32(p.addr(2), 0x38600063);
    codepatch::retrace();
    if (!(g_fnFlags[2] & kFnChanged)) _exit(3);
    codepatch::setWatching(false);  // the last code turned off
    codepatch::retrace();
    if (g_codeWatch) _exit(4);
    wr32(p.addr(3), 0x38600063);
    codepatch::touched(p.addr(3), 32);
    codepatch::retrace();
    if (g_fnFlags[3] || !(g_fnFlags[2] & kFnChanged)) _exit(5);
  });
  EXPECT_EQ(log,
            "comparing the game's code in memory with the disc's (mods may change it)\n"
            "the disc's game code read for comparison: 1 ranges, 0 KiB, 0 ms\n"
            "a mod changed the game's code at 80003120, in 80003120: that function runs in the interpreter from now "
            "on\n");
}

// A module of two functions at kModule + 0x100: the first stands alone, the
// second loads the address of its bss (lis/addi relocated against it).
std::string moduleFile() {
  std::string m(0x100, '\0');
  put32(m, 0x00, 1), put32(m, 0x0C, 3), put32(m, 0x10, 0x40), put32(m, 0x1C, 3), put32(m, 0x20, 0x40);
  put32(m, 0x48, 0x100 | 1), put32(m, 0x4C, 0x20);
  put32(m, 0x50, 0), put32(m, 0x54, 0x40);
  const u32 code[8] = {0x38600007, 0x60000000, 0x60000000, 0x4E800020,
                       0x3C600000, 0x38630010, 0x60000000, 0x4E800020};
  for (u32 i = 0; i < 8; ++i) put32(m, 0x100 + 4 * i, code[i]);
  put32(m, 0x28, 0x120), put32(m, 0x2C, 8);
  put32(m, 0x120, 1), put32(m, 0x124, 0x128);
  auto reloc = [&](size_t at, u16 offset, u8 type, u8 section, u32 addend) {
    m.resize(at + 8);
    m[at] = char(offset >> 8), m[at + 1] = char(offset), m[at + 2] = char(type), m[at + 3] = char(section);
    put32(m, at + 4, addend);
  };
  reloc(0x128, 0, 202, 1, 0);
  reloc(0x130, 0x12, 6, 2, 0x10);  // lis r3,bss@ha
  reloc(0x138, 4, 4, 2, 0x10);     // addi r3,r3,bss@l
  reloc(0x140, 0, 203, 0, 0);
  return m;
}
constexpr u32 kBuildBss = 0x81000000;

// The module's two functions in the tables after `p`'s, with the digests of
// the module linked at `load` and the build's bss; returns the linked bytes.
std::vector<u8> installModule(const Program& p, u32 load = kModule) {
  std::string file = moduleFile();
  cpfake::files["mod/m.rel"] = file;
  cpfake::modules[0] = {load, kBuildBss, "mod/m.rel", 0};
  std::vector<u8> bytes(file.begin(), file.end());
  rel::Linked linked;
  std::string error;
  if (!rel::link(bytes, load, kBuildBss, linked, error, "m")) _exit(80);
  for (u32 k = 0; k < 2; ++k) {
    const u32 at = load + 0x100 + kFn * k, i = p.count + k;
    cpfake::ranges[i] = {at, at + kFn, fnv(bytes.data() + 0x100 + kFn * k, kFn)};
    cpfake::entries[i] = {at, nullptr};
  }
  cpfake::funcCount = p.count + 2;
  return bytes;
}

TEST(CodePatch, ModuleLinkedAtAnotherBssIsComparedAgain) {
  std::string log = run([] {
    Program p(4);
    start(p);
    p.onDisc(p.text);
    installModule(p);
    codepatch::boot(true);
    codepatch::moduleLinked(kModule, kBuildBss);  // as built: nothing to compare
    for (u32 i = 0; i < p.count + 2; ++i)
      if (g_fnFlags[i]) _exit(1);
    codepatch::moduleLinked(kModule, 0x81100000);
    if (g_fnFlags[p.count] || !(g_fnFlags[p.count + 1] & kFnChanged)) _exit(2);
  });
  EXPECT_EQ(log,
            "the module at 7F008000 got its bss at 81100000, but this build linked it for 81000000: its functions that "
            "use the bss run in the interpreter\n"
            "the disc's game code read for comparison: 2 ranges, 0 KiB, 0 ms\n"
            "the disc's code differs from this build's in 7F008110: that function runs in the interpreter\n"
            "the disc's game code (modules): 1 of this build's functions differ, 0 are not in it\n");
}

TEST(CodePatch, ModuleInMainMemoryIsWatchedThere) {
  std::string log = run([] {
    qvtest::setEnv("J5_CODE_SCAN", "1");
    constexpr u32 kLoad = 0x80400000;
    Program p(4);
    start(p);
    p.onDisc(p.text);
    p.inMemory();
    std::vector<u8> linked = installModule(p, kLoad);
    std::memcpy(physPtr(kLoad + 0x100, 0x20), linked.data() + 0x100, 0x20);
    codepatch::boot(true);
    codepatch::moduleLinked(kLoad, kBuildBss);
    codepatch::checkNow();
    if (g_fnFlags[p.count] || g_fnFlags[p.count + 1]) _exit(1);
    wr32(kLoad + 0x100, 0x38600009);  // the module's first function, li r3,9
    codepatch::touched(kLoad + 0x100, 4);
    if (!(g_fnFlags[p.count] & kFnChanged) || g_fnFlags[p.count + 1]) _exit(2);
  });
  EXPECT_EQ(log,
            "the disc's game code read for comparison: 2 ranges, 0 KiB, 0 ms\n"
            "a mod changed the game's code at 80400100, in 80400100: that function runs in the interpreter from now "
            "on\n");
}

TEST(CodePatch, StateLoadRescansEveryChunk) {
  // 200 pages of executable code and the module: 202 chunks, 96 a retrace.
  std::string log = run([] {
    qvtest::setEnv("J5_CODE_SCAN", "1");
    Program p(8, 200 * 4096 - 8 * kFn);
    start(p);
    p.onDisc(p.text);
    p.inMemory();
    std::vector<u8> linked = installModule(p);
    std::memcpy(s_window + 0x100, linked.data() + 0x100, 0x20);
    codepatch::boot(true);
    codepatch::checkNow();
    s_window[0x100 + 3] = 9;  // the module's first function, li r3,9
    for (int i = 0; i < 6; ++i) codepatch::retrace();
    if (g_fnFlags[p.count]) _exit(1);  // the game has not linked the module
    codepatch::stateLoaded();
    for (int i = 0; i < 3; ++i) codepatch::retrace();  // ceil(202 / 96)
    if (!(g_fnFlags[p.count] & kFnChanged)) _exit(2);
  });
  EXPECT_EQ(log,
            "the disc's game code read for comparison: 2 ranges, 800 KiB, 0 ms\n"
            "a mod changed the game's code at 7F008100, in 7F008100: that function runs in the interpreter from now "
            "on\n");
}

TEST(CodePatch, ReportsInterpreterCallsEveryEighteenHundredRetraces) {
  std::string log = run([] {
    Program p(8);
    start(p);
    std::string disc = p.text;
    disc[2 * kFn + 3] ^= 1, disc[6 * kFn + 3] ^= 1;
    p.onDisc(disc);
    codepatch::boot(false);
    Ctx ctx{};
    for (int i = 0; i < 20; ++i) fnEntry(ctx, p.addr(6), 6);
    for (int i = 0; i < 5; ++i) fnEntry(ctx, p.addr(2), 2);
    for (int i = 0; i < 1800; ++i) codepatch::retrace();
    for (int i = 0; i < 1800; ++i) codepatch::retrace();  // no calls: no line
  });
  const std::string tail =
      "the interpreter ran 25 calls of changed game code in 30 s (about 0.0 ms a frame): 80003160 x20, 80003120 x5\n";
  ASSERT_GE(log.size(), tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
  EXPECT_EQ(count(log, "the interpreter ran"), 1);
}

TEST(CodePatch, AMissingModuleStillComparesTheExecutable) {
  // The build's disc id with another main.dol and no module file: the
  // executable is compared all the same, and the module's functions, which
  // nothing can vouch for, run in the interpreter.
  std::string log = run([] {
    Program p(8);
    start(p);
    std::string disc = p.text;
    disc[3 * kFn + 3] ^= 1;
    p.onDisc(disc);
    installModule(p);
    cpfake::files.erase("mod/m.rel");
    codepatch::boot(false);
    for (u32 i = 0; i < p.count + 2; ++i)
      if (bool(g_fnFlags[i] & kFnChanged) != (i == 3 || i >= p.count)) _exit(10 + i);
    codepatch::moduleLinked(kModule, 0x81100000);  // linked later, still unreadable
    if (!(g_fnFlags[p.count] & kFnChanged)) _exit(30);
  });
  EXPECT_EQ(log,
            "cannot read mod/m.rel to check the game's code: mod/m.rel is not on the disc\n"
            "the disc's game code read for comparison: 1 ranges, 0 KiB, 0 ms\n"
            "the disc's code differs from this build's in 80003130: that function runs in the interpreter\n"
            "the disc's code differs from this build's in 7F008100: that function runs in the interpreter\n"
            "the disc's code differs from this build's in 7F008110: that function runs in the interpreter\n"
            "the disc's game code: 1 of this build's functions differ, 2 are not in it\n"
            "the module at 7F008000 got its bss at 81100000, but this build linked it for 81000000: its functions that "
            "use the bss run in the interpreter\n"
            "cannot read mod/m.rel to check the game's code: mod/m.rel is not on the disc\n");
}

TEST(CodePatch, AOneByteWriteAnywhereInAWordIsCompared) {
  // The code engine reports each byte it changed: the byte's own address,
  // length 1, at any of a word's four offsets.
  for (u32 offset = 0; offset < 4; ++offset) {
    std::string log = run([&] {
      qvtest::setEnv("J5_CODE_SCAN", "1");
      Program p(8);
      start(p);
      p.onDisc(p.text);
      p.inMemory();
      codepatch::boot(true);
      codepatch::checkNow();
      const u32 at = p.addr(6) + 4 + offset;
      wr8(at, rd8(at) ^ 0x40);
      codepatch::touched(at, 1);
      for (u32 i = 0; i < p.count; ++i)
        if (bool(g_fnFlags[i] & kFnChanged) != (i == 6)) _exit(10 + i);
    });
    EXPECT_EQ(log,
              "the disc's game code read for comparison: 1 ranges, 0 KiB, 0 ms\n"
              "a mod changed the game's code at 80003164, in 80003160: that function runs in the interpreter from "
              "now on\n")
        << "byte " << offset;
  }
}

TEST(CodePatch, ADiscDifferenceInsideTheIgnoredStretchMarksNothing) {
  std::string log = run([] {
    Program p(32);
    start(p);
    cpfake::symbols[0] = {p.addr(16), "VMDsiVector"};
    cpfake::symbols[1] = {p.addr(20), "VMIsiVector"};
    cpfake::symbols[2] = {p.addr(18), "VMDsiHandler"};
    std::string disc = p.text;
    for (u32 i : {17u, 21u, 18u}) disc[i * kFn + 3] ^= 1;  // two inside the stretches, one just past
    p.onDisc(disc);
    codepatch::boot(false);
    for (u32 i = 0; i < p.count; ++i)
      if (bool(g_fnFlags[i] & kFnChanged) != (i == 18)) _exit(10 + i);
    Ctx ctx{};
    if (fnEntry(ctx, p.addr(17), 17) || fnEntry(ctx, p.addr(21), 21)) _exit(50);
  });
  EXPECT_EQ(log,
            "the disc's game code read for comparison: 1 ranges, 0 KiB, 0 ms\n"
            "the disc's code differs from this build's in 80003220 (VMDsiHandler): that function runs in the "
            "interpreter\n"
            "the disc's game code: 3 of this build's functions differ, 0 are not in it\n");
}

// A clock that moves a fixed step at every reading.
u64 s_clock = 0, s_clockStep = 0;
u64 movingClock() { return s_clock += s_clockStep; }

TEST(CodePatch, TheInterpreterTimeEstimateTimesOneOutermostRunInSixteen) {
  // 48 outermost runs of function 6, each calling function 2 inside it (a
  // nested run, which its caller's time already holds). A timed run reads
  // the clock twice, one step apart: three timed runs of 16 stand for
  // 3 x 16 steps. A step of 3,037,500 ticks makes that 2.0 ms a frame over
  // the 1,800 retraces of a report.
  std::string log = run([] {
    Program p(8);
    start(p);
    std::string disc = p.text;
    disc[2 * kFn + 3] ^= 1, disc[6 * kFn + 3] ^= 1;
    p.onDisc(disc);
    codepatch::boot(false);
    g_whileInterpreting = [&](Ctx& ctx, u32 ea) {
      if (ea == p.addr(6)) fnEntry(ctx, p.addr(2), 2);
    };
    s_clockStep = 3037500;
    tbSetSource(movingClock);
    Ctx ctx{};
    for (int i = 0; i < 48; ++i) fnEntry(ctx, p.addr(6), 6);
    tbSetSource(noTime);
    g_whileInterpreting = nullptr;
    for (int i = 0; i < 1800; ++i) codepatch::retrace();
  });
  const std::string tail =
      "the interpreter ran 96 calls of changed game code in 30 s (about 2.0 ms a frame): 80003160 x48, 80003120 x48\n";
  ASSERT_GE(log.size(), tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

}  // namespace
}  // namespace rt
