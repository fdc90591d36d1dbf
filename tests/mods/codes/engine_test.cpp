// The code engine on real guest memory, the real paged window and the real
// interpreter: codes are read from a codes.ini as the program reads them and
// applied by the retrace's pass (codesFrame) and the boot pass. Each case
// runs in a child with fresh memory and fresh engine state; what the child
// found wrong comes back as its log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "child_log.h"
#include "codes_support.h"
#include "mods/codes/codes.h"
#include "mods/codes/codes_internal.h"
#include "ppcasm.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/vm.h"
#include "runtime/os/threads.h"
#include "tempdir.h"

namespace {
// One entry for each report from the engine, in the order they came. A case clears it just before
// the pass it looks at, so earlier reports do not count.
std::vector<std::pair<rt::u32, rt::u32>> g_touched;
// Stays -1 until the engine first calls setWatching, so a check for 0 also proves that the call
// was made.
int g_watching = -1;
}  // namespace

namespace rt::codepatch {
// What the engine tells the changed-code detection.
void touched(u32 addr, u32 len) { g_touched.push_back({addr, len}); }
void setWatching(bool on) { g_watching = on; }
}  // namespace rt::codepatch

namespace rt::mods {
namespace {

using namespace ppcasm;

// The page ends at 0x7F001000, below the module's code at 0x7F0080EC, so what the cases write here
// is data and not translated code.
constexpr u32 kWindowPage = 0x7F000000;
alignas(4096) u8 s_page[4096];

// Two uppercase digits a byte in memory order, so a guest word of 0x64 reads as 00000064 whatever
// the host's own byte order.
std::string hex(const u8* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += std::string{d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

// Guest bytes at `a` as the host holds them: main memory or the one mapped
// page of the window.
std::string guest(u32 a, size_t n) {
  // Tests the start address alone, so a range that begins in the page must also end in it.
  if (a >= kWindowPage && a < kWindowPage + 4096) return hex(s_page + (a - kWindowPage), n);
  return hex(g_base + a, n);
}

// Goes straight to host memory and past the engine, so setting up a case adds nothing to
// g_touched.
void poke(u32 a, const std::vector<u8>& bytes) { std::memcpy(g_base + a, bytes.data(), bytes.size()); }
void poke32(u32 a, u32 v) { poke(a, {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)}); }

// Memory, the window's page, and the codes of `ini` loaded from a file.
void start(const std::string& dir, const std::string& ini) {
  if (!memInit()) _exit(90);
  tableBuild(g_funcTable, 0, g_origTable);
  vmSetSdr1(1);
  // Reads and writes have tables of their own, indexed by the 4 KiB page counted from kVmBase.
  // Both entries lead to s_page, so a value stored through the window is also the one read back.
  g_vmRead[(kWindowPage - kVmBase) >> 12] = s_page;
  g_vmWrite[(kWindowPage - kVmBase) >> 12] = s_page;
  const std::string path = dir + "/codes.ini";
  codestest::writeFile(path, ini);
  qvtest::setEnv("J5_CODES", path.c_str());
  // Needs the file and J5_CODES in place. It loads the codes without applying them, so words poked
  // after start and before the first pass are what the codes find.
  codesInit();
}

// The length of `bytes` sets how much is compared: 8 digits check 4 bytes. Zeros after the written
// part check that a write stopped in time, as in 11111100 for a fill of three bytes.
struct Want {
  u32 address;
  std::string bytes;  // hex, as memory holds them
};

// Runs `body` in a child; its log without the load line.
std::string run(const std::function<void()>& body) {
  return modstest::childLog(body, [](const std::string& line) { return line.find(" codes from ") != std::string::npos; });
}

// Runs in the child, so it reports on stderr and not through gtest; the parent then expects an
// empty log.
void expectBytes(const std::vector<Want>& want) {
  for (const Want& w : want) {
    std::string got = guest(w.address, w.bytes.size() / 2);
    if (got != w.bytes) fprintf(stderr, "at %08X: %s, not %s\n", w.address, got.c_str(), w.bytes.c_str());
  }
}

struct Case {
  const char* what;
  std::string ini;
  std::vector<std::pair<u32, u32>> before;  // words poked first
  std::vector<Want> want;                   // after `passes` passes
  int passes = 1;
};

void runCases(const std::vector<Case>& cases) {
  qvtest::TempDir dir("engine");
  for (const Case& c : cases) {
    std::string log = run([&] {
      start(dir.path(), c.ini);
      // After start, which sets up the memory, and before the first pass, whose conditions and
      // pointers read these words.
      for (auto [a, v] : c.before) poke32(a, v);
      for (int i = 0; i < c.passes; ++i) codesFrame();
      expectBytes(c.want);
    });
    EXPECT_EQ(log, "") << c.what;
  }
}

// `lines` must end in a newline, or the [Gecko_Enabled] heading would run on from the last code
// line and the code would not be turned on.
std::string gecko(const std::string& lines) { return "[Gecko]\n$T\n" + lines + "[Gecko_Enabled]\n$T\n"; }

// Counts in the fills are one less than what is written: 00020011 is 2 + 1 bytes of 11, and
// 00012233 is 1 + 1 halfwords. The string's 0B is a plain byte count, so 11 bytes end at BB and CC
// is left out. In the slider, 1002 means three halfwords and 0004 the address step, giving 1, 3
// and 5 at offsets 0, 4 and 8. In the last case the if compares the 0 read from 0x90000010 with 0,
// so it holds and the write after it shows that.
TEST(CodeEngine, GeckoWrites) {
  runCases({
      {"32-bit write from the base address", gecko("04123456 00000064\n"), {}, {{0x80123456, "00000064"}}},
      {"through the pointer: first byte 14", gecko("4A000000 80200000\n14000010 00000064\n"), {},
       {{0x80200010, "00000064"}, {0x80000010, "00000000"}}},
      {"byte fill", gecko("00100000 00020011\n"), {}, {{0x80100000, "11111100"}}},
      {"halfword fill", gecko("02100000 00012233\n"), {}, {{0x80100000, "2233223300"}}},
      {"string write", gecko("06100000 0000000B\n11223344 55667788\n99AABBCC DDEEFF00\n"), {},
       {{0x80100000, "112233445566778899AABB00"}}},
      {"string write past the code's end takes the last line",
       gecko("06100000 00000010\n11223344 55667788\n"), {}, {{0x80100000, "1122334455667788112233445566778800"}}},
      {"slider: three halfwords, value +2, address +4", gecko("08100000 00000001\n10020004 00000002\n"), {},
       {{0x80100000, "000100000003000000050000"}}},
      {"set base from memory and write through it",
       gecko("40000000 80100000\n04000008 0000ABCD\n"), {{0x80100000, 0x80200000}}, {{0x80200008, "0000ABCD"}}},
      {"store the base", gecko("E0000000 80100000\n44000000 80100010\n"), {}, {{0x80100010, "80100000"}}},
      {"store the pointer", gecko("4A000000 80300000\n4C000000 80100010\n"), {}, {{0x80100010, "80300000"}}},
      {"base + a register", gecko("80000003 00000100\n42001003 80100000\n04000000 00000001\n"), {},
       {{0x80100100, "00000001"}}},
      {"the C6 branch", gecko("C6100000 80100100\n"), {}, {{0x80100000, "48000100"}}},
      {"a mirror address is main memory", gecko("E0000000 C0100000\n04000000 0000BEEF\n"), {},
       {{0x80100000, "0000BEEF"}}},
      {"the paged window where it is mapped", gecko("E0000000 7F000000\n04000010 CAFEF00D\n"), {},
       {{0x7F000010, "CAFEF00D"}}},
      {"elsewhere nothing is written and reads give 0",
       gecko("E0000000 90000000\n04000010 CAFEF00D\n20000010 00000000\n42000000 80000000\n04100000 00000001\n"
             "E2000001 00000000\n"),
       {},
       {{0x80100000, "00000001"}}},
  });
}

// The low digits of an E2 line say how many ifs it closes. In the masked if, FF00 names the bits
// to ignore: 0x3412 without them is 0x0012, which matches. The unsigned case compares 0xFFFFFFFF
// with 1, so not equal and greater hold and less fails; read as -1 it would fail greater instead.
// The range check CE000000 80008020 stands for 0x80000000 up to 0x80200000, which holds the base
// 0x80100000, while 80208030 starts above the base 0x80000000.
TEST(CodeEngine, GeckoConditions) {
  const std::string ifThen = "20123456 00000001\n04200000 00000002\nE2000001 00000000\n";
  runCases({
      {"if equal, holds", gecko(ifThen), {{0x80123456, 1}}, {{0x80200000, "00000002"}}},
      {"if equal, fails", gecko(ifThen), {{0x80123456, 0}}, {{0x80200000, "00000000"}}},
      {"an odd address reads the even word", gecko("20123457 00000001\n04200000 00000002\nE2000001 00000000\n"),
       {{0x80123456, 1}}, {{0x80200000, "00000002"}}},
      {"bit 0 closes the open if before its own",
       gecko("20100000 00000001\n04300000 00000001\n20100005 00000002\n04300004 00000001\nE2000001 00000000\n"),
       {{0x80100004, 2}}, {{0x80300000, "0000000000000001"}}},
      {"without it the if nests in the failed one",
       gecko("20100000 00000001\n04300000 00000001\n20100004 00000002\n04300004 00000001\nE2000002 00000000\n"),
       {{0x80100004, 2}}, {{0x80300000, "0000000000000000"}}},
      {"not equal, greater and less are unsigned",
       gecko("22100000 00000001\n04300000 00000001\n24100000 00000001\n04300004 00000001\n"
             "26100000 00000001\n04300008 00000001\nE2000003 00000000\n"),
       {{0x80100000, 0xFFFFFFFF}}, {{0x80300000, "000000010000000100000000"}}},
      {"16-bit if with a mask", gecko("28100000 FF000012\n04300000 00000001\nE2000001 00000000\n"),
       {{0x80100000, 0x34120000}}, {{0x80300000, "00000001"}}},
      {"an else turns the failed if round",
       gecko("20100000 00000001\n04300000 00000001\nE2100000 00000000\n04300004 00000001\nE2000001 00000000\n"), {},
       {{0x80300000, "0000000000000001"}}},
      {"an else inside a failed if stays off",
       gecko("20100000 00000001\n20100000 00000000\n04300000 00000001\nE2100000 00000000\n04300004 00000001\n"
             "E2000002 00000000\n"),
       {}, {{0x80300000, "0000000000000000"}}},
      {"the base range check", gecko("E0000000 80100000\nCE000000 80008020\n04000004 00000001\nE0000000 80000000\n"
                                     "CE000000 80208030\n04000008 00000001\n"),
       {}, {{0x80100004, "00000001"}, {0x80000008, "00000000"}}},
      {"endif past every level clears them all",
       gecko("20100000 00000001\n20100000 00000001\nE20000E0 00000000\n04300000 00000001\n"), {},
       {{0x80300000, "00000001"}}},
  });
}

// Jumps count from the line after the jump. The gosub skips two lines to the write of 7, the
// return comes back to the write of 5, and the F0 line then ends the code before the 7 is reached
// again. The repeat runs its body once and then three times more, which makes 4. In the 0x88 case
// register 1 holds an address: the word there, 0x10, plus 3 from register 2 goes back into
// register 1 as 0x13.
TEST(CodeEngine, GeckoFlowAndRegisters) {
  runCases({
      {"repeat: four turns", gecko("60000003 00000000\n86000000 00000001\n62000000 00000000\n84200000 80100000\n"),
       {}, {{0x80100000, "00000004"}}},
      {"gosub and return",
       gecko("68000002 00000001\n04100000 00000005\nF0000000 00000000\n04100004 00000007\n64000000 00000001\n"), {},
       {{0x80100000, "0000000500000007"}}},
      {"goto skips", gecko("66000001 00000000\n04100000 00000001\n04100004 00000001\n"), {},
       {{0x80100000, "0000000000000001"}}},
      {"a goto before the first line ends the code", gecko("6600FFF0 00000000\n04100000 00000001\n"), {},
       {{0x80100000, "00000000"}}},
      {"load a halfword into a register and store its low byte three times",
       gecko("82100000 80100000\n84000020 80100010\n"), {{0x80100000, 0xABCD0000}},
       {{0x80100010, "CDCDCD00"}}},
      {"the registers outlive the pass and are shared by codes",
       "[Gecko]\n$A\n86000000 00000001\n$B\n84200000 80100000\n[Gecko_Enabled]\n$A\n$B\n", {},
       {{0x80100000, "00000003"}}, 3},
      {"0x88 with a register and a read", gecko("80000001 80100000\n80000002 00000003\n88010001 00000002\n"
                                                "84200001 80100010\n"),
       {{0x80100000, 0x00000010}}, {{0x80100010, "00000013"}}},
  });
  // `t` is the operation's digit, `a` the register's value before it, `b` the operand and `want`
  // the register afterwards.
  struct Op {
    u32 t, a, b, want;
  };
  // The edges are results that pass 32 bits and shifts of 32 or more. 0x10000 * 0x10001 is
  // 0x100010000, of which the low word 0x00010000 stays. A shift by 0x24 gives 0, where a count
  // cut to five bits would shift by 4 and give 0x10. The arithmetic shift by 40 leaves copies of
  // the sign bit, and operation 11 leaves the register as it was.
  const Op ops[] = {
      {0, 5, 7, 12},
      {1, 0x10000, 0x10001, 0x00010000},
      {2, 0xF0, 0x0F, 0xFF},
      {3, 0xF0, 0x3C, 0x30},
      {4, 0xFF, 0x0F, 0xF0},
      {5, 1, 4, 0x10},
      {5, 1, 0x24, 0},
      {6, 0x80000000, 31, 1},
      {6, 0x80000000, 0x20, 0},
      {7, 0x80000001, 1, 3},
      {8, 0x80000000, 40, 0xFFFFFFFF},
      {8, 0x40000000, 1, 0x20000000},
      {9, 0x3F800000, 0x40000000, 0x40400000},   // 1 + 2 = 3
      {10, 0x3FC00000, 0x40000000, 0x40400000},  // 1.5 * 2 = 3
      {11, 0x1234, 0x5678, 0x1234},
  };
  std::vector<Case> cases;
  static std::vector<std::string> names;
  for (const Op& o : ops) {
    // Three lines: load `a` into register 0, apply operation `t` with `b`, store the register. %X
    // gives `t` one hex digit, so operation 10 becomes 86A00000 and the word keeps its eight
    // digits.
    char lines[128], want[16];
    snprintf(lines, sizeof lines, "80000000 %08X\n86%X00000 %08X\n84200000 80100000\n", o.a, o.t, o.b);
    snprintf(want, sizeof want, "%08X", o.want);
    names.push_back("register operation " + std::to_string(o.t));
    cases.push_back({names.back().c_str(), gecko(lines), {}, {{0x80100000, want}}});
  }
  runCases(cases);
}

// Fill counts are again one less than what is written: 00000312 is 3 + 1 bytes of 12. The float
// add takes its operand as an integer, so 1.0 + 2 gives 3.0, or 40400000. The byte 0x80 is -128
// for the signed test and 128 for the unsigned one, so of the two tests for less than 1 the first
// alone holds. In 01030001 the value grows by 1, three words are written and the address step of 1
// counts words, which puts 1, 2 and 3 at offsets 0, 4 and 8.
TEST(CodeEngine, ActionReplay) {
  auto ar = [](const std::string& lines) { return "[ActionReplay]\n$T\n" + lines + "[ActionReplay_Enabled]\n$T\n"; };
  runCases({
      {"byte fill", ar("00100000 00000312\n"), {}, {{0x80100000, "1212121200"}}},
      {"halfword fill", ar("02100000 0001ABCD\n"), {}, {{0x80100000, "ABCDABCD00"}}},
      {"word", ar("04100000 12345678\n"), {}, {{0x80100000, "12345678"}}},
      {"through a pointer", ar("44100000 0000BEEF\n"), {{0x80100000, 0x80200000}}, {{0x80200000, "0000BEEF"}}},
      {"byte through a pointer with an offset", ar("40100000 000010AA\n"), {{0x80100000, 0x80200000}},
       {{0x80200010, "AA"}}},
      {"add", ar("84100000 00000005\n"), {{0x80100000, 10}}, {{0x80100000, "0000000F"}}},
      {"float add", ar("86100000 00000002\n"), {{0x80100000, 0x3F800000}}, {{0x80100000, "40400000"}}},
      {"a failed test skips one line", ar("08100000 00000001\n04100010 00000001\n04100014 00000001\n"), {},
       {{0x80100010, "0000000000000001"}}},
      {"subtype 1 skips two", ar("48100000 00000001\n04100010 00000001\n04100014 00000001\n04100018 00000001\n"), {},
       {{0x80100010, "000000000000000000000001"}}},
      {"subtype 2 skips up to and including 00000000 40000000",
       ar("88100000 00000001\n04100010 00000001\n00000000 40000000\n04100014 00000001\n"), {},
       {{0x80100010, "0000000000000001"}}},
      {"subtype 3 skips the rest", ar("C8100000 00000001\n04100010 00000001\n04100014 00000001\n"), {},
       {{0x80100010, "0000000000000000"}}},
      {"a test that holds skips nothing", ar("08100000 00000001\n04100010 00000001\n"), {{0x80100000, 0x01000000}},
       {{0x80100010, "00000001"}}},
      {"signed and unsigned less", ar("18100000 00000001\n04100010 00000001\n28100000 00000001\n04100014 00000001\n"),
       {{0x80100000, 0x80000000}}, {{0x80100010, "0000000100000000"}}},
      {"fill and slide", ar("00000000 84100000\n00000001 01030001\n"), {},
       {{0x80100000, "000000010000000200000003"}}},
      {"memory copy", ar("00000000 86100000\n00200000 00000004\n"), {{0x80200000, 0xDEADBEEF}},
       {{0x80100000, "DEADBEEF"}}},
      {"a zero code ends it", ar("00000000 00000000\n04100000 00000001\n"), {}, {{0x80100000, "00000000"}}},
  });
}

// A fourth field is the value that must be in memory for the patch to be made; without it the
// patch is made regardless. Here word is two bytes and dword four, so the BEEF patch leaves the
// halfword after it alone.
TEST(CodeEngine, OnFramePatches) {
  const std::string patch = "[OnFrame]\n$P\n0x80101234:word:0xBEEF:0x1234\n[OnFrame_Enabled]\n$P\n";
  runCases({
      {"a conditional patch while the value is there", patch, {{0x80101234, 0x12340000}},
       {{0x80101234, "BEEF0000"}}},
      {"and not otherwise", patch, {{0x80101234, 0x12350000}}, {{0x80101234, "12350000"}}},
      {"byte and dword", "[OnFrame]\n$P\n0x80100000:byte:0x7F\n0x80100004:dword:0xCAFEF00D\n[OnFrame_Enabled]\n$P\n", {},
       {{0x80100000, "7F000000CAFEF00D"}}},
  });
}

TEST(CodeEngine, OnlyChangedBytesOfTheGamesCodeAreReported) {
  qvtest::TempDir dir("engine");
  std::string log = run([&] {
    // 0x80004000 is translated code; the first word already holds what the
    // code writes there, the second differs in its last byte, the third is
    // written through the uncached mirror and reported where the code is.
    start(dir.path(),
          "[Gecko]\n$Code\n04004000 38600001\n04004004 38600002\n04100000 00000001\n"
          "$Mirror\nE0000000 C0000000\n04004008 12345678\n[Gecko_Enabled]\n$Code\n$Mirror\n");
    poke32(0x80004000, 0x38600001);
    poke32(0x80004004, 0x38600000);
    // Whatever start and the set-up may have caused is dropped, so the list holds this pass alone.
    g_touched.clear();
    codesFrame();
    // The write at 0x80004000 changes nothing, and 38600000 to 38600002 changes the byte at
    // 0x80004007 alone. The mirror write puts 12345678 over zeros, so its four bytes are reported
    // one by one at 0x8000xxxx and not at 0xC000xxxx. The write to 0x80100000 is missing because
    // it lies past kTextEnd.
    const std::vector<std::pair<u32, u32>> want = {
        {0x80004007, 1}, {0x80004008, 1}, {0x80004009, 1}, {0x8000400A, 1}, {0x8000400B, 1}};
    if (g_touched != want) fprintf(stderr, "reported %zu bytes\n", g_touched.size());
    if (g_watching != 1) fprintf(stderr, "watching not asked for\n");
    // The next pass finds everything in place: no store, no report.
    g_touched.clear();
    codesFrame();
    if (!g_touched.empty()) fprintf(stderr, "reported again\n");
  });
  EXPECT_EQ(log, "");
}

// Being enabled is not enough to start the watching: Broken is on from the file but cannot run, so
// the first pass must turn it off.
TEST(CodeEngine, WatchingFollowsTheCodesThatRun) {
  qvtest::TempDir dir("engine");
  std::string log = run([&] {
    start(dir.path(), "[Gecko]\n$Off\n04100000 00000001\n$Broken\n8A000000 00000000\n[Gecko_Enabled]\n$Broken\n");
    codesFrame();
    if (g_watching != 0) fprintf(stderr, "watching with nothing to run\n");
    // Index 0 is Off, the first code in the file. The change shows at the next pass.
    setCodeEnabled(0, true);
    codesFrame();
    if (g_watching != 1) fprintf(stderr, "not watching with a code on\n");
    expectBytes({{0x80100000, "00000001"}});
  });
  // Two passes ran, but the line about the enabled code appears once.
  EXPECT_EQ(log, "code 'Broken' is enabled but cannot run here: It uses Gecko code type 8A, which Quorvane does not "
                 "support.\n");
}

TEST(CodeEngine, BudgetsBoundEveryPass) {
  qvtest::TempDir dir("engine");
  // A loop that never ends: 100,000 lines a pass, two per turn.
  std::string log = run([&] {
    start(dir.path(),
          "[Gecko]\n$Loop\n86000000 00000001\n6600FFFE 00000000\n$Store\n84200000 80100000\n"
          "[Gecko_Enabled]\n$Loop\n$Store\n");
    // 6600FFFE jumps back two lines from the one after it, to the add. 100,000 lines at two a turn
    // are 50,000 adds, or 0xC350. Store still runs in the same pass, so a code that uses up its
    // lines does not hold back the next one.
    codesFrame();
    expectBytes({{0x80100000, "0000C350"}});  // 50,000
    // Register 0 is kept between passes and the line budget starts anew, so the count goes on to
    // 100,000.
    codesFrame();
    expectBytes({{0x80100000, "000186A0"}});  // 100,000
  });
  EXPECT_EQ(log, "");
  // Writes of near 4 GiB: cut to 1 MiB a pass, said once.
  log = run([&] {
    start(dir.path(),
          "[Gecko]\n$String\n06100000 FFFFFFF9\n11111111 11111111\n$After\n04200000 00000001\n"
          "[ActionReplay]\n$Fill\n00300000 FFFFFF22\n04300000 00000001\n"
          "[Gecko_Enabled]\n$String\n$After\n[ActionReplay_Enabled]\n$Fill\n");
    codesFrame();
    codesFrame();
    // The first byte must still be 00, not the 11 or 22 that a partly done write would leave.
    // After shows that the limit on one code does not stop the others.
    expectBytes({{0x80100000, "00"}, {0x80200000, "00000001"}, {0x80300000, "00"}});
  });
  EXPECT_EQ(log,
            "code 'String' writes more than 1 MiB in one frame: the rest of it is skipped in every frame\n"
            "code 'Fill' writes more than 1 MiB in one frame: the rest of it is skipped in every frame\n");
}

// The pool starts at kVectorsEnd, 0x80001800. Branch offsets count from the branch itself: the one
// back sits at 0x80001814, the block's sixth word, and 0x80001814 + 0x27F0 is 0x80004004, the word
// after the hooked one. The block's closing zero word is the place that this branch takes.
TEST(CodeEngine, HookBlocksGoToThePool) {
  qvtest::TempDir dir("engine");
  std::string log = run([&] {
    // A C2 hook of three lines at 0x80004000.
    start(dir.path(), gecko("C2004000 00000003\n38600001 38800002\n38A00003 38C00004\n60000000 00000000\n"));
    codesFrame();
    // 24 bytes at the pool's first slot, the last word the branch back to
    // 0x80004004 (+0x27F0), the target a branch to the slot (-0x2800).
    expectBytes({{0x80001800, "386000013880000238A0000338C0000460000000480027F0"},
                 {0x80004000, "4BFFD800"}});
  });
  EXPECT_EQ(log, "");
}

// After the first block 2 KiB are left, so the second block of 4 KiB does not fit. Nothing of it
// is copied: 0x80002800, where it would start, stays zero. Three passes try it and one line is
// logged.
TEST(CodeEngine, AFullPoolIsSaidOnce) {
  qvtest::TempDir dir("engine");
  std::string ini = "[Gecko]\n";
  for (const char* name : {"First", "Second"}) {
    ini += std::string("$") + name + "\nC2100000 00000200\n";  // 512 lines: 4 KiB
    for (int i = 0; i < 512; ++i) ini += "60000000 60000000\n";
  }
  ini += "[Gecko_Enabled]\n$First\n$Second\n";
  std::string log = run([&] {
    start(dir.path(), ini);
    for (int i = 0; i < 3; ++i) codesFrame();
    // The first block fills 4 KiB of the 6; the second finds no room.
    expectBytes({{0x80001800, "60000000"}, {0x80002800, "00000000"}});
  });
  EXPECT_EQ(log, "code 'Second': no room left for its PowerPC code (6 KiB for all codes' C0 / C2 blocks)\n");
}

// C0 blocks: r3 = 0x80100000, then the block's own lines.
std::string c0(const std::vector<u32>& words) {
  std::vector<u32> all = {lis(3, 0x8010)};
  all.insert(all.end(), words.begin(), words.end());
  if (all.size() % 2) all.push_back(kNop);
  char line[32];
  snprintf(line, sizeof line, "C0000000 %08zX\n", all.size() / 2);
  std::string text = line;
  for (size_t i = 0; i < all.size(); i += 2) {
    snprintf(line, sizeof line, "%08X %08X\n", all[i], all[i + 1]);
    text += line;
  }
  return gecko(text);
}

TEST(CodeEngine, RunBlocksRunInTheInterpreterOnALentContext) {
  qvtest::TempDir dir("engine");
  // stw r4 (0x55), 0(r3); r3 and r4 and lr changed, then blr.
  const std::string block = c0({li(4, 0x55), D(36, 4, 3, 0), mflr(5), kBlr});
  std::string log = run([&] {
    start(dir.path(), block);
    // The block runs on this same context, so its registers are given values first and compared
    // after the pass.
    Ctx& ctx = curCtx();
    ctx.gpr[1] = 0x81700008;
    ctx.gpr[3] = 3;
    ctx.gpr[4] = 4;
    ctx.lr = 0x80005000;
    // The boot pass copies the block and does not run it.
    codesBoot();
    // The words in the pool are lis and li, the block's first two. The zero at 0x80100000 proves
    // that the stw has not run yet.
    expectBytes({{0x80001800, "3C60801038800055"}, {0x80100000, "00000000"}});
    codesFrame();
    expectBytes({{0x80100000, "00000055"}});
    if (ctx.gpr[3] != 3 || ctx.gpr[4] != 4 || ctx.lr != 0x80005000 || ctx.gpr[1] != 0x81700008)
      fprintf(stderr, "the context was not given back\n");
  });
  EXPECT_EQ(log, "");
}

// Each block is cut off in the middle, so these cases also check that the context is restored when
// the block does not reach a blr of its own.
TEST(CodeEngine, ARunawayOrBrokenBlockStopsItsCode) {
  qvtest::TempDir dir("engine");
  struct Case {
    const char* what;
    std::vector<u32> words;
    const char* why;
  };
  // B(0) branches to itself, and B(0, true) does the same while setting lr. Both use up the
  // instruction budget within the first pass.
  const Case cases[] = {
      {"a loop that never ends", {B(0)},
       "Its PowerPC code ran past 1,000,000 instructions in one frame, so it was stopped for this run."},
      {"a word that is no instruction", {0x00000000},
       "Its PowerPC code holds an instruction the GameCube does not have, so it was stopped for this run."},
      {"a call that never returns", {B(0, true)},
       "Its PowerPC code ran past 1,000,000 instructions in one frame, so it was stopped for this run."},
  };
  for (const Case& c : cases) {
    std::string log = run([&] {
      start(dir.path(), c0(c.words));
      curCtx().gpr[1] = 0x81700000;
      // The first pass stops the code. The two after it must neither run it nor log again, since
      // the log is compared with a single line.
      for (int i = 0; i < 3; ++i) codesFrame();
      std::vector<Code> codes = codesSnapshot();
      // The reason is kept with the code as well as logged, so a snapshot taken later still gives
      // it.
      if (codes[0].runnable || codes[0].why != c.why) fprintf(stderr, "still runnable: %s\n", codes[0].why.c_str());
      if (curCtx().gpr[1] != 0x81700000) fprintf(stderr, "the context was not given back\n");
    });
    EXPECT_EQ(log, std::string("code 'T' is stopped: ") + c.why + "\n") << c.what;
  }
}

TEST(CodeEngine, ARetraceWhileTheListIsBusyAppliesNothing) {
  qvtest::TempDir dir("engine");
  std::string log = run([&] {
    start(dir.path(), gecko("04100000 00000001\n"));
    {
      // As the menu holds it while it rewrites the file (from another
      // thread here, since a mutex cannot be tried by its holder).
      std::lock_guard<std::mutex> busy(codesMutex());
      // codesFrame has to give up when the mutex is taken. If it waited, join would never return,
      // because `busy` is released at the end of this block, after the join.
      std::thread retrace([] { codesFrame(); });
      retrace.join();
      expectBytes({{0x80100000, "00000000"}});
    }
    // The lock is free again, so the pass that was missed is made up for by the next one.
    codesFrame();
    expectBytes({{0x80100000, "00000001"}});
  });
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace rt::mods
