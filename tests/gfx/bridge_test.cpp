// The command filter: what the shadow keeps of each command and the exact
// bytes zezedo's FIFO buffer receives.
#include <bit>

#include "bridge_support.h"

// It defines a member of rt by its qualified name, so it has to stand at global scope, outside the
// unnamed namespace below.
BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u32;
namespace g = rt::gfx;

// The mask picks which bits the next write may change: 0xABCDEF keeps its upper 16 bits and takes
// 0x56 from 0x123456, giving 0xABCD56. The mask then returns to all bits, so the same write sent
// again lands whole.
TEST_F(Bridge, BpMaskAppliesToOneWriteOnly) {
  send(bp(0x41, 0xABCDEF));
  send(bp(0xFE, 0x0000FF));
  send(bp(0x41, 0x123456));
  EXPECT_EQ(g::shadow().bp[0x41], 0xABCD56u);
  EXPECT_EQ(g::shadow().bpMask, g::kBpMaskAll);
  send(bp(0x41, 0x123456));
  EXPECT_EQ(g::shadow().bp[0x41], 0x123456u);
  EXPECT_TRUE(g::bitSet(g::shadow().bpValid, 0x41));
  EXPECT_FALSE(g::bitSet(g::shadow().bpValid, 0xFE));
  // The stream carries the values as sent, not the merged ones, because the mask write goes along
  // and the receiver can apply it itself.
  EXPECT_EQ(stream(), cat({bp(0x41, 0xABCDEF), bp(0xFE, 0x0000FF), bp(0x41, 0x123456), bp(0x41, 0x123456)}));
}

TEST_F(Bridge, MarkersAreDroppedAndLeaveTheMaskPending) {
  send(bp(0xFE, 0x00FF00));
  // None of these five may use up the mask set above, or the real write that follows them would
  // land unmasked.
  for (u32 m : {0x5C5200u, 0x5C5201u, 0x5C5210u, 0x5C5221u, 0x5C5230u}) send(bp(0x7E, m));
  EXPECT_EQ(g::shadow().bpMask, 0x00FF00u);
  EXPECT_FALSE(g::bitSet(g::shadow().bpValid, 0x7E));
  // Near misses are ordinary writes and take the mask.
  send(bp(0x7E, 0x5C5240));
  // Only the middle byte passes the mask 0x00FF00, and the register was zero before, so 0x5C5240
  // leaves 0x005200.
  EXPECT_EQ(g::shadow().bp[0x7E], 0x005200u);
  EXPECT_EQ(stream(), cat({bp(0xFE, 0x00FF00), bp(0x7E, 0x5C5240)}));
}

TEST_F(Bridge, TextureRegistersMarkTheirMapDirty) {
  // The marks are cleared by hand so that a set one can only come from the writes below.
  g::detail::mutableShadow().tex[1].dirty = false;
  g::detail::mutableShadow().tex[6].dirty = false;
  g::detail::mutableShadow().tex[2].dirty = false;
  send(bp(0x81, 1));  // map 1
  send(bp(0xA2, 1));  // map 6
  send(bp(0x9C, 1));  // outside both ranges
  EXPECT_TRUE(g::shadow().tex[1].dirty);
  EXPECT_TRUE(g::shadow().tex[6].dirty);
  EXPECT_FALSE(g::shadow().tex[2].dirty);
}

TEST_F(Bridge, PaletteLoadsAreKeptBack) {
  send(bp(0x65, 0x000010));
  // The shadow takes the value even though the stream must stay empty.
  EXPECT_EQ(g::shadow().bp[0x65], 0x10u);
  EXPECT_TRUE(stream().empty());
}

TEST_F(Bridge, CpArrayBasesStayWithTheBridge) {
  send(cp(0xA0, 0x80123456));
  // Only the low 26 bits of the address count, so 0x80123456 is kept as 0x00123456.
  EXPECT_EQ(g::shadow().arrays[0].base, 0x80123456u & 0x3FFFFFF);
  // A made-up count stands for bytes already sent. It must survive a write of the same base and
  // fall to 0 when the base really moves, or old contents would pass for the new array's.
  g::detail::mutableShadow().arrays[0].sent = 64;
  send(cp(0xA0, 0x00123456));  // the same base under another mirror bit
  EXPECT_EQ(g::shadow().arrays[0].sent, 64u);
  send(cp(0xA0, 0x00123460));
  EXPECT_EQ(g::shadow().arrays[0].sent, 0u);
  // Only the low byte is the stride, so 0x1234 gives 0x34.
  send(cp(0xBF, 0x1234));
  EXPECT_EQ(g::shadow().arrays[15].stride, 0x34u);
  send(cp(0x50, 0x600));
  send(cp(0x60, 0x5));
  // The low digit of the register picks the vertex format: 0x73 goes to entry 3 of the first
  // table, 0x97 to entry 7 of the third.
  send(cp(0x73, 0x41));
  send(cp(0x84, 0x42));
  send(cp(0x97, 0x43));
  send(cp(0x30, 0x3F));
  const g::Shadow& s = g::shadow();
  EXPECT_EQ(s.vcdLo, 0x600u);
  EXPECT_EQ(s.vcdHi, 0x5u);
  EXPECT_EQ(s.vatA[3], 0x41u);
  EXPECT_EQ(s.vatB[4], 0x42u);
  EXPECT_EQ(s.vatC[7], 0x43u);
  EXPECT_EQ(s.cpMtxA, 0x3Fu);
  EXPECT_EQ(s.cp[0xA0], 0x00123460u);
  EXPECT_TRUE(g::bitSet(s.cpValid, 0xBF));
  // The three base writes are missing here, while the stride and the other registers pass
  // unchanged.
  EXPECT_EQ(stream(), cat({cp(0xBF, 0x1234), cp(0x50, 0x600), cp(0x60, 0x5), cp(0x73, 0x41), cp(0x84, 0x42),
                           cp(0x97, 0x43), cp(0x30, 0x3F)}));
}

TEST_F(Bridge, XfLoadsFillMemoryMatricesViewportAndProjection) {
  // Eight words from 0x101C end at 0x1023 and so cross two blocks. The viewport starts at 0x101A,
  // so its words 2 to 5 arrive (bits 0x3C); the projection starts at 0x1020 and gets words 0 to 3
  // (bits 0x0F).
  const Bytes across = xf(0x101C, {1, 2, 3, 4, 5, 6, 7, 8});
  send(across);
  const g::Shadow& s = g::shadow();
  EXPECT_EQ(s.viewportWords, 0x3C);
  EXPECT_EQ(s.projectionWords, 0x0F);
  EXPECT_EQ(s.xfMem[0x1023], 8u);
  EXPECT_EQ(std::bit_cast<u32>(s.xfVp[2]), 1u);
  EXPECT_EQ(std::bit_cast<u32>(s.xfProj[3]), 8u);
  EXPECT_EQ(s.xfBlock[0x101C], 8);
  send(xf(0x101C, {9}));
  EXPECT_EQ(s.xfBlock[0x101C], 8) << "the longest load is kept";

  // The two words lie on either side of 0x100: the first is checked as a matrix float, the second
  // in the raw memory.
  const Bytes matrix = xf(0x00FF, {std::bit_cast<u32>(1.5f), std::bit_cast<u32>(2.5f)});
  send(matrix);
  EXPECT_EQ(s.xfMtx[255], 1.5f);
  EXPECT_EQ(s.xfMem[256], std::bit_cast<u32>(2.5f));

  const Bytes beyond = xf(0x1058, {0xDEAD, 0xBEEF});
  // The first word falls on the last address checked in the shadow and the second past it. The
  // first is stored, the block length still says 2, and the stream gets the load whole.
  const Bytes straddle = xf(0x1057, {0x77, 0x88});
  send(beyond);
  send(straddle);
  EXPECT_EQ(s.xfMem[0x1057], 0x77u);
  EXPECT_EQ(s.xfBlock[0x1057], 2);
  EXPECT_EQ(stream(), cat({across, xf(0x101C, {9}), matrix, beyond, straddle}));
}

TEST_F(Bridge, ProjectionClassification) {
  EXPECT_EQ(g::projection(), g::Projection::Incomplete);
  send(xf(0x1020, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(g::projection(), g::Projection::Incomplete);
  // The seventh word holds the type. Until it arrives the projection stays incomplete, even with
  // the six values before it in place.
  send(xf(0x1026, {0}));
  EXPECT_EQ(g::projection(), g::Projection::Perspective);
  send(xf(0x1026, {1}));
  EXPECT_EQ(g::projection(), g::Projection::Orthographic);
}

TEST_F(Bridge, IndexedLoadsReadGuestMemory) {
  constexpr u32 kArray = 0x00200000;
  for (u32 i = 0; i < 8; ++i) putWord(kArray + 0x40 + 4 * i, std::bit_cast<u32>(float(i + 1)));
  send(cp(0xAE, kArray));  // array 14: indexed load C
  send(cp(0xBE, 0x20));
  send(cp(0xAC, kArray));  // array 12: indexed load A, stride 0 counts as 4
  // Reading the stream here moves the mark past the setup writes, so the last check sees the loads
  // alone.
  stream();

  // Index 2 times stride 0x20 lands on offset 0x40, where the value 1.0 was put.
  const Bytes viaC = xfIndexed(0x30, 2, 4, 0x010);
  send(viaC);
  const g::Shadow& s = g::shadow();
  EXPECT_EQ(s.xfMem[0x010], std::bit_cast<u32>(1.0f));
  EXPECT_EQ(s.xfMem[0x013], std::bit_cast<u32>(4.0f));
  EXPECT_EQ(s.xfMtx[0x010], 0.0f) << "only load A mirrors the matrices";
  EXPECT_EQ(s.xfBlock[0x010], 4);

  // Index 16 times the default stride 4 reaches the same offset 0x40. Three words are loaded, so
  // the fourth matrix entry must stay 0.
  const Bytes viaA = xfIndexed(0x20, 16, 3, 0x010);
  send(viaA);
  EXPECT_EQ(s.xfMtx[0x010], 1.0f);
  EXPECT_EQ(s.xfMtx[0x012], 3.0f);
  EXPECT_EQ(s.xfMtx[0x013], 0.0f);

  // Each load's source goes first, 256 bytes at least.
  EXPECT_EQ(stream(), cat({arrayCmd(14, kArray, 256), viaC, arrayCmd(12, kArray, 256), viaA}));
}

TEST_F(Bridge, IndexedLoadsPastTheBytesZezedoHoldsGoNoFurther) {
  // zezedo stops the program on a load past the array it was given; each
  // such load ends here, changes no shadow, and the program goes on.
  constexpr u32 kNearEnd = 0x2000000 - 0x100;
  // The 64 words fill the last 256 bytes of memory exactly, each holding 0x100 plus its number.
  for (u32 i = 0; i < 64; ++i) putWord(kNearEnd + 4 * i, 0x100 + i);
  putWord(0, 0x12345678);    // what an array never set would read
  send(cp(0xAD, kNearEnd));  // array 13, stride 16
  send(cp(0xBD, 0x10));
  stream();
  testing::internal::CaptureStderr();
  struct Case {
    const char* what;
    Bytes load;
    bool forwarded;
  };
  // With stride 16, index 15 starts at byte 240: four words end at 256, just inside, and a fifth
  // ends at 260. Index 16 starts at 256, already outside.
  const Case cases[] = {
      {"the last four words of memory", xfIndexed(0x28, 15, 4, 0x040), true},
      {"one word past memory", xfIndexed(0x28, 16, 1, 0x050), false},
      {"a fifth word past memory", xfIndexed(0x28, 15, 5, 0x060), false},
      {"an array never set", xfIndexed(0x38, 0, 4, 0x070), false},
      {"an array never set, further in", xfIndexed(0x38, 3, 1, 0x080), false},
  };
  const g::Shadow& s = g::shadow();
  for (const Case& c : cases) {
    // The target address is taken back out of the command: the low four bits of byte 3 are its
    // upper part and byte 4 the rest.
    const u32 a = u32(c.load[3] & 0xF) << 8 | c.load[4];
    send(c.load);
    const Bytes got = stream();
    if (c.forwarded) {
      EXPECT_EQ(got, cat({arrayCmd(13, kNearEnd, 256), c.load})) << c.what;
      // Byte 240 is word 60, so the first value loaded is 0x100 + 60 = 0x13C.
      EXPECT_EQ(s.xfMem[a], 0x13Cu) << c.what;
      EXPECT_EQ(s.xfBlock[a], 4) << c.what;
    } else {
      EXPECT_TRUE(got.empty()) << c.what;
      EXPECT_EQ(s.xfMem[a], 0u) << c.what;
      EXPECT_EQ(s.xfBlock[a], 0) << c.what;
    }
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("indexed XF load 16 of array 13 (base 01FFFF00, stride 16, 1 word) lies outside main memory: dropped"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("indexed XF load 0 of array 15, which was never set (4 words): dropped"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("load 15 of array 13"), std::string::npos) << "one line for each kind: " << log;
  EXPECT_EQ(log.find("load 3 of array 15"), std::string::npos) << "one line for each kind: " << log;
}

TEST_F(Bridge, OtherOpcodesPassAndDisplayListCallsDoNot) {
  const Bytes nop = {0x00};
  const Bytes invalidate = {0x48};
  const Bytes call = cat({{0x40}, be32(0x1000), be32(0x20)});
  const Bytes unknown = {0x58};
  send(nop);
  send(call);
  send(invalidate);
  send(unknown);
  // The call is left out because the commands of a list reach the bridge one by one; passing the
  // call too would run them twice.
  EXPECT_EQ(stream(), cat({nop, invalidate, unknown}));
}

TEST_F(Bridge, DrawsAreCountedAndWritten) {
  const Bytes tri = drawCmd(0x90, 3, 4);
  send(tri);
  EXPECT_EQ(g::frameDraws().draws, 1u);
  EXPECT_EQ(g::frameDraws().worldDraws, 0u) << "no projection yet";
  // The last word, 0, makes the projection perspective, so the next draw counts as a world draw
  // while the earlier one does not.
  send(xf(0x1020, {1, 2, 3, 4, 5, 6, 0}));
  stream();
  send(tri);
  EXPECT_EQ(g::frameDraws().worldDraws, 1u);
  EXPECT_EQ(stream(), tri);
  // Ending the frame clears the draw counts and moves the frame counter on by one.
  g::endFrame();
  EXPECT_EQ(g::frameDraws().draws, 0u);
  EXPECT_EQ(g::frameCounter(), 1u);
}

TEST_F(Bridge, TheIntroSkipHidesDraws) {
  g_cinematic = true;
  send(drawCmd(0x90, 3, 4));
  EXPECT_EQ(g::frameDraws().draws, 0u);
  EXPECT_TRUE(stream().empty());
}

TEST_F(Bridge, BpFullStoresTheWholeWord) {
  // The top byte is the register and the low 24 bits the value. A full mask goes out first, so
  // that a narrower one still pending cannot hold back bits.
  g::detail::bpFull(0x41123456);
  EXPECT_EQ(stream(), cat({bp(0xFE, 0xFFFFFF), bp(0x41, 0x123456)}));
}

}  // namespace

namespace {

using namespace bt;
namespace f = zezedo::gx::fifo;

TEST_F(Bridge, ADisplayListThatOverflowsStopsCapturing) {
  rt::u8 list[16] = {};
  f::begin_display_list(list, sizeof list);
  send(bp(0x41, 1));  // 5 bytes
  send(bp(0x42, 2));  // 10
  send(cp(0x30, 3));  // 16: full
  send(bp(0x43, 4));  // does not fit
  send({0x00});       // would fit, but the list is already cut
  // The position stays at the size of the array, so the writes after the overflow touched nothing
  // behind it.
  EXPECT_EQ(f::detail::sDlWritePos, 16u);
  EXPECT_EQ(f::end_display_list(), 0u) << "a cut-short list is never called";
  EXPECT_TRUE(stream().empty()) << "nothing went to the main buffer meanwhile";
}

}  // namespace
