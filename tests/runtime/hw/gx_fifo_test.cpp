// The GX FIFO from guest stores to the sink: gather-pipe bursts in guest
// memory, the ring's wrap, the command processor's registers, command
// lengths, display lists, the breakpoint and interrupt, and the "GXFF"
// section. Real guest memory and the real register window.
#include "runtime/hw/gx_fifo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"

namespace rt {
namespace {

using Bytes = std::vector<u8>;

constexpr u32 kBase = 0x00100000;  // the CPU FIFO, physical
constexpr u32 kCp = 0xCC000000;
constexpr u32 kPi = 0xCC003000;
constexpr u32 kGatherPipe = 0xCC008000;

// What the sink saw, with the interrupt state at the moment it was called.
struct Seen {
  Bytes bytes;
  u16 peToken;
  u32 piCause;
};
std::vector<Seen> g_seen;

void recordingSink(const u8* p, u32 n) { g_seen.push_back({Bytes(p, p + n), u16(peRead(0x0E)), piRead(0)}); }

// The commands the sink saw, NOP bytes left out.
std::vector<Bytes> seenCommands() {
  std::vector<Bytes> out;
  for (const Seen& s : g_seen)
    if (!(s.bytes.size() == 1 && s.bytes[0] == 0)) out.push_back(s.bytes);
  return out;
}

void cpWrite(u32 offset, u16 v) { wr16(kCp + offset, v); }
u16 cpRead(u32 offset) { return u16(rd16(kCp + offset)); }
// Pairs hold the low half at the lower offset; the guest writes them as two
// half-words.
void cpPair(u32 offset, u32 v) {
  cpWrite(offset, u16(v));
  cpWrite(offset + 2, u16(v >> 16));
}
u32 cpPairRead(u32 offset) { return u32(cpRead(offset)) | u32(cpRead(offset + 2)) << 16; }

void piFifo(u32 base, u32 size) {
  wr32(kPi + 0x0C, base);
  wr32(kPi + 0x10, base + size - 32);
  wr32(kPi + 0x14, base);
}

// The command processor's view of the same ring; reading stays disabled.
void cpFifo(u32 base, u32 size) {
  cpPair(0x20, base);
  cpPair(0x24, base + size - 32);
  cpPair(0x38, base);
  cpPair(0x34, base);
}

// The ring as the graphics library sets it up: linked, reading.
void linkedFifo(u32 base, u32 size) {
  piFifo(base, size);
  cpFifo(base, size);
  cpWrite(0x02, 0x0011);
}

// Guest stores of the bytes: words while four remain, then single bytes.
void send(const Bytes& b) {
  size_t i = 0;
  for (; i + 4 <= b.size(); i += 4) wr32(kGatherPipe, u32(b[i]) << 24 | u32(b[i + 1]) << 16 | b[i + 2] << 8 | b[i + 3]);
  for (; i < b.size(); ++i) wr8(kGatherPipe, b[i]);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes be32(u32 v) { return {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)}; }
Bytes cpLoad(u8 reg, u32 v) { return concat({{0x08, reg}, be32(v)}); }
Bytes bpLoad(u8 reg, u32 v) { return {0x61, reg, u8(v >> 16), u8(v >> 8), u8(v)}; }
Bytes dlCall(u32 addr, u32 size) { return concat({{0x40}, be32(addr), be32(size)}); }
Bytes xfLoad(u16 addr, std::initializer_list<u32> words) {
  Bytes out = {0x10, u8((words.size() - 1) >> 8), u8(words.size() - 1), u8(addr >> 8), u8(addr)};
  for (u32 w : words) out = concat({out, be32(w)});
  return out;
}

u32 piCause() { return piRead(0) & ~pi::kResetSwitch; }

class GxFifo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(memInit());
    // Only the blocks the FIFO talks to: the rest of the hardware is not
    // part of these tests.
    ioRegister(IoBlock::CP, {"CP", [](u32 o) -> u32 { return gxCpRead(o); }, gxCpWrite, nullptr});
    piRegister();
    peRegister();
    gxInit();
  }
  void SetUp() override {
    gxReset();
    gxSetSink(recordingSink);
    gxSetSyncHook(nullptr);
    g_seen.clear();
    peWrite(0x0A, 0x000C);  // acknowledge, disable
    peToken(0, false);
    piWrite(0x04, 0);
    piSetIrq(~0u, false);
    memset(physPtr(kBase, 0x10000), 0xEE, 0x10000);
  }
  void TearDown() override { gxSetSink(nullptr); }
};

TEST_F(GxFifo, BurstWritesOneLineAndCarriesTheRest) {
  piFifo(kBase, 0x1000);
  const GxStats before = *gxStats();
  Bytes first(30);
  for (size_t i = 0; i < first.size(); ++i) first[i] = u8(i + 1);
  send(first);
  EXPECT_EQ(rd32(0x80000000 | kBase), 0xEEEEEEEEu) << "nothing is written before 32 bytes";
  wr32(kGatherPipe, 0x1F20A1A2);  // bytes 31, 32 and two more
  const u8* line = physPtr(kBase, 34);
  for (u32 i = 0; i < 32; ++i) EXPECT_EQ(line[i], i + 1) << i;
  EXPECT_EQ(line[32], 0xEE) << "only one line";
  EXPECT_EQ(rd32(kPi + 0x14), kBase + 32);
  // The two carried bytes lead the next line, which a flush pads with NOPs.
  gxFlushGatherPipe();
  EXPECT_EQ(line[32], 0xA1);
  EXPECT_EQ(line[33], 0xA2);
  for (u32 i = 34; i < 64; ++i) EXPECT_EQ(physPtr(kBase, 64)[i], 0) << i;
  EXPECT_EQ(rd32(kPi + 0x14), kBase + 64);
  EXPECT_EQ(gxStats()->bytes - before.bytes, 34u);
}

TEST_F(GxFifo, WriteRingWrapsAndTogglesTheFlag) {
  piFifo(kBase, 64);  // two lines
  Bytes line(32, 0x00);
  send(line);
  EXPECT_EQ(rd32(kPi + 0x14), kBase + 32);
  send(line);
  EXPECT_EQ(rd32(kPi + 0x14), kBase | 0x20000000) << "the burst of the end line wraps";
  send(line);
  send(line);
  EXPECT_EQ(rd32(kPi + 0x14), kBase) << "a second wrap clears the flag";
  wr32(kPi + 0x14, 0x20000000 | (kBase + 32) | 0x1F);
  EXPECT_EQ(rd32(kPi + 0x14), 0x20000000 | (kBase + 32)) << "the written flag is kept, the low bits are not";
  wr32(kPi + 0x18, 0);
  EXPECT_EQ(rd32(kPi + 0x14), 0x20000000 | (kBase + 32)) << "a reset without bit 0 does nothing";
  wr32(kPi + 0x18, 1);
  EXPECT_EQ(rd32(kPi + 0x14), kBase);
}

TEST_F(GxFifo, BurstsWithoutAFifoAreLostAndReported) {
  auto r = qvtest::runChild([] {
    Bytes line(32, 0x61);
    for (int i = 0; i < 10; ++i) send(line);
    if (rd32(kPi + 0x14) != 0) _exit(2);
  });
  EXPECT_EQ(r.exitCode, 0);
  std::string want = "gather pipe burst lost: no CPU FIFO (base 00000000 end 00000000 wp 00000000)";
  size_t n = 0;
  for (size_t at = r.err.find(want); at != std::string::npos; at = r.err.find(want, at + 1)) ++n;
  EXPECT_EQ(n, 8u) << r.err;
}

TEST_F(GxFifo, WithoutTheLinkBurstsFillMemoryButTheCommandProcessorStays) {
  piFifo(kBase, 0x1000);
  cpFifo(kBase, 0x1000);
  cpWrite(0x02, 0x0001);  // reading, not linked
  send(concat({bpLoad(0x48, 0x1234), Bytes(27, 0)}));
  EXPECT_EQ(physPtr(kBase, 1)[0], 0x61);
  EXPECT_EQ(cpPairRead(0x34), kBase);
  EXPECT_TRUE(g_seen.empty());
  // The guest moves the CP write pointer itself: the low half alone runs nothing.
  cpWrite(0x34, u16(kBase + 32));
  EXPECT_TRUE(g_seen.empty());
  cpWrite(0x36, u16((kBase + 32) >> 16));
  ASSERT_EQ(seenCommands().size(), 1u);
  EXPECT_EQ(seenCommands()[0], bpLoad(0x48, 0x1234));
  EXPECT_EQ(g_seen.size(), 28u) << "the padding reaches the sink as 27 one-byte NOPs";
  EXPECT_EQ(cpPairRead(0x38), kBase + 32);
}

TEST_F(GxFifo, LinkedCommandsArriveWholeAndInOrderAcrossTheWrap) {
  linkedFifo(kBase, 128);  // four lines: the stream wraps many times
  const GxStats before = *gxStats();
  std::vector<Bytes> sent;
  Bytes stream;
  for (u32 i = 0; i < 40; ++i) {
    Bytes cmd = i % 3 == 0 ? xfLoad(0x1000 + i, {i, i * 3, i * 7}) : i % 3 == 1 ? bpLoad(0x20, i) : cpLoad(0x30, i);
    sent.push_back(cmd);
    stream = concat({stream, cmd});
  }
  // Fed in odd pieces so commands straddle stores, bursts and the ring's end.
  for (size_t at = 0; at < stream.size(); at += 7)
    send(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 7)));
  gxFlushGatherPipe();
  EXPECT_EQ(seenCommands(), sent);
  EXPECT_EQ(cpPairRead(0x38), cpPairRead(0x34)) << "everything written was read";
  EXPECT_EQ(gxStats()->xf - before.xf, 14u);
  EXPECT_EQ(gxStats()->bp - before.bp, 13u);
  EXPECT_EQ(gxStats()->cp - before.cp, 13u);
}

TEST_F(GxFifo, IncompleteCommandWaitsForItsBytes) {
  linkedFifo(kBase, 0x1000);
  Bytes xf = xfLoad(0x1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // 49 bytes
  send(Bytes(xf.begin(), xf.begin() + 32));
  EXPECT_TRUE(seenCommands().empty());
  send(Bytes(xf.begin() + 32, xf.end()));
  gxFlushGatherPipe();
  ASSERT_EQ(seenCommands().size(), 1u);
  EXPECT_EQ(seenCommands()[0], xf);
}

TEST_F(GxFifo, MovingTheReadPointerDropsTheIncompleteTail) {
  linkedFifo(kBase, 0x1000);
  Bytes xf = xfLoad(0x1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  send(Bytes(xf.begin(), xf.begin() + 32));
  cpPair(0x38, kBase + 0x800);
  cpPair(0x34, kBase + 0x800);
  send(concat({Bytes(xf.begin() + 32, xf.end()), Bytes(15, 0)}));
  EXPECT_TRUE(seenCommands().empty()) << "the tail alone is not a command";
}

struct StatusCase {
  const char* what;
  u32 base, end, wp, rp, hi, lo;
  u16 ctrl;
  u16 status;
  u32 distance;
};

TEST_F(GxFifo, StatusAndReadWriteDistance) {
  const StatusCase cases[] = {
      {"no FIFO, no watermarks", 0, 0, 0, 0, 0, 0, 0x0000, 0x0C, 0},
      {"no FIFO, low watermark set: underflow", 0, 0, 0, 0, 0, 0x40, 0x0000, 0x0E, 0},
      {"no FIFO, pointers apart, reading", 0, 0, 0x40, 0, 0, 0, 0x0001, 0x00, 0x40},
      {"no FIFO, pointers apart, not reading", 0, 0, 0x40, 0, 0, 0, 0x0000, 0x08, 0x40},
      {"wp ahead of rp", kBase, kBase + 0xFE0, kBase + 0x300, kBase + 0x100, 0x800, 0x100, 0x0000, 0x08, 0x200},
      {"above the high watermark", kBase, kBase + 0xFE0, kBase + 0xF00, kBase, 0x800, 0x100, 0x0000, 0x09, 0xF00},
      {"below the low watermark", kBase, kBase + 0xFE0, kBase + 0x20, kBase, 0x800, 0x100, 0x0000, 0x0A, 0x20},
      {"wp wrapped behind rp", kBase, kBase + 0xFE0, kBase + 0x100, kBase + 0xF00, 0x800, 0x100, 0x0000, 0x08, 0x200},
      {"idle", kBase, kBase + 0xFE0, kBase + 0x400, kBase + 0x400, 0x800, 0x100, 0x0000, 0x0E, 0},
  };
  for (const StatusCase& c : cases) {
    gxReset();
    cpPair(0x20, c.base);
    cpPair(0x24, c.end);
    cpPair(0x28, c.hi);
    cpPair(0x2C, c.lo);
    cpPair(0x38, c.rp);
    cpPair(0x34, c.wp);
    cpWrite(0x02, c.ctrl);
    // Reading enabled with wp != rp would run the CP: nothing is configured
    // to read, so only the registers are checked.
    if (c.ctrl & 1) {
      cpPair(0x38, c.rp);
      cpPair(0x34, c.wp);
    }
    EXPECT_EQ(cpRead(0x00), c.status) << c.what;
    EXPECT_EQ(cpPairRead(0x30), c.distance) << c.what;
    EXPECT_EQ(cpPairRead(0x34), c.wp) << c.what;
    EXPECT_EQ(cpPairRead(0x38), c.rp) << c.what;
  }
}

TEST_F(GxFifo, WatermarkInterruptRules) {
  cpPair(0x20, kBase);
  cpPair(0x24, kBase + 0xFE0);
  cpPair(0x28, 0x800);
  cpPair(0x2C, 0x100);
  cpPair(0x38, kBase);
  cpPair(0x34, kBase + 0x20);  // distance 0x20: under the low mark
  cpWrite(0x02, 0x0000);
  EXPECT_EQ(piCause() & pi::kCp, 0u) << "underflow interrupt disabled";
  cpWrite(0x02, 0x0008);
  EXPECT_EQ(piCause() & pi::kCp, pi::kCp) << "underflow";
  cpPair(0x34, kBase + 0xF00);
  cpWrite(0x04, 0);  // a clear write re-evaluates
  EXPECT_EQ(piCause() & pi::kCp, 0u) << "between the marks";
  cpWrite(0x02, 0x0004);
  EXPECT_EQ(piCause() & pi::kCp, pi::kCp) << "overflow";
}

TEST_F(GxFifo, VertexSizeOfEveryAttributeTypeAndFormat) {
  const u32 comp[8] = {1, 1, 2, 2, 4, 0, 0, 0};
  const u32 colour[8] = {2, 3, 4, 2, 3, 4, 0, 0};
  for (u32 bit = 0; bit < 9; ++bit) EXPECT_EQ(gxVertexSize(1u << bit, 0, 0, 0, 0), 1u) << "matrix index " << bit;
  EXPECT_EQ(gxVertexSize(0x1FF, 0, ~0u, ~0u, ~0u), 9u);

  // Indexed attributes take one or two bytes whatever their format.
  struct Attr {
    const char* name;
    bool high;
    u32 shift;
  };
  std::vector<Attr> attrs = {
      {"position", false, 9}, {"normal", false, 11}, {"colour 0", false, 13}, {"colour 1", false, 15}};
  for (u32 k = 0; k < 8; ++k) attrs.push_back({"texcoord", true, 2 * k});
  for (const Attr& a : attrs) {
    for (u32 type = 0; type < 4; ++type) {
      if (type == 1) continue;
      u32 vcd = type << a.shift;
      EXPECT_EQ(gxVertexSize(a.high ? 0 : vcd, a.high ? vcd : 0, 0x7FFFFFFF, ~0u, ~0u), type == 0 ? 0 : type - 1)
          << a.name << " " << a.shift << " type " << type;
    }
  }
  // Three normals per index only with both the NBT bit and the NBT3 bit.
  EXPECT_EQ(gxVertexSize(2u << 11, 0, 0x80000200, 0, 0), 3u);
  EXPECT_EQ(gxVertexSize(3u << 11, 0, 0x80000200, 0, 0), 6u);
  EXPECT_EQ(gxVertexSize(3u << 11, 0, 0x00000200, 0, 0), 2u);
  EXPECT_EQ(gxVertexSize(3u << 11, 0, 0x80000000, 0, 0), 2u);

  for (u32 fmt = 0; fmt < 8; ++fmt) {
    for (u32 cnt = 0; cnt < 2; ++cnt) {
      EXPECT_EQ(gxVertexSize(1u << 9, 0, fmt << 1 | cnt, 0, 0), comp[fmt] * (2 + cnt)) << "position " << fmt;
      EXPECT_EQ(gxVertexSize(1u << 11, 0, fmt << 10 | cnt << 9 | 0x80000000, 0, 0), comp[fmt] * (cnt ? 9 : 3))
          << "normal " << fmt;
    }
    EXPECT_EQ(gxVertexSize(1u << 13, 0, fmt << 14 | 1u << 13, 0, 0), colour[fmt]) << "colour 0 " << fmt;
    EXPECT_EQ(gxVertexSize(1u << 15, 0, fmt << 18 | 1u << 17, 0, 0), colour[fmt]) << "colour 1 " << fmt;
  }

  // Texture coordinate k: which table word holds its format and count bits.
  struct Tex {
    u32 word, fmtShift, cntBit;
  };
  const Tex tex[8] = {{0, 22, 21}, {1, 1, 0}, {1, 10, 9},  {1, 19, 18},
                      {1, 28, 27}, {2, 6, 5}, {2, 15, 14}, {2, 24, 23}};
  for (u32 k = 0; k < 8; ++k) {
    for (u32 fmt = 0; fmt < 8; ++fmt) {
      for (u32 cnt = 0; cnt < 2; ++cnt) {
        u32 w[3] = {0, 0, 0};
        w[tex[k].word] = fmt << tex[k].fmtShift | cnt << tex[k].cntBit;
        EXPECT_EQ(gxVertexSize(0, 1u << (2 * k), w[0], w[1], w[2]), comp[fmt] << cnt)
            << "texcoord " << k << " format " << fmt << " count " << cnt;
      }
    }
  }
  // A typical vertex: matrix index, float xyz, RGBA8 colour, float st.
  u32 a = (4u << 1 | 1) | (5u << 14) | (4u << 22 | 1u << 21);
  EXPECT_EQ(gxVertexSize(1 | 1u << 9 | 1u << 13, 1, a, 0, 0), 1u + 12 + 4 + 8);
}

TEST_F(GxFifo, CommandLengths) {
  struct Case {
    const char* what;
    Bytes bytes;
    u32 want;
  };
  const Case cases[] = {
      {"NOP", {0x00}, 1},
      {"CP load", {0x08}, 6},
      {"XF load of 3 words", {0x10, 0x00, 0x02, 0x10, 0x00}, 17},
      {"XF load with 4 bytes waits", {0x10, 0x00, 0x02, 0x10}, 0},
      {"indexed XF A", {0x20}, 5},
      {"indexed XF D", {0x38}, 5},
      {"display list", {0x40}, 9},
      {"vertex cache", {0x48}, 1},
      {"BP load", {0x61}, 5},
      {"draw with 2 bytes waits", {0x98, 0x00}, 0},
      {"draw of 0 vertices", {0x98, 0x00, 0x00}, 3},
      {"unknown 0x50", {0x50}, 1},
      {"unknown 0xC0", {0xC0}, 1},
      {"unknown 0xFF", {0xFF}, 1},
      {"unknown 0x07", {0x07}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(gxCommandLength(c.bytes.data(), c.bytes.size()), c.want) << c.what;
}

TEST_F(GxFifo, VertexFormatLoadTakesEffectForTheNextCommand) {
  linkedFifo(kBase, 0x1000);
  // Format 3: float xyz positions and RGBA8 colours.
  Bytes draw = {0x90 | 3, 0x00, 0x02};
  for (int i = 0; i < 2 * 16; ++i) draw.push_back(u8(i));
  Bytes stream = concat({cpLoad(0x50, 1u << 9 | 1u << 13),
                         cpLoad(0x60, 0),
                         cpLoad(0x73, 4u << 1 | 1 | 5u << 14),
                         draw,
                         {0x98, 0x00, 0x00},
                         {0xC5, 0x50}});
  const GxStats before = *gxStats();
  send(stream);
  gxFlushGatherPipe();
  std::vector<Bytes> want = {cpLoad(0x50, 1u << 9 | 1u << 13),
                             cpLoad(0x60, 0),
                             cpLoad(0x73, 4u << 1 | 1 | 5u << 14),
                             draw,
                             {0x98, 0x00, 0x00}};
  EXPECT_EQ(seenCommands(), want) << "the 0-vertex draw is forwarded, unknown bytes are not";
  EXPECT_EQ(gxStats()->draws - before.draws, 2u);
  EXPECT_EQ(gxStats()->verts - before.verts, 2u);
  EXPECT_EQ(gxStats()->unknown - before.unknown, 2u);
}

TEST_F(GxFifo, DisplayListsExpandInPlaceAndNestedCallsAreDropped) {
  linkedFifo(kBase, 0x1000);
  const GxStats before = *gxStats();
  constexpr u32 kList = 0x00200000, kInner = 0x00201000;
  Bytes inner = bpLoad(0x77, 0x777777);
  Bytes list = concat({bpLoad(0x20, 1), dlCall(kInner, u32(inner.size())), xfLoad(0x1010, {5}), bpLoad(0x21, 2)});
  memcpy(physPtr(kInner, u32(inner.size())), inner.data(), inner.size());
  memcpy(physPtr(kList, u32(list.size())), list.data(), list.size());
  send(concat({bpLoad(0x10, 0xA), dlCall(0x80000000 | kList, u32(list.size())), dlCall(kList, 0),
               dlCall(0x7F000000, 0x40), bpLoad(0x11, 0xB)}));
  gxFlushGatherPipe();
  std::vector<Bytes> want = {bpLoad(0x10, 0xA), bpLoad(0x20, 1), xfLoad(0x1010, {5}), bpLoad(0x21, 2),
                             bpLoad(0x11, 0xB)};
  EXPECT_EQ(seenCommands(), want);
  EXPECT_EQ(gxStats()->dl - before.dl, 4u) << "every call counts, nested and bad ones included";
}

TEST_F(GxFifo, BreakpointStopsTheCommandProcessorAndRaisesItsInterrupt) {
  piFifo(kBase, 0x1000);
  cpFifo(kBase, 0x1000);
  cpPair(0x3C, kBase);    // breakpoint at the read pointer
  cpWrite(0x02, 0x0010);  // linked, not reading yet
  send(concat({bpLoad(0x30, 1), Bytes(27, 0), bpLoad(0x31, 2), Bytes(27, 0)}));
  EXPECT_EQ(cpPairRead(0x34), kBase + 64);
  cpWrite(0x02, 0x0033);  // reading, breakpoint and its interrupt enabled
  EXPECT_TRUE(g_seen.empty()) << "stopped before reading anything";
  EXPECT_EQ(cpRead(0x00) & 0x10, 0x10);
  EXPECT_EQ(piCause() & pi::kCp, pi::kCp);
  // Moving the breakpoint one line on clears the hit and runs up to it.
  cpPair(0x3C, kBase + 32);
  EXPECT_EQ(cpRead(0x00) & 0x10, 0x10) << "reached the new breakpoint";
  ASSERT_EQ(seenCommands().size(), 1u);
  EXPECT_EQ(seenCommands()[0], bpLoad(0x30, 1));
  // Clearing the enable clears the hit and lets the CP go on.
  cpWrite(0x02, 0x0011);
  EXPECT_EQ(cpRead(0x00) & 0x10, 0);
  EXPECT_EQ(piCause() & pi::kCp, 0u);
  ASSERT_EQ(seenCommands().size(), 2u);
  EXPECT_EQ(seenCommands()[1], bpLoad(0x31, 2));
}

TEST_F(GxFifo, TokenAndFinishAreRaisedBeforeTheCommandIsHandedOn) {
  linkedFifo(kBase, 0x1000);
  piWrite(0x04, pi::kPeToken | pi::kPeFinish);
  peWrite(0x0A, 0x0003);  // token and finish interrupts enabled
  send(concat({bpLoad(0x48, 0xAB1234), bpLoad(0x47, 0x005678), bpLoad(0x45, 0x000002)}));
  gxFlushGatherPipe();
  std::vector<Seen> cmds;
  for (const Seen& s : g_seen)
    if (s.bytes[0] == 0x61) cmds.push_back(s);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].peToken, 0x1234) << "token without interrupt";
  EXPECT_EQ(cmds[0].piCause & pi::kPeToken, 0u);
  EXPECT_EQ(cmds[1].peToken, 0x5678);
  EXPECT_EQ(cmds[1].piCause & pi::kPeToken, pi::kPeToken) << "token interrupt before the sink saw it";
  EXPECT_EQ(cmds[1].piCause & pi::kPeFinish, 0u);
  EXPECT_EQ(cmds[2].piCause & pi::kPeFinish, pi::kPeFinish) << "draw done before the sink saw it";
}

TEST_F(GxFifo, SyncHookRunsBeforeEveryRegisterRead) {
  static int syncs;
  syncs = 0;
  gxSetSyncHook([] { ++syncs; });
  (void)rd16(kCp + 0x00);
  (void)rd32(kCp + 0x34);  // two halves
  EXPECT_EQ(syncs, 3);
}

TEST_F(GxFifo, GatherPipeResetDropsAndReportsPendingBytes) {
  auto r = qvtest::runChild([] {
    piFifo(kBase, 0x1000);
    wr16(kGatherPipe, 0x0102);
    wr8(kGatherPipe, 0x03);
    gxResetGatherPipe();
    send(Bytes(32, 0x00));
    if (physPtr(kBase, 1)[0] != 0) _exit(2);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(qvtest::stripStamps(r.err).find("gather pipe reset with 3 bytes pending: 01 02 03 \n"), std::string::npos)
      << r.err;
}

// A FIFO mid-stream: an incomplete command read, bytes in the pipe, a
// vertex format loaded, the breakpoint armed.
void busyFifo() {
  gxReset();
  linkedFifo(kBase, 0x1000);
  send(concat({cpLoad(0x50, 1u << 9), cpLoad(0x70, 4u << 1 | 1), Bytes(20, 0)}));
  cpPair(0x28, 0x600);
  cpPair(0x2C, 0x80);
  send(xfLoad(0x1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));  // 57 bytes: 32 read, 25 in the pipe
}

std::vector<u8> saved() {
  state::Writer w;
  gxFifoSaveState(w);
  return w.data;
}

TEST_F(GxFifo, SectionRoundTrip) {
  busyFifo();
  std::vector<u8> data = saved();
  ASSERT_EQ(data.size(), 359u + 32);
  EXPECT_EQ(memcmp(data.data(), "GXFF", 4), 0);
  u64 pending;
  memcpy(&pending, data.data() + 174, 8);
  EXPECT_EQ(pending, 32u);

  gxReset();
  EXPECT_NE(saved(), data);
  state::Reader r(data);
  gxFifoLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(saved(), data);
  // The restored FIFO carries on where it stopped.
  g_seen.clear();
  gxFlushGatherPipe();
  ASSERT_EQ(seenCommands().size(), 1u);
  EXPECT_EQ(seenCommands()[0], xfLoad(0x1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(gxVertexSize(1u << 9, 0, 4u << 1 | 1, 0, 0), 12u);
  EXPECT_EQ(gxCommandLength(Bytes{0x90, 0x00, 0x01}.data(), 3), 15u) << "the vertex format came back";
}

TEST_F(GxFifo, ACutSectionFailsAndLeavesTheFifoAsItWas) {
  busyFifo();
  std::vector<u8> data = saved();
  // Another FIFO than the saved one runs when the load is tried.
  gxReset();
  linkedFifo(kBase + 0x2000, 0x800);
  const std::vector<u8> live = saved();
  ASSERT_NE(live, data);
  for (size_t cut : {size_t(0), size_t(2), size_t(3), size_t(100), size_t(180), size_t(200), data.size() - 1}) {
    state::Reader r(data.data(), cut);
    gxFifoLoadState(r);
    EXPECT_FALSE(r.ok) << cut;
    EXPECT_EQ(saved(), live) << cut << ": no field of the cut section reached the FIFO";
  }
  EXPECT_EQ(cpPairRead(0x20), kBase + 0x2000);
  // The whole section still loads afterwards.
  state::Reader whole(data);
  gxFifoLoadState(whole);
  EXPECT_TRUE(whole.ok);
  EXPECT_EQ(saved(), data);
}

TEST_F(GxFifo, PendingCountIsCheckedBeforeAllocating) {
  busyFifo();
  std::vector<u8> good = saved();
  auto withCount = [&](u64 n, size_t extra) {
    std::vector<u8> d(good.begin(), good.begin() + 174);
    d.resize(182);
    memcpy(d.data() + 174, &n, 8);
    d.resize(d.size() + extra, 0);
    return d;
  };
  struct Case {
    const char* what;
    u64 count;
    size_t bytes;
  };
  const Case cases[] = {
      {"count beyond the section", 1ull << 62, 64},
      {"count just beyond the section", 300, 299},
      {"count beyond the FIFO and the longest command", 9u << 20, (9u << 20) + 200},
  };
  for (const Case& c : cases) {
    busyFifo();
    std::vector<u8> d = withCount(c.count, c.bytes);
    state::Reader r(d);
    gxFifoLoadState(r);
    EXPECT_FALSE(r.ok) << c.what;
    // The pending bytes stay those of the running FIFO.
    g_seen.clear();
    EXPECT_EQ(saved().size(), 359u + 32) << c.what;
  }
  // A gather pipe that claims more bytes than it can hold.
  std::vector<u8> d = good;
  u32 bad = 40;
  memcpy(d.data() + d.size() - 8, &bad, 4);
  state::Reader r(d);
  gxFifoLoadState(r);
  EXPECT_FALSE(r.ok);
  wr32(kGatherPipe, 0);  // would overrun the pipe had 40 been taken
}

// Pointers outside the ring would make every read chunk start over at the
// base and re-read up to the bad pointer, a million times over.
TEST_F(GxFifo, PointersOutsideTheRingAreRefusedWithALogLine) {
  struct Case {
    const char* what;
    u32 reg;
    u32 value;
    const char* line;
  };
  const Case cases[] = {
      {"write pointer past the end", 0x34, kBase + 0x1000 + 0x40,
       "CP write pointer 00101040 outside the FIFO 00100000-00101000"},
      {"write pointer below the base", 0x34, kBase - 0x100, "CP write pointer 000FFF00 outside the FIFO"},
      {"write pointer on the line after the last", 0x34, kBase + 0x1000, "CP write pointer 00101000 outside"},
      {"read pointer past the end", 0x38, kBase + 0x8000, "CP read pointer 00108000 outside the FIFO"},
  };
  for (const Case& c : cases) {
    auto r = qvtest::runChild([&] {
      linkedFifo(kBase, 0x1000);
      memcpy(physPtr(kBase, 32), bpLoad(0x20, 1).data(), 5);
      cpPair(c.reg, c.value);
      cpWrite(0x02, 0x0011);  // runs the command processor again
      if (!g_seen.empty()) _exit(2);
      u64 pending;
      memcpy(&pending, saved().data() + 174, 8);
      if (pending != 0) _exit(3);
      // Back inside the ring, reading carries on.
      cpPair(0x38, kBase);
      cpPair(0x34, kBase + 32);
      if (seenCommands().size() != 1) _exit(4);
    });
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
    const size_t first = r.err.find(c.line);
    EXPECT_NE(first, std::string::npos) << c.what << "\n" << r.err;
    // The write and the runs after it meet the same pointer: one line.
    EXPECT_EQ(r.err.find(c.line, first + 1), std::string::npos) << c.what << "\n" << r.err;
  }
}

TEST_F(GxFifo, SectionWithPointersOutsideTheRingIsRefused) {
  busyFifo();
  const std::vector<u8> good = saved();
  struct Case {
    const char* what;
    size_t at;
    u32 value;
  };
  const Case cases[] = {
      {"write pointer", 152, kBase + 0x4000},
      {"read pointer", 156, kBase - 32},
      {"breakpoint while enabled", 168, kBase + 0x2000},
  };
  for (const Case& c : cases) {
    auto r = qvtest::runChild([&] {
      std::vector<u8> d = good;
      memcpy(d.data() + c.at, &c.value, 4);
      if (c.at == 168) d[172] |= 0x02;  // breakpoint enable
      state::Reader rd(d);
      gxFifoLoadState(rd);
      if (rd.ok) _exit(2);
      g_seen.clear();
      gxFlushGatherPipe();
      cpWrite(0x02, 0x0011);
      u64 pending;
      memcpy(&pending, saved().data() + 174, 8);
      if (pending > 0x1000) _exit(3);
    });
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("save state: CP FIFO pointers outside the ring 00100000-00101000"), std::string::npos)
        << c.what << "\n" << r.err;
  }
}

}  // namespace
}  // namespace rt
