// The demo's boot routines run on the guest machine: the edge cases of the
// fill, byte copy, memcpy, cache flush, module loader, buffer records and
// request queue, with
// memcpy's registers checked against its host replacement. Built twice: on
// the interpreter, and (QV_DEMO_TRANSLATED) on the demo's translated code,
// where memcpy's kept body is the one checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/vm.h"
#include "runtime/hw/si.h"
#include "runtime/os/hle_os.h"
#include "runtime/os/threads.h"
#include "runtime/standins/record.h"

namespace rt {

// The code-change check has its own tests; here each block the guest's cache
// flush invalidates is noted.
namespace codepatch {
void touched(u32 addr, u32 len) {
  char what[48];
  std::snprintf(what, sizeof what, "codepatch::touched %08X %u", addr, len);
  standin::record(what);
}
}  // namespace codepatch

namespace {

constexpr u32 kStack = 0x81700000;
constexpr u32 kBuf = 0x81200000;
constexpr u32 kRecordBytes = 2192;

std::vector<u8> readAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

u32 be(const std::vector<u8>& d, size_t at) {
  return u32(d[at]) << 24 | u32(d[at + 1]) << 16 | u32(d[at + 2]) << 8 | d[at + 3];
}

#ifdef QV_DEMO_TRANSLATED
#define DemoRoutines DemoRoutinesTranslated
#endif

class DemoRoutines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(memInit());
    std::vector<u8> dol = readAll(QV_DEMO_DOL);
    ASSERT_GE(dol.size(), 0x100u);
    for (int i = 0; i < 18; ++i) {
      u32 off = be(dol, 4 * i), addr = be(dol, 0x48 + 4 * i), size = be(dol, 0x90 + 4 * i);
      if (size) memcpy(physPtr(addr, size), dol.data() + off, size);
    }
    std::vector<u8> text = readAll(QV_DEMO_SYMBOLS);
    auto syms = recomp::parseSymbols(std::string(text.begin(), text.end()));
    ASSERT_TRUE(syms.value) << syms.error;
    for (const recomp::Symbol& s : *syms.value) s_syms[s.name] = s.addr;
#ifdef QV_DEMO_TRANSLATED
    tableBuild(g_funcTable, g_funcCount, g_origTable);
    ASSERT_NE(lookupOrig(s_syms["memcpy"]), nullptr);
#else
    static const FuncEntry none[] = {{0, nullptr}};
    tableBuild(nullptr, 0, none);
#endif
  }
  void SetUp() override {
    ctx = Ctx{};
    memset(physPtr(kBuf, 0x10000), 0, 0x10000);
  }
  static u32 sym(const char* name) {
    auto it = s_syms.find(name);
    EXPECT_NE(it, s_syms.end()) << name;
    return it == s_syms.end() ? 0 : it->second;
  }
  // Calls a guest function with arguments from gpr[3] on; returns gpr[3].
  u32 call(const char* name, std::vector<u32> args = {}) { return callOn(ctx, name, args); }
  // The same on another context, such as the running one a page fault uses.
  u32 callOn(Ctx& ctx, const char* name, std::vector<u32> args) {
    for (size_t i = 0; i < args.size(); ++i) ctx.gpr[3 + i] = args[i];
    ctx.gpr[1] = kStack;
    ctx.lr = 0;
#ifdef QV_DEMO_TRANSLATED
    // A hooked function's own body is its kept one.
    HostFn fn = lookupOrig(sym(name));
    if (!fn) fn = lookupFn(sym(name));
    EXPECT_NE(fn, nullptr) << name << " is not translated";
    if (fn) fn(ctx);
#else
    interpretFunction(ctx, sym(name));
#endif
    return ctx.gpr[3];
  }
  Ctx ctx{};
  static std::map<std::string, u32> s_syms;
};
std::map<std::string, u32> DemoRoutines::s_syms;

TEST_F(DemoRoutines, MemcpyLeavesTheRegistersItsReplacementLeaves) {
  struct Case {
    u32 dst, src, n;
  } cases[] = {
      {kBuf + 0x100, kBuf + 0x200, 7},  // forward
      {kBuf + 0x205, kBuf + 0x200, 9},  // backward, overlapping upward
      {kBuf + 0x100, kBuf + 0x200, 0},  // forward, nothing
      {kBuf + 0x300, kBuf + 0x200, 0},  // backward, nothing
      {kBuf + 0x200, kBuf + 0x200, 4},  // onto itself
  };
  for (const Case& c : cases) {
    for (u32 i = 0; i < 0x400; ++i) wr8(kBuf + i, i * 7 + 1);
    std::vector<u8> before(physPtr(kBuf, 0x400), physPtr(kBuf, 0x400) + 0x400);
    ctx.gpr[0] = 0x1234;
    ctx.so = 1;
    call("memcpy", {c.dst, c.src, c.n, 0xAAAA});
    std::vector<u8> guest(physPtr(kBuf, 0x400), physPtr(kBuf, 0x400) + 0x400);

    memcpy(physPtr(kBuf, 0x400), before.data(), 0x400);
    Ctx host{};
    host.gpr[0] = 0x1234;
    host.so = 1;
    host.gpr[3] = c.dst, host.gpr[4] = c.src, host.gpr[5] = c.n, host.gpr[6] = 0xAAAA;
    hle_memcpy(host);
    std::vector<u8> hosted(physPtr(kBuf, 0x400), physPtr(kBuf, 0x400) + 0x400);
    std::string at =
        "dst " + std::to_string(c.dst - kBuf) + " src " + std::to_string(c.src - kBuf) + " n " + std::to_string(c.n);
    EXPECT_EQ(guest, hosted) << at;
    for (int r : {0, 3, 4, 5, 6}) EXPECT_EQ(ctx.gpr[r], host.gpr[r]) << at << " gpr" << r;
    EXPECT_EQ(ctx.ca, host.ca) << at;
    EXPECT_EQ(ctx.cr[0], host.cr[0]) << at;
    EXPECT_EQ(ctx.cr[0], 3) << at << ": EQ and so";
  }
}

TEST_F(DemoRoutines, ByteCopyRunsForwardAndLeavesItsRegisters) {
  // Nothing to copy: gpr[4] one below, gpr[5] 0, gpr[6] the destination
  // less one, gpr[0] and gpr[3] as they were.
  ctx.gpr[0] = 0x77;
  call("__copy_bytes", {kBuf + 0x10, kBuf + 0x40, 0});
  EXPECT_EQ(ctx.gpr[0], 0x77u);
  EXPECT_EQ(ctx.gpr[3], kBuf + 0x10);
  EXPECT_EQ(ctx.gpr[4], kBuf + 0x3F);
  EXPECT_EQ(ctx.gpr[5], 0u);
  EXPECT_EQ(ctx.gpr[6], kBuf + 0x0F);
  // One byte above its source: the first byte repeats.
  for (u32 i = 0; i < 8; ++i) wr8(kBuf + i, 'a' + i);
  call("__copy_bytes", {kBuf + 1, kBuf, 6});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(physPtr(kBuf, 8)), 8), "aaaaaaah");
}

// The first instruction of `fn` with one of the primary opcodes `ops`.
u32 firstInsn(u32 fn, std::initializer_list<u32> ops) {
  for (u32 a = fn; a < fn + 0x400; a += 4) {
    for (u32 op : ops)
      if (rd32(a) >> 26 == op) return a;
  }
  return 0;
}

// The first instruction of `fn` whose word, masked, is `value`.
u32 firstWord(u32 fn, u32 mask, u32 value) {
  for (u32 a = fn; a < fn + 0x400; a += 4)
    if ((rd32(a) & mask) == value) return a;
  return 0;
}

TEST_F(DemoRoutines, PageFaultSavesTheFaultingInstructionAsSrr0) {
  call("VMSetup", {0x02000000, 0x81100000, 16});
  const u32 copy = sym("__copy_bytes"), srr0 = sym("__vm_fault_srr0");
  const u32 load = firstInsn(copy, {34, 35}), store = firstInsn(copy, {38, 39});  // lbz(u), stb(u)
  ASSERT_NE(load, 0u);
  ASSERT_NE(store, 0u);
  // The pager saves the context the fault hands it; its SRR0 is the access.
  // A fault works on the running context, so the copies run there.
  for (u32 i = 0; i < 4; ++i) wr8(kBuf + i, 'w' + i);
  callOn(curCtx(), "__copy_bytes", {kBuf + 0x100, 0x7F100000, 4});
  EXPECT_EQ(rd32(srr0), load) << "read of an unmapped page";
  callOn(curCtx(), "__copy_bytes", {0x7F200000, kBuf, 4});
  EXPECT_EQ(rd32(srr0), store) << "write to an unmapped page";
  EXPECT_EQ(rd32(0x7F200000), 0x7778797Au) << "the copy went on after the page was mapped";
}

// The instructions whose window accesses take routines of their own (the
// quantised moves, the string moves, the block zero) name themselves too.
TEST_F(DemoRoutines, PageFaultsOfTheOutOfLineAccessesSaveTheirInstructionAsSrr0) {
  // A page table of its own, with frames left: each case meets a page that
  // is not mapped however often the test runs.
  wr32(sym("__vm_state") + 20, 0);
  call("VMSetup", {0x02000000, 0x81100000, call("VMFramesUsed") + 16});
  const u32 srr0 = sym("__vm_fault_srr0");
  const u32 requantise = sym("__requantise"), copy12 = sym("__copy12"), zero = sym("DCZeroRange");
  Ctx& running = curCtx();
  running.gqr[2] = 4u << 16;  // load: unsigned bytes, no scale
  running.gqr[3] = 4;         // store: unsigned bytes
  struct Case {
    const char* what;
    const char* fn;
    std::vector<u32> args;
    u32 insn;
  } cases[] = {
      {"quantised load", "__requantise", {0x7F300000, kBuf + 0x40}, firstWord(requantise, 0xFC000000, 56u << 26)},
      {"quantised store", "__requantise", {kBuf + 0x80, 0x7F400000}, firstWord(requantise, 0xFC000000, 60u << 26)},
      {"string load", "__copy12", {kBuf + 0x40, 0x7F500000}, firstWord(copy12, 0xFC0007FE, 0x7C0004AA)},
      {"string store", "__copy12", {0x7F600000, kBuf + 0x40}, firstWord(copy12, 0xFC0007FE, 0x7C0005AA)},
      {"block zero", "DCZeroRange", {0x7F700010, 8}, firstWord(zero, 0xFC0007FE, 0x7C0007EC)},
  };
  wr8(kBuf + 0x80, 200), wr8(kBuf + 0x81, 7);  // the pair the store writes
  for (const Case& c : cases) {
    ASSERT_NE(c.insn, 0u) << c.what;
    wr32(srr0, 0);
    const u32 faults = rd32(sym("__vm_faults"));
    callOn(running, c.fn, c.args);
    EXPECT_EQ(rd32(sym("__vm_faults")), faults + 1) << c.what << ": one page fault";
    EXPECT_EQ(rd32(srr0), c.insn) << c.what;
  }
  // Each went on after its page was mapped.
  EXPECT_EQ(rd16(0x7F400000), 0xC807u) << "the pair stored as bytes";
  EXPECT_EQ(rd32(0x7F600000), 0u);
  memset(physPtr(kBuf, 16), 0x5A, 16);
  callOn(running, "__copy12", {0x7F600000, kBuf});
  EXPECT_EQ(rd32(0x7F600008), 0x5A5A5A5Au);
  wr8(0x7F70000F, 0xAA), wr8(0x7F700020, 0xBB);
  callOn(running, "DCZeroRange", {0x7F700010, 8});
  EXPECT_EQ(rd8(0x7F70000F), 0u) << "the block zeroed";
  EXPECT_EQ(rd8(0x7F700020), 0xBBu) << "and no more";
}

TEST_F(DemoRoutines, FillMatchesAByteLoopAtEveryStartAndLength) {
  for (u32 value : {0x00u, 0xA5u, 0x1FFu}) {
    for (u32 start = 0; start < 4; ++start) {
      for (u32 n : {0u, 1u, 3u, 4u, 5u, 31u, 32u, 33u, 35u, 63u, 64u, 100u}) {
        memset(physPtr(kBuf, 256), 0x5C, 256);
        u32 r = call("__fill", {kBuf + 8 + start, value, n});
        EXPECT_EQ(r, kBuf + 8 + start) << "returns the start";
        for (u32 i = 0; i < 256; ++i) {
          bool in = i >= 8 + start && i < 8 + start + n;
          ASSERT_EQ(rd8(kBuf + i), in ? (value & 0xFF) : 0x5Cu)
              << "value " << value << " start " << start << " n " << n << " at " << i;
        }
      }
    }
  }
}

TEST_F(DemoRoutines, CacheFlushReachesTheBlockOfTheLastByte) {
  // The loop steps 8 bytes while the length left stays non-negative, so a
  // range ending inside a block still invalidates that block.
  struct Case {
    u32 offset, n;
  } cases[] = {{0, 1}, {0, 8}, {0, 31}, {0, 32}, {0, 33}, {6, 27}, {12, 13}, {14, 2}, {30, 3}, {31, 1}, {17, 95}};
  g_codeWatch = 1;
  for (const Case& c : cases) {
    const u32 a = kBuf + 0x100 + c.offset;
    standin::startRecording();
    call("__flush_range", {a, c.n});
    std::vector<std::string> seen = standin::stopRecording();
    std::vector<u32> blocks;
    for (const std::string& s : seen) {
      u32 addr = 0, len = 0;
      if (sscanf(s.c_str(), "codepatch::touched %x %u", &addr, &len) == 2 && len == 32) blocks.push_back(addr);
    }
    std::string at = "offset " + std::to_string(c.offset) + " n " + std::to_string(c.n);
    ASSERT_FALSE(blocks.empty()) << at;
    for (u32 b = a & ~31u; b <= ((a + c.n - 1) & ~31u); b += 32)
      EXPECT_NE(std::find(blocks.begin(), blocks.end(), b), blocks.end()) << at << ": block " << b - kBuf;
    for (u32 b : blocks) {
      EXPECT_GE(b, a & ~31u) << at;
      EXPECT_LE(b, (a + c.n) & ~31u) << at;
    }
  }
  g_codeWatch = 0;
}

TEST_F(DemoRoutines, LoadModuleSizeChecksAtTheirLimits) {
  // A file table of one file, "m.rel", whose offset and length each case
  // sets. Nothing answers the disc registers here, so a read leaves the
  // buffer as it was: the test puts the module's bytes where the buffer
  // will be allocated.
  const u32 fst = kBuf + 0x8000, dest = kBuf + 0x4000, limit = 0x400;
  wr32(fst, 0x01000000), wr32(fst + 4, 0), wr32(fst + 8, 2);
  wr32(fst + 12, 0);
  const char name[] = "m.rel";
  for (u32 i = 0; i < sizeof name; ++i) wr8(fst + 24 + i, name[i]);
  const u32 keptFst = rd32(0x80000038);
  wr32(0x80000038, fst);
  auto heapTop = [&] {
    u32 p = call("OSAlloc", {32});
    call("OSFree", {p});
    return p;
  };
  const u32 path = fst + 24;
  struct Case {
    const char* what;
    u32 offset, length, bss;
    bool loads;
  } cases[] = {
      {"rounded to exactly the maximum", 0x1000, limit - 31, 0, true},
      {"exactly the maximum", 0x1000, limit, 0x40, true},
      {"one byte more", 0x1000, limit + 1, 0, false},
      {"a length that rounds past 4 GiB to nothing", 0x1000, 0xFFFFFFF0, 0, false},
      {"a read the drive refuses (unaligned offset)", 0x1001, 0x40, 0, false},
      {"a bss larger than the heap", 0x1000, 0x40, 0x01000000, false},
  };
  for (const Case& c : cases) {
    wr32(fst + 16, c.offset), wr32(fst + 20, c.length);
    const u32 top = heapTop();
    // A module with no sections, imports or prolog; its fixed part 0x60.
    memset(physPtr(top, limit), 0, limit);
    wr32(top + 28, 3), wr32(top + 32, c.bss), wr32(top + 72, 0x60);
    memset(physPtr(dest, limit + 64), 0xEE, limit + 64);
    u32 r = call("LoadModule", {path, dest, limit});
    if (c.loads) {
      EXPECT_EQ(r, dest) << c.what;
      EXPECT_EQ(rd32(dest + 72), dest + 0x60) << c.what << ": linked";
      EXPECT_EQ(rd32(dest + limit), 0xEEEEEEEEu) << c.what << ": copied no more than the rounded length";
      call("OSFree", {top});
    } else {
      EXPECT_EQ(r, 0u) << c.what;
      EXPECT_NE(rd32(dest + 72), dest + 0x60) << c.what << ": not linked";
    }
    EXPECT_EQ(heapTop(), top) << c.what << ": the heap is as it was";
  }
  wr32(0x80000038, keptFst);
}

TEST_F(DemoRoutines, LoadGameModuleRunsThePrologUpToTheFixedPartLimit) {
  // "mod/demo.rel" in a file table of its own; the module's page of the
  // paged window mapped by the demo's own pager before the load.
  // The prolog is VMPageAddress: with 0 it returns the frame base.
  const u32 fst = kBuf + 0x8000, frames = 0x81100000, prolog = sym("VMPageAddress");
  const u32 words[] = {0x01000000, 0, 3, 0x01000000, 0, 3, 4, 0x1000, 0x100};
  for (u32 i = 0; i < 9; ++i) wr32(fst + 4 * i, words[i]);
  const char names[] = "mod\0demo.rel";
  for (u32 i = 0; i < sizeof names; ++i) wr8(fst + 36 + i, names[i]);
  const u32 keptFst = rd32(0x80000038);
  const u8 keptRegion = rd8(0x80000003);
  wr32(0x80000038, fst);
  wr8(0x80000003, 'E');
  call("VMSetup", {0x02000000, frames, 16});
  ctx.dar = 0x7F008000;
  call("VMPageHandler", {2, 0});
  ASSERT_NE(vmPeek(0x7F008000, true), nullptr);

  const u32 limit = 0x4A4800;
  for (u32 fixed : {limit, limit + 1}) {
    u32 p = call("OSAlloc", {32});
    call("OSFree", {p});
    memset(physPtr(p, 0x100), 0, 0x100);
    wr32(p + 28, 3), wr32(p + 52, prolog), wr32(p + 72, fixed);
    wr32(sym("__module_prolog"), 0);
    u32 r = call("LoadGameModule");
    EXPECT_EQ(rd32(sym("__module_base")), 0x7F008000u) << fixed;
    EXPECT_EQ(rd32(0x7F008000 + 72), 0x7F008000 + fixed) << fixed;
    if (fixed == limit) {
      EXPECT_EQ(r, frames) << "the prolog ran";
      EXPECT_EQ(rd32(sym("__module_prolog")), prolog);
    } else {
      EXPECT_EQ(r, 0u) << "one byte over: reported, not run";
      EXPECT_EQ(rd32(sym("__module_prolog")), 0u);
    }
  }
  wr32(0x80000038, keptFst);
  wr8(0x80000003, keptRegion);
}

TEST_F(DemoRoutines, BufferRecordEdgeCases) {
  const u32 rec = sym("__records");
  const u32 flag = sym("__byte_order");
  auto length = [&] { return rd32(rec + 8); };
  auto position = [&] { return rd32(rec + 12); };
  ASSERT_EQ(call("RecordFreeAll"), 0u);
  wr32(flag, 1);

  // A 32-bit read with 3 bytes left copies them and returns 770; the next
  // read returns 770 at once with nothing copied.
  wr32(rec + 8, 7), wr32(rec + 12, 4);
  for (u32 i = 0; i < 8; ++i) wr8(rec + 16 + i, 0x10 + i);
  wr32(kBuf, 0xFFFFFFFF);
  EXPECT_EQ(call("RecordRead32", {rec, kBuf, 1}), 0x302u);
  EXPECT_EQ(rd32(kBuf), 0x141516FFu);
  EXPECT_EQ(position(), 7u);
  wr32(kBuf, 0xEEEEEEEE);
  EXPECT_EQ(call("RecordRead32", {rec, kBuf, 1}), 0x302u);
  EXPECT_EQ(rd32(kBuf), 0xEEEEEEEEu);

  // With the byte-order flag 0 a value comes back reversed.
  wr32(flag, 0);
  wr32(rec + 12, 0);
  EXPECT_EQ(call("RecordRead32", {rec, kBuf, 1}), 0u);
  EXPECT_EQ(rd32(kBuf), 0x13121110u);
  wr32(flag, 1);

  // An append at 2176 returns 769 and writes nothing; a 64-bit append with
  // 5 bytes of room writes 5 of them, returns 769 and the length is 2176.
  wr32(rec + 12, 2176), wr32(rec + 8, 100);
  wr32(kBuf, 0xABCDEF01);
  EXPECT_EQ(call("RecordWrite32", {rec, kBuf, 1}), 0x301u);
  EXPECT_EQ(position(), 2176u);
  wr32(rec + 12, 2171);
  EXPECT_EQ(call("RecordWrite64", {rec, 0x01020304, 0x05060708}), 0x301u);
  EXPECT_EQ(length(), 2176u);
  EXPECT_EQ(rd32(rec + 16 + 2171), 0x01020304u);
  EXPECT_EQ(rd8(rec + 16 + 2175), 0x05u);

  // The byte appender adds 1 to the length for every byte, also below it.
  wr32(rec + 8, 50), wr32(rec + 12, 10);
  EXPECT_EQ(call("RecordWriteBytes", {rec, kBuf, 3}), 0u);
  EXPECT_EQ(position(), 13u);
  EXPECT_EQ(length(), 53u);

  // Positions up to 2176 are taken; 2177 is refused and changes nothing.
  EXPECT_EQ(call("RecordSetPos", {rec, 2176}), 0u);
  EXPECT_EQ(length(), 2176u);
  EXPECT_EQ(call("RecordSetPos", {rec, 2177}), 0x301u);
  EXPECT_EQ(position(), 2176u);

  // All three in use: the record address becomes 0, the index stays, 768.
  for (u32 n = 0; n < 3; ++n) wr32(rec + kRecordBytes * n + 4, 1);
  wr32(kBuf, 0x55), wr32(kBuf + 4, 0x66);
  EXPECT_EQ(call("RecordAlloc", {kBuf, kBuf + 4}), 0x300u);
  EXPECT_EQ(rd32(kBuf), 0x55u);
  EXPECT_EQ(rd32(kBuf + 4), 0u);
  // One free: it is taken and cleared.
  wr32(rec + kRecordBytes * 2 + 4, 0);
  wr32(rec + kRecordBytes * 2 + 8, 9);
  EXPECT_EQ(call("RecordAlloc", {kBuf, kBuf + 4}), 0u);
  EXPECT_EQ(rd32(kBuf), 2u);
  EXPECT_EQ(rd32(kBuf + 4), rec + kRecordBytes * 2);
  EXPECT_EQ(rd32(rec + kRecordBytes * 2 + 8), 0u);
}

TEST_F(DemoRoutines, RequestQueueEdgeCases) {
  const u32 q = sym("__request_queue");
  call("BootServicesInit");
  EXPECT_EQ(rd32(q + 36), 256u) << "the serial starts at 256";
  // Take on an empty queue returns 0 and copies nothing.
  wr32(kBuf, 0x99);
  EXPECT_EQ(call("RequestTake", {kBuf}), 0u);
  EXPECT_EQ(rd32(kBuf), 0x99u);
  // Three posts: the third finds two queued and adds nothing.
  for (u32 t : {1u, 2u, 3u}) {
    call("RequestFill", {kBuf + 0x100, t});
    call("RequestPost", {kBuf + 0x100});
  }
  EXPECT_EQ(rd32(q + 4), 2u);
  EXPECT_EQ(rd32(q + 36), 258u);
  // A serial that wraps below 256 comes back as 256.
  wr32(q + 36, 0xFFFFFFFF);
  call("RequestTake", {kBuf});
  EXPECT_EQ(rd32(kBuf), 1u);
  EXPECT_EQ(rd32(kBuf + 4), 256u) << "serial of the first post";
  EXPECT_EQ(rd32(kBuf + 8), 0xFFFFFFFFu) << "index -1";
  call("RequestPost", {kBuf + 0x100});
  EXPECT_EQ(rd32(q + 36), 256u);
  call("RequestTake", {kBuf});
  EXPECT_EQ(rd32(kBuf), 2u);
  call("RequestTake", {kBuf});
  EXPECT_EQ(rd32(kBuf + 4), 0xFFFFFFFFu) << "the post at the wrap took the old serial";
}

// The pad library through the real serial interface: nothing before the
// first poll, then each poll's stick and buttons, centred; a port that
// stops answering reads as absent.
TEST_F(DemoRoutines, PadReadTakesEachPollOfPortZero) {
  siRegister();
  siPadsInit();
  call("PADInit");
  const u32 status = kBuf;
  EXPECT_EQ(call("PADRead", {status}), 0u);  // no poll yet
  struct Case {
    u8 x, y, subX, subY, l, r;
    u16 buttons;
    i8 wantX, wantY;
  };
  const Case cases[] = {
      {0x80, 0x80, 0x80, 0x80, 0, 0, 0x0080, 0, 0},
      {0xFF, 0x00, 0x80, 0x80, 0, 0, 0x0180, 127, -128},
      {0x30, 0xC8, 0x10, 0xF0, 0x20, 0xE0, 0x1080, -80, 72},
  };
  for (const Case& c : cases) {
    PadReport* pad = padState(0);
    pad->stickX = c.x, pad->stickY = c.y, pad->substickX = c.subX, pad->substickY = c.subY;
    pad->triggerL = c.l, pad->triggerR = c.r, pad->buttons = c.buttons;
    siPollAll();
    ASSERT_EQ(call("PADRead", {status}), 1u) << int(c.x);
    EXPECT_EQ(rd16(status), c.buttons);
    EXPECT_EQ(i8(rd8(status + 2)), c.wantX);
    EXPECT_EQ(i8(rd8(status + 3)), c.wantY);
    EXPECT_EQ(i8(rd8(status + 4)), i8(int(c.subX) - 128));
    EXPECT_EQ(i8(rd8(status + 5)), i8(int(c.subY) - 128));
    EXPECT_EQ(rd8(status + 6), c.l);
    EXPECT_EQ(rd8(status + 7), c.r);
    // Without a new poll the last answer holds.
    ASSERT_EQ(call("PADRead", {status}), 1u);
    EXPECT_EQ(i8(rd8(status + 2)), c.wantX);
  }
  padState(0)->present = 0;
  siPollAll();
  EXPECT_EQ(call("PADRead", {status}), 0u);
  siPadsInit();
}

}  // namespace
}  // namespace rt
