// The demo's boot routines run on the guest machine: the Parts' edge cases
// of the fill, byte copy, memcpy, buffer records and request queue, with
// memcpy's registers checked against its host replacement. Built twice: on
// the interpreter, and (QV_DEMO_TRANSLATED) on the demo's translated code,
// where memcpy's kept body is the one checked.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "runtime/access.h"
#include "runtime/dispatch.h"
#include "runtime/hle_os.h"
#include "runtime/interp.h"
#include "runtime/memory.h"
#include "runtime/tables.h"

namespace rt {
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
  u32 call(const char* name, std::vector<u32> args = {}) {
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

}  // namespace
}  // namespace rt
