// The paged window against a page table the test builds in main memory, with
// host stand-ins for the guest's DSI handler and pager.
#include "runtime/cpu/vm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/os/safepoint.h"
#include "runtime/os/threads.h"

namespace {

using rt::u32;
using rt::u8;

std::map<std::string, u32> g_syms;

// Copies dar and dsisr at the moment of delivery, because the context is reused by later faults.
struct Delivery {
  u32 exc, pc, handler, arg, dar, dsisr;
};
std::vector<Delivery> g_deliveries;
// What the stand-in for the guest's handler does on each DSI.
std::function<void(rt::Ctx&)> g_onDsi;
// The stand-in for the guest's pager.
std::function<void(rt::Ctx&, u32)> g_pager;

}  // namespace

namespace rt {

// An unknown name gives 0, so a test takes a symbol away by erasing it from the map.
u32 gameSym(const char* name) {
  auto it = g_syms.find(name);
  return it == g_syms.end() ? 0 : it->second;
}

// Records and prints before g_onDsi runs, since that may change the context. The printed line is
// for cases in a child, whose g_deliveries the parent cannot see. With g_onDsi empty nothing gets
// mapped, and the access faults again.
void deliverExceptionTo(Ctx& ctx, u32 exc, u32 pc, u32 handler, u32 arg) {
  g_deliveries.push_back({exc, pc, handler, arg, ctx.dar, ctx.dsisr});
  fprintf(stderr, "dsi %u pc %08X handler %08X dar %08X dsisr %08X\n", exc, pc, handler, ctx.dar, ctx.dsisr);
  if (g_onDsi) g_onDsi(ctx);
}

// Handler 0 in a record marks this path, the OS exception table, as against a direct call of the
// SDK's handler.
void deliverException(Ctx& ctx, u32 exc, u32 pc) { deliverExceptionTo(ctx, exc, pc, 0, 0); }

void dispatch(Ctx& ctx, u32 ea) {
  if (g_pager) g_pager(ctx, ea);
}

}  // namespace rt

namespace rt {
namespace {

using qvtest::runChild;
using qvtest::stripStamps;

constexpr u32 kHtab = 0x00100000;  // 64 KiB page table, HTABMASK 0
// SetUp loads this one VSID into all 16 segment registers, so within a test the hash depends on
// the page number alone.
constexpr u32 kVsid = 0x000ABC;
constexpr u32 kHandler = 0x80049100;
constexpr u32 kVector = 0x80049000;

u32 be(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
void putBe(u8* p, u32 v) {
  p[0] = u8(v >> 24);
  p[1] = u8(v >> 16);
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}

// Writes a PTE for `ea` into its primary group (or the secondary one) and
// returns the entry's physical address.
u32 mapPage(u32 ea, u32 frame, u32 pp, bool secondary = false, u32 rc = 0) {
  // For 7F000000 the page index is F000, and F000 ^ 0ABC is FABC. Its low ten bits, 2BC, times 64
  // bytes give the group at 0010AF00.
  u32 hash = (kVsid & 0x7FFFF) ^ ((ea >> 12) & 0xFFFF);
  // The secondary group uses the complement: 2BC becomes 143, which puts the group at 001050C0.
  if (secondary) hash = ~hash;
  u32 group = kHtab | ((hash & 0x3FF) << 6);
  for (u32 i = 0; i < 8; ++i) {
    u8* e = physPtr(group + 8 * i, 8);
    // The top bit marks an entry in use, so the first free one of the eight is taken. Mapping the
    // same page twice adds a second entry and does not replace the first.
    if (be(e) & 0x80000000) continue;
    // Valid bit, VSID, the bit that marks a secondary entry, and the top six bits of the page
    // index. The lookup needs these to tell apart pages that share a group.
    putBe(e, 0x80000000 | (kVsid << 7) | (u32(secondary) << 6) | ((ea >> 22) & 0x3F));
    // rc holds the referenced bit, 100, and the changed bit, 80; pp is the two protection bits at
    // the bottom.
    putBe(e + 4, (frame & 0xFFFFF000) | rc | pp);
    return group + 8 * i;
  }
  ADD_FAILURE() << "group full";
  return 0;
}

u32 word1(u32 pte) { return be(physPtr(pte + 4, 4)); }
u32 idx(u32 ea) { return (ea - kVmBase) >> 12; }

class Vm : public ::testing::Test {
 protected:
  // Guest memory is set up once for the suite, so what a test writes to a frame is still there for
  // the next one. SetUp clears the page table but not the frames.
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    memset(physPtr(kHtab, 0x10000), 0, 0x10000);
    Ctx& ctx = curCtx();
    ctx = Ctx{};
    // Besides loading the segment, mtsr drops the cached translations, so no page looked up by an
    // earlier test stays reachable. It follows the reset of the context.
    for (u32 n = 0; n < 16; ++n) mtsr(ctx, n, kVsid);
    vmSetSdr1(kHtab);
    g_syms = {{"VMDsiHandler", kHandler}, {"VMDsiVector", kVector}};
    // The SDK's vector at 0x300: a relative branch to VMDsiVector.
    wr32(0x80000300, 0x48000000 | ((kVector - 0x80000300) & 0x03FFFFFC));
    g_deliveries.clear();
    g_onDsi = nullptr;
    g_pager = nullptr;
  }
};

TEST_F(Vm, FirstReadSetsReferencedAndTheFirstStoreSetsChanged) {
  u32 pte = mapPage(0x7F000000, 0x00200000, 2);
  putBe(physPtr(0x00200010, 4), 0x11223344);
  EXPECT_EQ(rd32(0x7F000010), 0x11223344u);
  EXPECT_EQ(word1(pte) & 0x180, 0x100u);
  EXPECT_EQ(g_vmRead[idx(0x7F000000)], physPtr(0x00200000, 1));
  // The write table stays empty after a read, so that the first store still takes the slow path,
  // where the changed bit gets set.
  EXPECT_EQ(g_vmWrite[idx(0x7F000000)], nullptr);

  wr32(0x7F000020, 0xA1B2C3D4);
  EXPECT_EQ(word1(pte) & 0x180, 0x180u);
  // The mask leaves out R and C and shows that the frame and the protection bits were not
  // disturbed.
  EXPECT_EQ(word1(pte) & 0xFFFFF003, 0x00200002u);
  EXPECT_EQ(g_vmWrite[idx(0x7F000000)], physPtr(0x00200000, 1));
  EXPECT_EQ(be(physPtr(0x00200020, 4)), 0xA1B2C3D4u);
  EXPECT_TRUE(g_deliveries.empty());

  // A read of a page already changed fills both tables at once.
  u32 pte2 = mapPage(0x7F001000, 0x00201000, 2, true, 0x180);
  rd32(0x7F001000);
  EXPECT_NE(g_vmWrite[idx(0x7F001000)], nullptr);
  EXPECT_EQ(word1(pte2) & 0x180, 0x180u);
}

TEST_F(Vm, StoresToProtectedPagesReachTheHandlerAndStopAfterEight) {
  struct Case {
    u32 sr;  // segment register for 0x7xxxxxxx
    u32 pp;
  };
  // A store is refused for PP 3 under either key, and with Ks (40000000) set also for PP 0 and 1.
  const Case cases[] = {{kVsid, 3}, {kVsid | 0x40000000, 0}, {kVsid | 0x40000000, 1}, {kVsid | 0x40000000, 3}};
  for (const Case& c : cases) {
    // SetUp runs again for each case to empty the page table. It resets every segment, so the
    // case's own mtsr has to follow it.
    SetUp();
    mtsr(curCtx(), 7, c.sr);
    mapPage(0x7F002000, 0x00202000, c.pp);
    EXPECT_EQ(rd8(0x7F002004), 0u);  // reads are never refused
    const u64 before = vmFaults();  // the count runs on over the process's earlier cases
    auto r = runChild([] {
      setenv("J5_VM_LOG", "1", 1);
      vmSetSdr1(kHtab);
      // No g_onDsi is set, so the page stays read-only and each retry faults again, until the
      // eighth delivery is followed by the fatal stop.
      vmMissAt(0x7F002008, true, 0x7F008420);
    });
    EXPECT_EQ(r.exitCode, 1);
    std::string err = stripStamps(r.err);
    std::string expect;
    expect += "SDR1 = 00100000\n";
    for (int i = 1; i <= 8; ++i) {
      // 0A000000 is the protection bit 08000000 plus the store bit 02000000.
      expect += "DSI write 7F002008 (dsisr 0A000000), fault #" + std::to_string(before + u64(i)) + "\n";
      // A protection fault goes to the OS table, not the SDK's handler.
      expect += "dsi 2 pc 7F008420 handler 00000000 dar 7F002008 dsisr 0A000000\n";
    }
    expect += "\nFATAL: the page fault handler did not map 7F002008 (write)\n";
    // Compares just the beginning, because the fatal report may print more after this text.
    EXPECT_EQ(err.rfind(expect, 0), 0u) << err;
  }
  // Ks clear, PP 0-2: writable.
  SetUp();
  mapPage(0x7F003000, 0x00203000, 1);
  wr8(0x7F003000, 7);
  EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(Vm, TheHandlerInsertsTheEntryAndTheAccessCompletes) {
  putBe(physPtr(0x00204ABC, 4), 0xFEEDFACE);
  g_onDsi = [](Ctx& ctx) { mapPage(ctx.dar, 0x00204000, 2); };
  // The result is the host address of the page's first byte, so the offset ABC is added by hand.
  u8* page = vmMissAt(0x7F004ABC, false, 0x7F008000);
  EXPECT_EQ(be(page + 0xABC), 0xFEEDFACEu);
  ASSERT_EQ(g_deliveries.size(), 1u);
  const Delivery& d = g_deliveries[0];
  EXPECT_EQ(d.exc, 2u);
  EXPECT_EQ(d.pc, 0x7F008000u);
  EXPECT_EQ(d.handler, kHandler);
  EXPECT_EQ(d.arg, 0x7F004ABCu);
  EXPECT_EQ(d.dar, 0x7F004ABCu);
  // 40000000 means that no entry was found; a write miss, further down, adds 02000000.
  EXPECT_EQ(d.dsisr, 0x40000000u);

  // Translated code and the interpreter pass their instruction's address.
  g_deliveries.clear();
  // Both pages of the straddling store get the same frame. AB goes to 00206FFF and CD, the first
  // byte of page 7F007000, to 00206000.
  g_onDsi = [](Ctx& ctx) { mapPage(ctx.dar, 0x00206000, 2); };
  storeAt<2>(0x7F006FFF, 0xABCD, 0x7F008100);
  EXPECT_EQ(loadAt<1>(0x7F006FFF, 0x7F008104), 0xABu);
  EXPECT_EQ(loadAt<2>(0x7F006FFF, 0x7F008108), 0xABCDu);
  // Two faults for the store, one per page, and none for the loads that follow. The second names
  // the page's first byte, 7F007000, but keeps the pc of the store.
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].dar, 0x7F006FFFu);
  EXPECT_EQ(g_deliveries[0].pc, 0x7F008100u);
  EXPECT_EQ(g_deliveries[1].dar, 0x7F007000u);
  EXPECT_EQ(g_deliveries[1].pc, 0x7F008100u);

  g_deliveries.clear();
  const u64 faults = vmFaults();
  // A write miss, with no pc known: SRR0 is the traced function (curFn).
  g_deliveries.clear();
  curCtx().curFn = 0x7F00A000;
  g_onDsi = [](Ctx& ctx) { mapPage(ctx.dar, 0x00205000, 2); };
  wr32(0x7F005000, 0x01020304);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].pc, 0x7F00A000u);
  EXPECT_EQ(g_deliveries[0].dsisr, 0x42000000u);
  EXPECT_EQ(be(physPtr(0x00205000, 4)), 0x01020304u);
  EXPECT_EQ(vmFaults(), faults + 1);
}

// A page mapped for reading is readable at its own window address (what
// translated loads read without a fault) until the entry goes again.
TEST_F(Vm, AMappedPageIsReadableInTheWindowUntilItsEntryGoes) {
  // In this style the death test starts the program afresh and runs the test again from its
  // beginning, so the steps before each EXPECT_EXIT are repeated in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  putBe(physPtr(0x00207ABC, 4), 0x0BADF00D);
  mapPage(0x7F007000, 0x00207000, 2);
  // The load through the tables is what makes the page readable in the window; mapPage alone only
  // writes the entry.
  EXPECT_EQ(loadAt<4>(0x7F007ABC, 0x80001000), 0x0BADF00Du);
  EXPECT_EQ(be(g_base + 0x7F007ABC), 0x0BADF00Du);
  putBe(physPtr(0x00207ABC, 4), 0x12345678);  // main memory is the page
  EXPECT_EQ(be(g_base + 0x7F007ABC), 0x12345678u);
  tlbie(curCtx(), 0x7F007000);
  // The volatile access keeps the compiler from dropping a read whose result is unused. With the
  // page withdrawn the read faults on the host, which ends the process with the message.
  EXPECT_EXIT(*static_cast<volatile u8*>(g_base + 0x7F007ABC), ::testing::ExitedWithCode(1),
              "guest read of unmapped address 7F007ABC");
  // tlbie drops the cached translation but not the entry in the page table, so this load finds the
  // page again without a DSI and opens the window once more.
  EXPECT_EQ(loadAt<4>(0x7F007ABC, 0x80001000), 0x12345678u);
  // Writes segment 0, not the window's segment 7, and with the value it already has. The page is
  // withdrawn all the same.
  mtsr(curCtx(), 0, kVsid);
  EXPECT_EXIT(*static_cast<volatile u8*>(g_base + 0x7F007ABC), ::testing::ExitedWithCode(1),
              "guest read of unmapped address 7F007ABC");
  EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(Vm, WithoutTheSdkVectorTheDsiGoesToTheExceptionTable) {
  g_onDsi = [](Ctx& ctx) { mapPage(ctx.dar, 0x00206000, 2); };
  wr32(0x80000300, 0x4C000064);  // not a branch
  vmMissAt(0x7F006000, false, 0x7F008004);
  g_syms.erase("VMDsiHandler");
  vmMissAt(0x7F007000, false, 0x7F008008);
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].handler, 0u);
  EXPECT_EQ(g_deliveries[1].handler, 0u);
  EXPECT_EQ(g_deliveries[1].pc, 0x7F008008u);
}

TEST_F(Vm, ADirectStoreSegmentAlwaysMisses) {
  mapPage(0x7F008000, 0x00208000, 2);
  // The top bit makes segment 7 a direct-store segment, so the lookup fails although the page has
  // a valid entry. The handler cures it by restoring the segment, not by mapping anything.
  mtsr(curCtx(), 7, 0x80000000 | kVsid);
  EXPECT_EQ(mfsr(curCtx(), 7), 0x80000000 | kVsid);
  g_onDsi = [](Ctx& ctx) { mtsr(ctx, 7, kVsid); };
  rd32(0x7F008000);
  EXPECT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(vmPeek(0x7F008000, false), physPtr(0x00208000, 1));
}

TEST_F(Vm, TlbieClearsOneCongruenceClassAndMtsrEverything) {
  static u8 dummy;
  // Fills both tables with a pointer that is never followed, so any entry found null afterwards
  // was cleared by the call under test.
  for (u32 i = 0; i < kVmPages; ++i) g_vmRead[i] = g_vmWrite[i] = &dummy;
  tlbie(curCtx(), 0x7F012000);
  std::vector<u32> cleared;
  for (u32 i = 0; i < kVmPages; ++i) {
    EXPECT_EQ(g_vmRead[i] == nullptr, g_vmWrite[i] == nullptr) << i;
    if (!g_vmRead[i]) cleared.push_back(i);
  }
  ASSERT_EQ(cleared.size(), 128u);
  // tlbie selects by the low six bits of the page number. 7F012 ends in 12, so entries 12, 52, 92
  // and so on go, one in every 64.
  for (u32 k = 0; k < 128; ++k) EXPECT_EQ(cleared[k], 0x12 + 64 * k);
  // The segment does not matter, only the page number's low bits.
  tlbie(curCtx(), 0x00053000);
  // Page number 00053 has 13 in its low six bits. 1FD3 is the last entry of that class, 13 + 64 *
  // 127.
  EXPECT_EQ(g_vmRead[0x13], nullptr);
  EXPECT_EQ(g_vmRead[0x1FD3], nullptr);
  EXPECT_EQ(g_vmRead[0x14], &dummy);
  mtsr(curCtx(), 3, kVsid);
  for (u32 i = 0; i < kVmPages; ++i) ASSERT_EQ(g_vmRead[i], nullptr);
}

TEST_F(Vm, AccessesThatStraddleAPageResolveEachPage) {
  mapPage(0x7F009000, 0x00209000, 2);
  mapPage(0x7F00A000, 0x00300000, 2);  // not the next frame
  u8* a = physPtr(0x00209FFE, 2);
  u8* b = physPtr(0x00300000, 2);
  a[0] = 0x11, a[1] = 0x22, b[0] = 0x33, b[1] = 0x44;
  EXPECT_EQ(rd32(0x7F009FFE), 0x11223344u);
  // 22 is the last byte of the first page and 33 the first of the second. A read that ran straight
  // on in host memory would take its second byte from 0020A000 instead.
  EXPECT_EQ(rd16(0x7F009FFF), 0x2233u);
  // Three bytes, A0 B0 C0, end the first page and D0 starts the second; b[1] must keep its 44.
  wr32(0x7F009FFD, 0xA0B0C0D0);
  EXPECT_EQ(physPtr(0x00209FFD, 1)[0], 0xA0);
  EXPECT_EQ(a[0], 0xB0);
  EXPECT_EQ(a[1], 0xC0);
  EXPECT_EQ(b[0], 0xD0);
  EXPECT_EQ(b[1], 0x44);
  // A length of 0 reads nothing and gives 0.
  EXPECT_EQ(rdSplit(0x7F009FFE, 0), 0u);
  EXPECT_TRUE(g_deliveries.empty());

  // The second page missing: the DSI names its first byte and the pc.
  physPtr(0x00300FFF, 1)[0] = 0x55;
  physPtr(0x00301000, 1)[0] = 0x66;
  g_onDsi = [](Ctx& ctx) { mapPage(ctx.dar, 0x00301000, 2); };
  EXPECT_EQ(rdSplitAt(0x7F00AFFF, 2, 0x7F00800C), 0x5566u);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].dar, 0x7F00B000u);
  EXPECT_EQ(g_deliveries[0].pc, 0x7F00800Cu);
}

TEST_F(Vm, PeekNeverFaults) {
  u32 pte = mapPage(0x7F00C000, 0x0020C000, 2);
  EXPECT_EQ(vmPeek(0x80001000, false), nullptr);
  EXPECT_EQ(vmPeek(0x7F00D000, true), nullptr);  // unmapped
  EXPECT_EQ(vmPeek(0x7F00C123, false), physPtr(0x0020C123, 1));
  // Peeking for a read leaves R and C alone, while peeking for a write, just below, sets both.
  // Neither fills the lookup tables, so the next ordinary access still takes the slow path.
  EXPECT_EQ(word1(pte) & 0x180, 0u);
  EXPECT_EQ(vmPeek(0x7F00C123, true), physPtr(0x0020C123, 1));
  EXPECT_EQ(word1(pte) & 0x180, 0x180u);
  EXPECT_EQ(g_vmRead[idx(0x7F00C000)], nullptr);
  EXPECT_EQ(g_vmWrite[idx(0x7F00C000)], nullptr);
  // Protection is not checked.
  mapPage(0x7F00E000, 0x0020E000, 3);
  // PP 3 would refuse an ordinary store to this page.
  EXPECT_EQ(vmPeek(0x7F00E000, true), physPtr(0x0020E000, 1));
  // A frame or a page table outside main memory gives null, not a stop.
  mapPage(0x7F00F000, 0x03000000, 2);
  EXPECT_EQ(vmPeek(0x7F00F000, false), nullptr);
  vmSetSdr1(0x03000000);
  EXPECT_EQ(vmPeek(0x7F00C000, false), nullptr);
  vmSetSdr1(0);
  EXPECT_EQ(vmPeek(0x7F00C000, false), nullptr);
  EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(Vm, PageTableOrFrameOutsideMainMemoryStops) {
  mapPage(0x7F010000, 0x03000000, 2);
  auto r = runChild([] { rd8(0x7F010000); });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(stripStamps(r.err).rfind("\nFATAL: VM page 7F010000 maps to frame 03000000 outside MEM1\n", 0), 0u)
      << r.err;
  r = runChild([] {
    vmSetSdr1(0x03000000);
    rd8(0x7F010000);
  });
  EXPECT_EQ(r.exitCode, 1);
  // Page index F010 ^ 0ABC is FAAC, whose low ten bits are 2AC; times 64 that is AB00, the first
  // group read, counted from the table's base at 03000000.
  EXPECT_NE(stripStamps(r.err).find("\nFATAL: page table read outside MEM1 at 0300AB00\n"), std::string::npos) << r.err;
}

TEST_F(Vm, SegmentsAndSdr1SurviveAStateAndLoadingClearsTheTables) {
  mtsr(curCtx(), 5, 0x60000123);
  state::Writer w;
  vmSaveState(w);
  // 16 segment registers and SDR1, four bytes each, stored low byte first. Register 5 starts at
  // byte 20, so 60000123 gives 23 there and 60 at byte 23; SDR1 starts at byte 64.
  ASSERT_EQ(w.data.size(), 68u);
  EXPECT_EQ(w.data[20], 0x23);
  EXPECT_EQ(w.data[23], 0x60);
  EXPECT_EQ(w.data[64], 0x00);
  EXPECT_EQ(w.data[66], 0x10);

  mapPage(0x7F011000, 0x00211000, 2);
  rd8(0x7F011000);
  mtsr(curCtx(), 5, 0);
  // The mtsr above emptied the tables, so the page is read again. Otherwise the check that loading
  // a state clears them would prove nothing.
  rd8(0x7F011000);
  ASSERT_NE(g_vmRead[idx(0x7F011000)], nullptr);
  state::Reader r(w.data);
  vmLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(mfsr(curCtx(), 5), 0x60000123u);
  EXPECT_EQ(g_vmRead[idx(0x7F011000)], nullptr);
  EXPECT_NE(vmPeek(0x7F011000, false), nullptr);  // SDR1 came back

  // 40 bytes hold registers 0 to 9. The rest, SDR1 included, read as 0, and the reader reports the
  // shortfall through ok.
  state::Reader shortR(w.data.data(), 40);
  vmLoadState(shortR);
  EXPECT_FALSE(shortR.ok);
  EXPECT_EQ(mfsr(curCtx(), 5), 0x60000123u);  // within the bytes that were there
  EXPECT_EQ(mfsr(curCtx(), 12), 0u);
  EXPECT_EQ(vmPeek(0x7F011000, false), nullptr);  // SDR1 0
}

TEST_F(Vm, ThePagerRunsOnTheGuestStackAndTheContextComesBack) {
  constexpr u32 kPagerPtr = 0x80003000;
  constexpr u32 kPager = 0x80050000;
  // The symbol names a variable that holds the pager's address, not the pager itself, so there are
  // two steps to reach it.
  g_syms["VMDsiPagerPtr"] = kPagerPtr;
  wr32(kPagerPtr, kPager);
  Ctx& ctx = curCtx();
  ctx.gpr[1] = 0x80400000;
  ctx.gpr[3] = 0x33;
  ctx.lr = 0x80001234;
  ctx.msr = 0x8000 | 0x30;
  ctx.cr[0] = 4;
  ctx.ca = 1;
  u32 seen = 0;
  g_pager = [&](Ctx& c, u32 ea) {
    ++seen;
    EXPECT_EQ(ea, kPager);
    EXPECT_EQ(c.gpr[3], 2u);
    // The new frame is 716 bytes below the old r1. Its first word links back to the old r1, and
    // the saved context starts 8 bytes up, at 80400000 - 708.
    EXPECT_EQ(c.gpr[1], 0x80400000u - 716);
    EXPECT_EQ(c.gpr[4], 0x80400000u - 708);
    EXPECT_EQ(rd32(c.gpr[1]), 0x80400000u);
    // Register n is saved at offset 4n, so r3 is at 12. CR0's value 4 becomes the top digit of the
    // word at 80, and the carry becomes 20000000 in the word at 8C.
    EXPECT_EQ(rd32(c.gpr[4] + 12), 0x33u);
    EXPECT_EQ(rd32(c.gpr[4] + 0x80), 0x40000000u);
    EXPECT_EQ(rd32(c.gpr[4] + 0x84), 0x80001234u);
    EXPECT_EQ(rd32(c.gpr[4] + 0x8C), 0x20000000u);
    EXPECT_EQ(rd32(c.gpr[4] + 0x198), 0x7F008010u);
    EXPECT_EQ(rd32(c.gpr[4] + 0x19C), 0x8030u);
    // The pager runs with external interrupts off (8000 is gone), address translation still on,
    // and the FP and RI bits set.
    EXPECT_EQ(c.msr, 0x2032u);
    EXPECT_EQ(c.srr0, 0x7F008010u);
    EXPECT_EQ(c.lr, 0u);
    mapPage(c.dar, 0x00212000, 2);
    // Spoils r3 on purpose, to show that the saved value comes back and not the pager's.
    c.gpr[3] = 0x99;
    c.curFn = 0x80050000;
  };
  vmMissAt(0x7F013000, false, 0x7F008010);
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(ctx.gpr[3], 0x33u);
  EXPECT_EQ(ctx.gpr[1], 0x80400000u);
  EXPECT_EQ(ctx.lr, 0x80001234u);
  // curFn is not put back: it keeps what the pager left there, unlike r1, r3 and lr.
  EXPECT_EQ(ctx.curFn, 0x80050000u);
  EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(Vm, TheReadWatchLogsEachCallerOncePerSecond) {
  auto r = runChild([] {
    setenv("J5_RWATCH", "7F100000", 1);
    mapPage(0x7F100000, 0x00220000, 2);
    Ctx& ctx = curCtx();
    ctx.lr = 0x80001000;
    rd32(0x7F100000);
    rd32(0x7F100000);
    rd8(0x7F100010);  // same page, outside the range: slow but silent
    // The line is absent from the expected output: a watched page must stay out of the read table,
    // or later reads would go past the watch.
    if (g_vmRead[idx(0x7F100000)]) fprintf(stderr, "cached\n");
    ctx.lr = 0x80002000;
    // Another lr counts as another caller and is logged at once. 7F100003 is the last byte
    // watched, so the read at 7F100004 is silent.
    rd8(0x7F100003);
    rd8(0x7F100004);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(stripStamps(r.err),
            "watching reads of 7F100000-7F100004\n"
            "read 7F100000 in 00000000 (lr 80001000), 1 reads\n"
            "read 7F100003 in 00000000 (lr 80002000), 1 reads\n");
}

TEST_F(Vm, TheSlotReportAndTheNewPageLine) {
  constexpr u32 kArrayPtr = 0x80003100, kArray = 0x80500000, kMapPtr = 0x80003104, kMap = 0x80510000;
  auto r = runChild([] {
    setenv("J5_VM_SLOTS", "1", 1);
    g_syms["VMSlotArrayPtr"] = kArrayPtr;
    g_syms["VMSlotMapPtr"] = kMapPtr;
    g_syms["VMDsiPagerPtr"] = 0x80003108;
    wr32(kArrayPtr, kArray);
    wr32(kMapPtr, kMap);
    wr32(0x80003108, 0x80050000);
    // 1536 slots of 12 bytes. Once zeroed they all count as free, so the four filled below leave
    // 1532.
    memset(physPtr(kArray, 1536 * 12), 0, 1536 * 12);
    auto slot = [](u32 i, u32 state, u32 addr) {
      wr16(kArray + 12 * i + 4, state);
      wr32(kArray + 12 * i + 8, addr);
    };
    slot(0, 0xC000, 0x7F010000);
    slot(1, 0xF000, 0x7F120000);
    slot(2, 0x4000, 0x7F130000);
    slot(3, 0x8000, 0x7E000000);
    vmAramReport();
    // A state of 0 frees the slot even though its address stays: free rises to 1533, written drops
    // to 0 and 7F13 shows -1. The third report finds nothing different from the second and says
    // "none".
    slot(2, 0x0000, 0x7F130000);
    vmAramReport();
    vmAramReport();
    // A page the pager has never seen (map entry 0xFFFF) is named.
    wr16(kMap + 0x22 * 2, 0xFFFF);
    // The pager's context frame is built below r1, so r1 must point into memory before the first
    // miss.
    curCtx().gpr[1] = 0x80400000;
    g_pager = [](Ctx& c, u32) { mapPage(c.dar, 0x00222000, 2); };
    wr8(0x7F022010, 1);
    rd8(0x7F023000);  // an entry of 0 is a page it knows: silent
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(stripStamps(r.err),
            "slots: free 1532, reclaimable 1/1, held 1, written 1 | by MiB: 7F0:1 7F1:2 | changed: 7F01:+1 7F12:+1 "
            "7F13:+1\n"
            "slots: free 1533, reclaimable 1/1, held 1, written 0 | by MiB: 7F0:1 7F1:1 | changed: 7F13:-1\n"
            "slots: free 1533, reclaimable 1/1, held 1, written 0 | by MiB: 7F0:1 7F1:1 | changed: none\n"
            "new page 7F022000 (write 7F022010) in 00000000; \n");
}

}  // namespace
}  // namespace rt
