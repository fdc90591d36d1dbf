/*
 * Compares the byte stream of GXInit and GXFlush with sequences written by hand, then decodes the
 * same defaults and checks the state they give. The Init tests start before GXInit, so they can
 * capture its own bytes, while the Flush tests start after its first flush. Setters that only mark
 * the shadow in __gx appear in the stream at the next GXFlush, so the order of calls, take() and
 * flush decides which bytes a comparison sees. The last tests cover draw-done with a threaded
 * decoder and the fifo calls.
 */
#include <atomic>

#include "console.hpp"

namespace {

using gxcon::Expected;
using gxcon::first_difference;
namespace f = zezedo::gx::fifo;

// Derives from Stream directly, so GXInit has not run for the test when its body starts.
class Init : public gxtest::Stream {
 protected:
  std::vector<uint8_t> take() {
    std::vector<uint8_t> bytes(f::get_buffer_data(), f::get_buffer_data() + f::get_buffer_size());
    f::clear_buffer();
    return bytes;
  }
};

// The whole sequence, written out from the console's defaults by hand.
Expected init_bytes() {
  Expected e;
  for (uint8_t fmt = 0; fmt < 8; ++fmt) e.cp(0x80 + fmt, 0x80000000);
  e.xf(0x1000, {0x3F});
  e.xf(0x1012, {1});
  e.bp(0x5800000F);
  // Copy clear: grey 64 with alpha 255, depth all ones.
  e.bp(0x4F00FF40);
  e.bp(0x50004040);
  e.bp(0x51FFFFFF);
  // Eight generators from TEX0+n through matrix 60, post matrix 125 (61).
  const uint32_t matA[] = {0xF00, 0x3CF00, 0xF3CF00, 0x3CF3CF00};
  // Matrix indices are six-bit fields. Generators 0 to 3 start at bit 6 of the first word, above
  // the position matrix, and 4 to 7 at bit 0 of the second. Each step adds one more 60 (0x3C): 60
  // << 6 is 0xF00, and adding 60 << 12 gives 0x3CF00.
  const uint32_t matB[] = {0x3C, 0xF3C, 0x3CF3C, 0xF3CF3C};
  for (uint16_t n = 0; n < 8; ++n) {
    // 640 is 5 << 7, the source row of TEX0, and each 128 moves one row on.
    e.xf(0x1040 + n, {640u + 128u * n});
    e.xf(0x1050 + n, {61});
    if (n < 4) {
      e.cp(0x30, matA[n]);
      e.xf(0x1018, {matA[n]});
    } else {
      e.cp(0x40, matB[n - 4]);
      e.xf(0x1019, {matB[n - 4]});
    }
  }
  e.xf(0x103F, {1});
  e.u8(0x48);
  // Line width and point size share this word. The width goes first, with the point size still 0,
  // and the second write adds 6 << 8.
  e.bp(0x22000006);
  e.bp(0x22000606);
  for (uint32_t n = 0; n < 8; ++n) e.bp((0x30 + 2 * n) << 24);
  e.xff(0x000, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  e.xff(0x400, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  e.cp(0x30, 0x3CF3CF00);
  e.xf(0x1018, {0x3CF3CF00});
  // Matrix 60 is at 60 * 4 = 0x0F0, and post matrix 125 at 0x500 + 61 * 4 = 0x5F4.
  e.xff(0x0F0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  e.xff(0x5F4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  e.xff(0x101A, {320, -240, 16777215, 660, 580, 16777215});
  // The mask limits the next register write to bit 19, so the two words have to stay adjacent.
  e.bp(0xFE080000);
  e.bp(0x00000001);
  e.xf(0x1005, {0});
  // Scissor corners are offset by 342 (0x156) and the lower right is inclusive: 342 + 639 = 0x3D5
  // and 342 + 479 = 0x335.
  e.bp(0x20156156);
  e.bp(0x213D5335);
  e.bp(0x590D5755);
  e.xf(0x1009, {0});
  // Every colour and ambient or material call names a colour and alpha pair, so each word appears
  // twice.
  for (uint16_t ch = 0; ch < 2; ++ch) {
    e.xf(0x100E + ch, {0x401});
    e.xf(0x1010 + ch, {0x401});
    e.xf(0x100A + ch, {0});
    e.xf(0x100A + ch, {0});
    e.xf(0x100C + ch, {0xFFFFFFFF});
    e.xf(0x100C + ch, {0xFFFFFFFF});
  }
  // Two stages share a word, which is sent after each of them. Stage n takes map n and coordinate
  // n with bit 6 enabling the texture: stage 1 is 1 | 1 << 3 | 0x40 = 0x49, placed 12 bits up.
  const uint32_t tref[] = {0x28000040, 0x28049040, 0x29000052, 0x2905B052,
                           0x2A000064, 0x2A06D064, 0x2B000076, 0x2B07F076};
  for (uint32_t w : tref) e.bp(w);
  // Stages 8 to 15 have no texture: the enable bit is clear and the channel field is 7.
  for (uint32_t k = 0; k < 4; ++k) {
    e.bp((0x2C + k) << 24 | 0x380);
    e.bp((0x2C + k) << 24 | 0x380380);
  }
  // Replace on stage 0, with clamping.
  e.bp(0xC000FFF8);
  e.bp(0xC100FFC0);
  // The second pair repeats the first with bit 19, the clamp, added.
  e.bp(0xC008FFF8);
  e.bp(0xC108FFC0);
  e.bp(0xF33F0000);
  for (uint32_t st = 0; st < 16; ++st) {
    // Colour select 6 is at bit 4 for the even stage and at bit 14 for the odd one. The alpha
    // select writes the same word again, as its value is 0.
    uint32_t ksel = (0xF6 + st / 2) << 24 | 0x60 | (st & 1 ? 0x18000 : 0);
    e.bp(ksel);
    e.bp(ksel);
    e.bp(st == 0 ? 0xC108FFC0 : (0xC1 + 2 * st) << 24);
  }
  // Each swap table takes two words, red and green then blue and alpha, in the low four bits. The
  // constant selects 0x18060 in the same words must be kept.
  const uint32_t swaps[] = {0xF6018064, 0xF701806E, 0xF8018060, 0xF901806C,
                            0xFA018065, 0xFB01806D, 0xFC01806A, 0xFD01806E};
  for (uint32_t w : swaps) e.bp(w);
  for (uint32_t st = 0; st < 16; ++st) e.bp((0x10 + st) << 24);
  e.bp(0x25000000);
  e.bp(0x25000000);
  e.bp(0x26000000);
  e.bp(0x26000000);
  // Fog off: a = 0.1 / 0.9 / 4, b = 1 / 0.9 / 2 with shift 2.
  e.bp(0xEE03CE38);
  // b is sent as a fixed-point fraction, about 0.5556 * 2^23. a is sent as the top 20 bits of its
  // float: 0x3CE38E39 >> 12 = 0x3CE38.
  e.bp(0xEF471C82);
  e.bp(0xF0000002);
  e.bp(0xF1000000);
  e.bp(0xF2000000);
  e.bp(0xE8000156);
  // The blend word grows with each setter: bit 3 for colour writes, bit 4 for alpha writes and,
  // after the depth words, bit 2 for dithering.
  e.bp(0x410004A0);
  e.bp(0x410004A8);
  e.bp(0x410004B8);
  e.bp(0x40000017);
  e.bp(0x43000040);
  e.bp(0x410004BC);
  e.bp(0x42000000);
  e.bp(0x44000003);
  e.bp(0x22000606);
  e.bp(0x0F0000FF);
  e.bp(0x68000000);
  e.bp(0x0F0000FF);
  // The display copy's source goes as an extension command: a 16-bit number, then left, top, width
  // and height as full words.
  e.u8(0x50);
  e.u16(0x003B);
  e.u32(0);
  e.u32(0);
  e.u32(640);
  e.u32(480);
  return e;
}

TEST_F(Init, SendsTheDefaultsThenTheFirstFlushSendsWhatTheyMarked) {
  GXFifoObj* fifo = GXInit(nullptr, 0);
  std::vector<uint8_t> got = take();
  std::vector<uint8_t> want = init_bytes().bytes;
  EXPECT_EQ(first_difference(got, want), "");

  // The first flush sends what GXInit only marked. 0x4001 is one generator with cull mode 2,
  // stored as 1 at bit 14.
  GXFlush();
  Expected flush;
  flush.bp(0x30000000);
  flush.bp(0x31000000);
  flush.bp(0x0F000000);
  flush.bp(0x00004001);
  flush.cp(0x50, 0x200);
  flush.cp(0x60, 0);
  flush.xf(0x1008, {0});
  EXPECT_EQ(first_difference(take(), flush.bytes), "");

  // The flush clears its marks, so a second one has nothing to send.
  GXFlush();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(GXGetCPUFifo(), fifo);
  EXPECT_EQ(GXGetGPFifo(), fifo);
  EXPECT_EQ(__gx->alphaReadMode, 1u);
  EXPECT_EQ(__gx->copyCtrl >> 24, 0x52u);
}

TEST_F(Init, DefaultsDecodeIntoTheConsolesStartingState) {
  GXInit(nullptr, 0);
  // Without this flush the vertex description and cull mode would still be missing from the
  // stream.
  GXFlush();
  decode_written();
  const auto& s = zezedo::gx::g_gxState;
  EXPECT_EQ(s.numTexGens, 1);
  EXPECT_EQ(s.numChans, 0);
  EXPECT_EQ(s.numTevStages, 1);
  EXPECT_EQ(s.numIndStages, 0);
  EXPECT_EQ(s.cullMode, 2u);
  EXPECT_EQ(s.logicalViewport, (zezedo::webgpu::Viewport{0, 0, 640, 480, 0, 1}));
  EXPECT_EQ(s.logicalScissor, (zezedo::gfx::ClipRect{0, 0, 640, 480}));
  EXPECT_EQ(s.dispCopySrc, (zezedo::gfx::ClipRect{0, 0, 640, 480}));
  EXPECT_EQ(s.clearDepth, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(s.clearColor.x, 64 / 255.0f);
  EXPECT_FLOAT_EQ(s.clearColor.w, 1.0f);
  EXPECT_EQ(s.vtxDesc[zezedo::gx::GX_VA_POS], 1u);
  EXPECT_EQ(s.tcgs[3].src, 7u);
  EXPECT_EQ(s.tcgs[3].mtx, 60u);
  EXPECT_EQ(s.tcgs[7].mtx, 60u);
  EXPECT_EQ(s.tcgs[3].postMtx, 125u);
  EXPECT_EQ(s.tevStages[0].colorIn, (std::array<uint32_t, 4>{15, 15, 15, 8}));
  EXPECT_EQ(s.tevStages[5].texMapId, 5u);
  EXPECT_EQ(s.tevStages[5].channelId, 4u);
  EXPECT_EQ(s.tevStages[9].texMapId, 0xFFu);
  EXPECT_EQ(s.tevStages[3].kcSel, 6u);
  EXPECT_EQ(s.tevSwapTable[2], (std::array<uint32_t, 4>{1, 1, 1, 3}));
  EXPECT_EQ(s.colorChannelConfig[0].attnFn, 2u);
  EXPECT_EQ(s.colorChannelConfig[0].materialSource, 1u);
  EXPECT_EQ(s.colorChannelState[1].matColor, (zezedo::gx::Vec4{1, 1, 1, 1}));
  EXPECT_EQ(s.lineWidth, 6);
  EXPECT_EQ(s.pointSize, 6);
  EXPECT_EQ(s.depthFunc, 3u);
  EXPECT_TRUE(s.zCompLoc);
  EXPECT_EQ(s.blendFacSrc, 4u);
  EXPECT_EQ(s.blendFacDst, 5u);
  EXPECT_EQ(s.alphaCompare, (std::array<uint32_t, 5>{7, 0, 0, 7, 0}));
  EXPECT_EQ(s.pnMtx[0].pos[1][1], 1.0f);
  EXPECT_EQ(s.pnMtx[0].nrm[2][2], 1.0f);
  // The exponent sent with b undoes its halving: 0.5556 * 2 = 1 / 0.9.
  EXPECT_NEAR(s.fog.b, 1 / 0.9f, 1e-5);
}

class Flush : public gxcon::Console {};

TEST_F(Flush, SendsNothingWithNothingMarked) {
  GXFlush();
  EXPECT_TRUE(take().empty());
  // Calls that only mark send nothing until the flush, and each class once.
  GXSetNumTevStages(3);
  GXSetCullMode(0);
  GXSetNumTexGens(2);
  EXPECT_EQ(take().size(), 9u);  // the generator count's XF load alone
  GXFlush();
  Expected e;
  // One word holds all three settings: two generators, cull mode 0, and 3 - 1 = 2 at bit 10 for
  // the stages.
  e.bp(0x00000802);
  EXPECT_EQ(first_difference(take(), e.bytes), "");
}

TEST_F(Flush, SendsTheMarkedAttributeFormatsInOrder) {
  GXSetVtxAttrFmt(5, zezedo::gx::GX_VA_TEX0, 1, 4, 3);
  GXSetVtxAttrFmt(2, zezedo::gx::GX_VA_POS, 1, 4, 0);
  GXFlush();
  Expected e;
  // Format 2 goes before 5 although it was marked later. A marked format sends all three of its
  // words, even those that did not change.
  e.cp(0x72, 0x40000001 | 4 << 1);
  e.cp(0x82, 0x80000000);
  e.cp(0x92, 0);
  e.cp(0x75, 0x40000000 | 1 << 21 | 4 << 22 | 3 << 25);
  e.cp(0x85, 0x80000000);
  e.cp(0x95, 0);
  EXPECT_EQ(first_difference(take(), e.bytes), "");
  EXPECT_EQ(__gx->dirtyVAT, 0);
}

TEST_F(Flush, DerivesCoordinateScalesFromTheBoundTextures) {
  GXTexObj obj;
  GXInitTexObj(&obj, nullptr, 64, 32, 6, 1, 0, false);
  GXLoadTexObj(&obj, 2);
  GXSetTevOrder(1, 3, 2, 4);
  GXSetNumTevStages(2);
  flush_decode();
  // Coordinate 3 takes map 2's size; S repeats, T clamps.
  EXPECT_EQ(s.bpRegs[0x36], 0x3601003Fu);
  EXPECT_EQ(s.bpRegs[0x37], 0x3700001Fu);
  EXPECT_EQ(s.texCoordScales[3].scaleS, 63);
  EXPECT_EQ(s.texCoordScales[3].scaleT, 31);

  // Scaled by hand: the texture leaves that coordinate alone.
  GXSetTexCoordScaleManually(3, true, 10, 20);
  GXInitTexObj(&obj, nullptr, 128, 128, 6, 0, 0, false);
  GXLoadTexObj(&obj, 2);
  flush_decode();
  // Manual sizes are also stored less one. Following the new texture would have given 127.
  EXPECT_EQ(s.texCoordScales[3].scaleS, 9);
  EXPECT_EQ(s.texCoordScales[3].scaleT, 19);
}

TEST_F(Flush, IndirectStagesSetTheTextureMask) {
  GXSetNumIndStages(2);
  GXSetIndTexOrder(0, 1, 5);
  GXSetIndTexOrder(1, 2, 3);
  flush_decode();
  // One bit for each map the indirect stages use: 1 << 5 | 1 << 3 = 0x28.
  EXPECT_EQ(__gx->imask, 0x0F000028u);
  EXPECT_EQ(s.bpRegs[0x0F], 0x0F000028u);
  EXPECT_EQ(s.numIndStages, 2);
  EXPECT_EQ(s.indStages[0].texMap, 5u);
  EXPECT_EQ(s.indStages[1].texCoord, 2u);
  // The same mask again is not sent.
  GXSetIndTexOrder(1, 2, 3);
  // Drops what the setter itself sent, so that only the flush is measured.
  take();
  GXFlush();
  std::vector<uint8_t> bytes = take();
  // Each of the three coordinates has an S and a T word of five bytes. Sending the mask again
  // would make it 35.
  EXPECT_EQ(bytes.size(), 6u * 5);  // scale words of both indirect stages and of TEV stage 0
}

TEST_F(Init, FlushAndDrawDoneWorkBeforeAnyInitialisation) {
  __gx = nullptr;
  GXFlush();
  EXPECT_TRUE(take().empty());
  GXSetDrawDone();
  Expected e;
  e.bp(0x45000002);
  EXPECT_EQ(first_difference(take(), e.bytes), "");
}

// Atomic because the callback can run on the decoding thread while the test reads the count.
std::atomic<int> sDoneCalls{0};
void count_done() { ++sDoneCalls; }

TEST(Sync, DrawDoneReturnsOnceTheProcessorHasDecodedIt) {
  zezedo::g_config = {};
  zezedo::gx::g_gxState = zezedo::gx::GXState{};
  f::init(f::ProcessingMode::Threaded);
  f::begin_frame();
  sDoneCalls = 0;
  GXInit(nullptr, 0);
  EXPECT_EQ(GXSetDrawDoneCallback(count_done), nullptr);
  GXSetCullMode(1);
  // Waits for the decoder, so the state can be read right after it. The cull mode, only marked
  // before, has arrived too.
  GXDrawDone();
  EXPECT_TRUE(zezedo::gx::g_gxState.bpValid[0x45]);
  EXPECT_EQ(zezedo::gx::g_gxState.cullMode, 1u);
  EXPECT_EQ(sDoneCalls, 1);
  GXSetDrawDone();
  // GXSetDrawDone does not wait, so the second callback is certain only after the drain.
  f::drain();
  EXPECT_EQ(sDoneCalls, 2);
  EXPECT_EQ(GXSetDrawDoneCallback(nullptr), count_done);
  f::end_frame();
  f::shutdown();
}

TEST_F(Flush, FifoCallsAreStubs) {
  // Each pointer starts with its own address, so a null afterwards shows that the call wrote it.
  void *read = &read, *write = &write;
  GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(write, nullptr);
  bool flags[5];
  GXGetGPStatus(&flags[0], &flags[1], &flags[2], &flags[3], &flags[4]);
  EXPECT_FALSE(flags[0] || flags[1] || flags[3] || flags[4]);
  EXPECT_TRUE(flags[2]);
  GXFifoObj other;
  GXSetCPUFifo(&other);
  EXPECT_EQ(GXGetCPUFifo(), &other);
  EXPECT_EQ(GXReadDrawSync(), 0);
  GXSetDrawSync(7);
  GXSetMisc(1, 2);
  __GXSendFlushPrim();
  EXPECT_TRUE(take().empty());
  GXPixModeSync();
  GXTexModeSync();
  Expected e;
  e.bp(0x43000040);
  e.bp(0x63000000);
  EXPECT_EQ(first_difference(take(), e.bytes), "");
}

}  // namespace
