// The call trace and the store watch, switched on through their
// environment switches; each case runs in a child so its log can be read.
#include "runtime/cpu/trace.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/base/log.h"
#include "runtime/base/sigsafe.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/os/threads.h"

namespace rt {

// Every symbol of the generated tables, so none comes from the stand-in.
const u32 g_funcCount = 3;
const FuncRange g_funcRange[3] = {};
const u64 g_dolHash = 0;
const FuncEntry g_funcTable[3] = {};
// Both names turn up in the expected logs, as in "80012340 (OSReport)". An address with no entry
// here, such as 8001ABCC, is expected bare. The entry with address 0 and a null name closes the
// list.
const SymName g_symNames[] = {{0x80003100, "__start"}, {0x80012340, "OSReport"}, {0, nullptr}};
const FuncEntry g_origTable[] = {{0, nullptr}};
const RelModule g_relModules[] = {{0, 0, nullptr, 0}};
u8 g_fnFlags[3];

// One guest thread whose backtrace is recognisable.
Ctx& curCtx() {
  // Built on the first call and shared from then on. Its curFn and lr give the "in 80003100
  // (__start) (lr 80003124)" of the store logs, and its r1 the "r1 80400000" of the backtrace
  // line.
  static Ctx ctx = [] {
    Ctx c{};
    c.curFn = 0x80003100;
    c.lr = 0x80003124;
    c.gpr[1] = 0x80400000;
    return c;
  }();
  return ctx;
}
// A fixed marker, so a test can compare whole log lines and see exactly which of them carry a
// backtrace.
std::string guestBacktrace() { return "<bt>"; }

namespace {

using qvtest::runChild;
using qvtest::setEnv;
using qvtest::stripStamps;

// Time moves only when a case assigns this, so the delay of the value watch is tested without
// waiting.
u64 g_now = 1;
u64 fakeNow() { return g_now; }

// Splits at newlines and keeps empty lines in the middle: "a\n\nb" gives "a", "" and "b". A final
// newline adds no empty entry, and a last line without one is still kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    // When no newline was left, nl is the text's size, so start ends up past it and the loop
    // stops.
    start = nl + 1;
  }
  return out;
}

class Trace : public ::testing::Test {
 protected:
  // The switches and the flags are process-wide, so each case starts by clearing what an earlier
  // case in the same process may have set.
  void SetUp() override {
    for (const char* name : {"J5_LOGFN", "J5_WATCH", "J5_WATCH_VALUE", "J5_WATCH_BT"}) setEnv(name, nullptr);
    g_trace = 0;
    std::fill(std::begin(g_fnFlags), std::end(g_fnFlags), 0);
    tbSetSource(fakeNow);
    g_now = 1;
  }
  void TearDown() override { tbSetSource(nullptr); }

  // The log lines of `body`, run in a child after debugInit.
  std::vector<std::string> logOf(const std::function<void()>& body) {
    // A case must set its switches before calling logOf, because debugInit runs first in the
    // child. The body can end the child with a nonzero _exit, and the check of the exit code below
    // then fails the case with the child's output as its message.
    auto r = runChild([&] {
      debugInit();
      body();
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    for (std::string& l : lines(stripStamps(r.err))) {
      // memInit's note when the sanitizer holds the fixed addresses.
      if (l.rfind("guest memory at ", 0) != 0) out.push_back(std::move(l));
    }
    return out;
  }
};

// Register n holds 80000000 + n, so a logged value tells which register it came from: r13 must
// print as 8000000D. The three floats likewise differ, to show up as f1=1.5, f2=0 and f3=-2.
Ctx callCtx(u32 lr) {
  Ctx c{};
  c.lr = lr;
  for (int i = 0; i < 32; ++i) c.gpr[i] = 0x80000000u + u32(i);
  c.ps0[1] = 1.5;
  c.ps0[2] = 0;
  c.ps0[3] = -2;
  return c;
}

// The first item is logged for calls from 80045678 alone, the second for any caller. Each failed
// check in the child has its own exit code, which tells them apart in the parent.
TEST_F(Trace, LogFnWithAndWithoutALinkRegisterFilter) {
  setEnv("J5_LOGFN", "80012340@80045678,8001ABCC");
  auto log = logOf([] {
    traceFlagsApply();
    if (g_trace != 1) _exit(10);
    // Every function gets the trace flag, not just the two asked for; the choice by address and
    // caller is left to traceEnter.
    for (u8 f : g_fnFlags) {
      if (!(f & kFnTrace)) _exit(11);
    }
    Ctx a = callCtx(0x80045678), b = callCtx(0x80045600), c = callCtx(0x80000004);
    traceEnter(a, 0x80012340);
    traceEnter(b, 0x80012340);  // other caller: not logged
    traceEnter(c, 0x8001ABCC);
    traceEnter(c, 0x80003100);  // not asked for
  });
  EXPECT_EQ(log, (std::vector<std::string>{
                     "80012340 (OSReport)(r3=80000003 r4=80000004 r5=80000005 r6=80000006 r7=80000007 f1=1.5 f2=0 "
                     "f3=-2) lr=80045678 r1=80000001 r2=80000002 r13=8000000D",
                     "8001ABCC(r3=80000003 r4=80000004 r5=80000005 r6=80000006 r7=80000007 f1=1.5 f2=0 f3=-2) "
                     "lr=80000004 r1=80000001 r2=80000002 r13=8000000D",
                 }));
}

TEST_F(Trace, LogFnParsing) {
  // The table shows that items are separated by commas or blanks and may start with 0x. An
  // unreadable item costs a warning but leaves the good ones in force: "80000010,8000zz20" still
  // logs 80000010 from both callers. With no good item at all the trace stays off.
  struct Case {
    const char* value;
    std::vector<std::pair<u32, u32>> logged;  // of the probes below
    bool traceOn;
    bool warns;
  };
  // Probes: 80000010 from lr 0, 80000010 from lr 80000030, 80000020 from lr 0.
  const Case cases[] = {
      {"80000010", {{0x80000010, 0}, {0x80000010, 0x80000030}}, true, false},
      {"  0x80000010 , 80000020@0x80000030  ", {{0x80000010, 0}, {0x80000010, 0x80000030}}, true, false},
      {"80000010@80000030 80000020", {{0x80000010, 0x80000030}, {0x80000020, 0}}, true, false},
      {"80000010,8000zz20", {{0x80000010, 0}, {0x80000010, 0x80000030}}, true, true},
      {"80000010@", {}, false, true},
      {"@80000010", {}, false, true},
      {"180000010", {}, false, true},  // more than 32 bits
      {"0", {}, false, false},         // the switch is off
      {"", {}, false, false},
  };
  for (const Case& c : cases) {
    setEnv("J5_LOGFN", c.value);
    auto r = runChild([] {
      debugInit();
      Ctx a = callCtx(0), b = callCtx(0x80000030);
      traceEnter(a, 0x80000010);
      traceEnter(b, 0x80000010);
      traceEnter(a, 0x80000020);
      // Carries g_trace out of the child as 7 or 8. Neither is 0, so a child that ended in the
      // ordinary way would not pass for either answer.
      _exit(g_trace == 1 ? 7 : 8);
    });
    EXPECT_EQ(r.exitCode, c.traceOn ? 7 : 8) << c.value;
    std::vector<std::pair<u32, u32>> logged;
    bool warned = false;
    for (const std::string& l : lines(stripStamps(r.err))) {
      if (l.rfind("J5_LOGFN: cannot read", 0) == 0) {
        warned = true;
        continue;
      }
      // strtoul stops at the first character that is not a hexadecimal digit, here the "(" after
      // the function's address.
      u32 fn = u32(strtoul(l.c_str(), nullptr, 16));
      // The marker is five characters long, so at + 5 is the first digit of the caller. A line
      // without the marker yields FFFFFFFF, which no case expects, and so fails the comparison.
      size_t at = l.find(") lr=");
      logged.push_back({fn, at == std::string::npos ? 0xFFFFFFFF : u32(strtoul(l.c_str() + at + 5, nullptr, 16))});
    }
    EXPECT_EQ(logged, c.logged) << c.value << "\n" << r.err;
    EXPECT_EQ(warned, c.warns) << c.value;
  }
}

// Zero entries are never printed, so 64 of them empty the ring for a test
// that shares its process with others.
void clearRing() {
  Ctx ctx{};
  for (int i = 0; i < 64; ++i) traceEnter(ctx, 0);
}

TEST_F(Trace, RingKeepsTheLast64AndPrintsOldestFirst) {
  clearRing();
  Ctx ctx{};
  // 70 entries in a ring of 64 push out the first six. Entry k is 80100000 + 4k, so the oldest one
  // left, entry 7, is 8010001C; entry 70 has a name, to cover the printing of both kinds.
  for (u32 k = 1; k <= 70; ++k) traceEnter(ctx, k == 70 ? 0x80003100 : 0x80100000 + 4 * k);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  // The last 40 of 70 entries are 31 to 70, and 80100000 + 4 * 31 is 8010007C. The ring is written
  // to the descriptor, not through the FILE, so the file is rewound before stdio reads it.
  writeTraceRing(fileno(f), 40);
  rewind(f);
  std::vector<std::string> got;
  char buf[128];
  while (fgets(buf, sizeof buf, f)) got.push_back(buf);
  fclose(f);
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got[0], "  8010007C \n") << "entry 31";
  EXPECT_EQ(got[38], "  80100114 \n");
  EXPECT_EQ(got[39], "  80003100 __start\n") << "entry 70";

  EXPECT_EQ(traceRing(3), "80100110 > 80100114 > 80003100 (__start)");
  EXPECT_EQ(traceRing(64).substr(0, 8), "8010001C") << "entry 7 is the oldest kept";
  // A count beyond the ring's size gives the whole ring and no more.
  EXPECT_EQ(traceRing(1000), traceRing(64));
}

TEST_F(Trace, ShortRingSkipsEmptyEntries) {
  clearRing();
  Ctx ctx{};
  EXPECT_EQ(traceRing(12), "");
  traceEnter(ctx, 0x80003100);
  traceEnter(ctx, 0);  // never a real entry, but skipped when printed
  EXPECT_EQ(traceRing(12), "80003100 (__start)");
}

TEST_F(Trace, FatalReportEndsWithTheRing) {
  auto r = runChild([] {
    clearRing();
    // Set by hand, since debugInit does not run in this child.
    g_trace = 1;
    // What the threads register for crash reports, in their place here.
    g_safeGuestBacktrace = [](int fd) { writeAll(fd, "<bt>", 4); };
    Ctx ctx{};
    traceEnter(ctx, 0x80012340);
    traceEnter(ctx, 0x80003100);
    fatal("stop");
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(stripStamps(r.err),
            "\nFATAL: stop\n<bt>recent guest functions (oldest first):\n  80012340 OSReport\n  80003100 __start\n");
}

// A store is logged when its bytes overlap the watched range, which is 4 bytes long unless a
// length is given. Four bytes at 80000FFE reach 80001001 and hit; four at 80000FFC end just before
// 80001000 and miss. The length is hexadecimal, so "10" covers 80001000 to 8000100F.
TEST_F(Trace, AddressWatch) {
  struct Case {
    const char* value;
    u32 ea, size;
    bool logged;
  };
  const Case cases[] = {
      {"80001000", 0x80001003, 1, true},       {"80001000", 0x80000FFE, 4, true},
      {"80001000", 0x80000FFC, 4, false},      {"80001000", 0x80001004, 1, false},
      {"80001000,10", 0x8000100E, 2, true},    {"80001000,10", 0x80001010, 4, false},
      {"0x80001000,0x4", 0x80001000, 4, true}, {"junk", 0x00000000, 4, false},
      {"80001000,zz", 0x80001000, 4, false},
  };
  for (const Case& c : cases) {
    setEnv("J5_WATCH", c.value);
    auto log = logOf([&c] {
      // The test of g_watch comes first because a value that cannot be read leaves no watch, and
      // watchStore is then not called at all.
      if (g_watch) watchStore(c.ea, 0xAB, c.size);
    });
    bool logged = false;
    // Looks for lines that begin with "store", so the warning about an unreadable value does not
    // count as a logged store.
    for (const std::string& l : log) logged |= l.rfind("store", 0) == 0;
    EXPECT_EQ(logged, c.logged) << c.value << " " << std::hex << c.ea;
  }
  setEnv("J5_WATCH", "80001000");
  EXPECT_EQ(logOf([] { watchStore(0x80001003, 0xAB, 1); }),
            (std::vector<std::string>{"store8 80001003 = 000000AB in 80003100 (__start) (lr 80003124)"}));
  setEnv("J5_WATCH", "nope");
  EXPECT_EQ(logOf([] {
              if (g_watch) _exit(9);
            }),
            (std::vector<std::string>{"J5_WATCH: cannot read \"nope\" (address[,length] in hexadecimal); no watch"}));
}

// The limit of 2 applies to the backtraces, not to the stores: the third store is still logged,
// without the r1 line. The loop index is the stored value, which shows that the lines come in
// order.
TEST_F(Trace, AddressWatchBacktraces) {
  setEnv("J5_WATCH", "80001000");
  setEnv("J5_WATCH_BT", "2");
  auto log = logOf([] {
    for (int i = 0; i < 3; ++i) watchStore(0x80001000, u32(i), 4);
  });
  EXPECT_EQ(log, (std::vector<std::string>{
                     "store32 80001000 = 00000000 in 80003100 (__start) (lr 80003124)",
                     "  r1 80400000 <bt>",
                     "store32 80001000 = 00000001 in 80003100 (__start) (lr 80003124)",
                     "  r1 80400000 <bt>",
                     "store32 80001000 = 00000002 in 80003100 (__start) (lr 80003124)",
                 }));
}

TEST_F(Trace, ValueWatchMatchesAndCaps) {
  setEnv("J5_WATCH_VALUE", "3F800000");
  auto log = logOf([] {
    watchStore(0x80001000, 0x3F800001, 4);  // other value
    watchStore(0x80001000, 0x3F800000, 2);  // not a word store
    watchStore(0xCC000000, 0x3F800000, 4);  // hardware registers
    // CBFFFFFC is the last word below the hardware registers at CC000000, so it must still be
    // logged. 250 stores are enough to pass the limit of 200.
    for (int i = 0; i < 250; ++i) watchStore(0xCBFFFFFC, 0x3F800000, 4);
  });
  ASSERT_EQ(log.size(), 200u) << "at most 200 value logs";
  EXPECT_EQ(log[0], "value store CBFFFFFC = 3F800000 in 80003100 (__start) (lr 80003124) <bt>");
  EXPECT_EQ(log[19], log[0]) << "the first 20 carry a backtrace";
  EXPECT_EQ(log[20], "value store CBFFFFFC = 3F800000 in 80003100 (__start) (lr 80003124)");
}

// The four fields are the lowest value, the end of the values, a delay in seconds and the lowest
// address. The delay counts from the first match: the clock starts at 1000, and logging begins
// kTbHz / 2 ticks later, with that very tick included. Of the five stores only the last meets all
// four conditions.
TEST_F(Trace, ValueWatchRangeDelayAndMinimumAddress) {
  setEnv("J5_WATCH_VALUE", "3F800000,3F800010,0.5,80001000");
  auto log = logOf([] {
    g_now = 1000;
    watchStore(0x80001000, 0x3F80000F, 4);  // first match: starts the clock, too early to log
    watchStore(0x80000FFC, 0x3F800001, 4);  // below the minimum address
    g_now = 1000 + kTbHz / 2;
    watchStore(0x80000FFC, 0x3F800001, 4);
    watchStore(0x80001000, 0x3F800010, 4);  // hi is exclusive
    watchStore(0x80001004, 0x3F800000, 4);
  });
  EXPECT_EQ(log,
            (std::vector<std::string>{"value store 80001004 = 3F800000 in 80003100 (__start) (lr 80003124) <bt>"}));
}

TEST_F(Trace, WatchSetZeroDisarmsEverything) {
  setEnv("J5_WATCH_VALUE", "3F800000");
  auto log = logOf([] {
    if (!g_watch) _exit(9);
    // Eight bytes from 80002000 take in the store at 80002004. A length of 0 then clears g_watch
    // altogether, although the value watch was also on from the start.
    watchSet(0x80002000, 8);
    if (!g_watch) _exit(10);
    watchStore(0x80002004, 1, 4);
    watchSet(0x80002000, 0);
    if (g_watch) _exit(11);
  });
  EXPECT_EQ(log, (std::vector<std::string>{"store32 80002004 = 00000001 in 80003100 (__start) (lr 80003124)"}));
}

// Writes the guest's memory directly, without calling watchStore, as a device would. The guest is
// big-endian, so the bytes are swapped first: 12345678 lies in memory as 12 34 56 78.
void putBig(u32 addr, u32 v) {
  u8* p = physPtr(addr, 4);
  u32 be = __builtin_bswap32(v);
  memcpy(p, &be, 4);
}

TEST_F(Trace, HostWrites) {
  setEnv("J5_WATCH_VALUE", "12345678");
  setEnv("J5_WATCH", "80002008");
  auto log = logOf([] {
    if (!memInit()) _exit(9);
    putBig(0x80002004, 0x12345678);
    putBig(0x80002008, 0xCAFEF00D);
    // C0002000 and the watched 80002008 meet because the two are compared by physical address,
    // which is also what the log prints. The 16 bytes hold the wanted value at 2004 and the
    // watched word at 2008, so one write gives two lines.
    watchHost(0xC0002000, 16, "DVD read");  // overlaps the watched word too
    watchHost(0x80003000, 16, "ARAM DMA");  // neither
  });
  EXPECT_EQ(log, (std::vector<std::string>{
                     "DVD read wrote 12345678 at 00002004 (in 80003100 (__start))",
                     "DVD read writes 00002000+10; watched word now CAFEF00D (in 80003100 (__start))",
                 }));
}

TEST_F(Trace, HostWriteValueLogsAreCapped) {
  setEnv("J5_WATCH_VALUE", "12345678,12345679,0,80010000");
  auto log = logOf([] {
    if (!memInit()) _exit(9);
    // 16 words below the minimum address, 48 at or above it.
    for (u32 i = 0; i < 64; ++i) putBig(0x8000FFC0 + 4 * i, 0x12345678);
    // 256 bytes are 64 words, of which 48 qualify. The first call logs all 48 and the second just
    // two more before the limit of 50, which therefore runs across calls.
    watchHost(0x8000FFC0, 256, "DSP PB write-back");
    watchHost(0x8000FFC0, 256, "DSP PB write-back");
  });
  ASSERT_EQ(log.size(), 50u) << "at most 50 host-write logs in the process's life";
  EXPECT_EQ(log[0], "DSP PB write-back wrote 12345678 at 00010000 (in 80003100 (__start))") << "minimum address";
}

TEST_F(Trace, HostWritesAreIgnoredWithoutAWatch) {
  auto log = logOf([] {
    if (!memInit()) _exit(9);
    putBig(0x80002000, 0);
    watchHost(0x80002000, 4, "DVD read");
  });
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace rt
