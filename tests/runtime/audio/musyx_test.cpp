// The MusyX microcode's command lists in guest memory: send enables from
// the mixer-control word, the end of a one-shot ADPCM voice, studios that
// carry their rear to the next list only, the jump, the output with its
// surround channel, and the "MUSY" section.
#include <gtest/gtest.h>

#include <vector>

#include "ax_fixture.h"
#include "child.h"
#include "dev_fakes.h"
#include "runtime/audio/musyx.h"

namespace {

using namespace axtest;

constexpr u32 kStudio = 0x80170000, kStudio2 = 0x80171000, kZeros = 0x80172000, kResult = 0x80173000;

u32 mail(u32 m) {
  u32 reply = 0;
  return rt::musyxDspMail(m, reply) ? reply : 0;
}
void runFrame(u32 list = kList) {
  ASSERT_EQ(mail(0xBABE0040), 0u);
  ASSERT_EQ(mail(list), 0xDCD10001u);
}

// Voices into main, main out through a studio into the output block.
void voiceList(u32 head) {
  rampTable({});
  List().ramp(kRamp).voices(head).h(6).w(kStudio).h(17).w(kZeros).h(9).w(kStudio).output().end();
}

class Musyx : public MicrocodeTest {
 protected:
  void SetUp() override {
    MicrocodeTest::SetUp();
    memset(mem(kZeros, 0x1000), 0, 0x1000);
  }
};

struct McCase {
  u16 mixerControl;
  bool on[9];  // L R S aL aR aS bL bR bS
};
class MixerControl : public Musyx, public ::testing::WithParamInterface<McCase> {};

TEST_P(MixerControl, EnablesTheSendRows) {
  const McCase& c = GetParam();
  for (u32 k = 0; k < 200; ++k) aramPut16(k, 1000);
  Pb pb = voice(0x0A, 0, 199);
  pb.w[6] = c.mixerControl;
  const u32 vol[9] = {9, 11, 23, 13, 15, 25, 17, 19, 21};
  for (u32 v : vol) pb.w[v] = 0x8000;
  pb.store(kVoice, 94);
  rampTable({});
  List()
      .ramp(kRamp)
      .voices(kVoice)
      .aux(4, kAuxUp, kZeros)
      .aux(5, kAuxUp + 0x800, kZeros)
      .h(6)
      .w(kStudio)
      .end();
  runFrame();
  const u32 at[9] = {kStudio,        kStudio + 640,          kStudio + 1280,
                     kAuxUp,         kAuxUp + 640,           kAuxUp + 1280,
                     kAuxUp + 0x800, kAuxUp + 0x800 + 640,   kAuxUp + 0x800 + 1280};
  const u32 depop[9] = {41, 44, 47, 42, 45, 48, 43, 46, 49};
  const Pb after = Pb::load(kVoice, 94);
  for (int r = 0; r < 9; ++r) {
    EXPECT_EQ(words160(at[r]), std::vector<i32>(160, c.on[r] ? 1000 : 0)) << r;
    EXPECT_EQ(after.w[depop[r]], c.on[r] ? 1000 : 0) << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MixerControl,
                         ::testing::Values(McCase{0x0000, {1, 1, 0, 0, 0, 0, 0, 0, 0}},
                                           McCase{0x0013, {1, 1, 0, 1, 1, 1, 1, 1, 0}},
                                           McCase{0x0005, {1, 1, 1, 1, 1, 1, 0, 0, 0}},
                                           McCase{0x0016, {1, 1, 1, 0, 0, 0, 1, 1, 1}}));

TEST_F(Musyx, AOneShotAdpcmVoiceJumpsToItsLoopWithZeroHistoryAndPlaysOn) {
  // Frames of ones at scale 0 with c0 = 1.0: each sample is one more than the last.
  u8* a = rt::aramBase();
  for (u32 f = 0; f < 4; ++f) {
    a[8 * f] = 0x00;
    memset(a + 8 * f + 1, 0x11, 7);
  }
  Pb pb = voice(0x00, 2, 11, 2, false);
  pb.w[63] = 2048;
  pb.w[81] = 40;  // history from before
  pb.store(kVoice, 94);
  voiceList(kVoice);
  runFrame();
  std::vector<i16> expect;
  for (int i = 0; i < 160; ++i) expect.push_back(i < 10 ? 41 + i : 1 + (i - 10) % 10);
  EXPECT_EQ(outChannel(0), expect);
  const Pb after = Pb::load(kVoice, 94);
  EXPECT_EQ(after.w[7], 1);
  EXPECT_EQ(after.w[93], 0);  // the loop counter counts only loops
}

TEST_F(Musyx, ALoopingVoiceCountsItsLoops) {
  for (u32 k = 0; k < 200; ++k) aramPut16(k, 5);
  Pb pb = voice(0x0A, 0, 15, 0, true);
  pb.store(kVoice, 94);
  voiceList(kVoice);
  runFrame();
  EXPECT_EQ(Pb::load(kVoice, 94).w[93], 10);
}

TEST_F(Musyx, AStudioRearReachesTheNextListOnly) {
  // List n: a rear from the Pro Logic II exchange, stored with the studio.
  rampTable({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {500, 0}, {0, 0}, {0, 0}});
  List(kList).ramp(kRamp).aux(16, kRear, kRear).h(6).w(kStudio).end();
  // Lists n + 1 and n + 2: the studio mixed in, then passed on (at half
  // volume in n + 2, so that its block's bytes differ: the ring is matched
  // by content).
  for (u32 at : {kList + 0x100, kList + 0x200})
    List(at)
        .ramp(kRamp + 0x100)
        .h(1)
        .w(kStudio)
        .h(at == kList + 0x100 ? 0x8000 : 0x4000)
        .h(0)
        .h(0)
        .h(6)
        .w(kStudio2)
        .h(17)
        .w(kZeros)
        .h(9)
        .w(kStudio2)
        .output()
        .end();
  rampTable({}, kRamp + 0x100);
  runFrame(kList);
  runFrame(kList + 0x100);
  const rt::i16* f = rt::musyxDiscreteBlock(mem(kOut, 640), 160);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f[2], 500);  // rear L
  EXPECT_EQ(f[0], 0);    // the front without it
  EXPECT_EQ(i16(get16(kOut)), 500);
  runFrame(kList + 0x200);
  f = rt::musyxDiscreteBlock(mem(kOut, 640), 160);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f[2], 0);
  EXPECT_EQ(f[0], 250);
}

TEST_F(Musyx, TheOutputCarriesTheSurroundChannel) {
  auto r = qvtest::runChild([] {
    for (u32 i = 0; i < 160; ++i) put32(kStudio + 4 * i, 1000);
    for (u32 i = 0; i < 480; ++i) put32(kResult + 4 * i, i < 160 ? 3000 : i < 320 ? 1000 : 0);
    rampTable({});
    List().ramp(kRamp).h(17).w(kStudio).h(9).w(kResult).output().output(kSurround, kOut + 0x400).end();
    runFrame();
    const rt::i16* f = rt::musyxDiscreteBlock(mem(kOut, 640), 160);
    if (!f) _exit(2);
    const rt::i16 expect[8] = {3000, 1000, 707, 707, 500, 500, 500, 500};
    for (int i = 0; i < 160; ++i)
      for (int ch = 0; ch < 8; ++ch)
        if (f[8 * i + ch] != expect[ch]) _exit(3);
    if (i16(get16(kOut)) != 2000 || i16(get16(kOut + 2)) != 2000) _exit(4);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(qvtest::stripStamps(r.err), "MusyX: surround channel in use\n");
}

TEST_F(Musyx, AJumpMovesTheWalkAndASelfJumpEndsAtTheLimit) {
  auto r = qvtest::runChild([] {
    for (u32 i = 0; i < 160; ++i) put32(kResult + 4 * i, 1234);
    rampTable({});
    List(kList).ramp(kRamp).h(13).w(kList + 0x200);
    List(kList + 0x200).h(17).w(kZeros).h(9).w(kResult).output().end();
    runFrame();
    if (i16(get16(kOut)) != 1234) _exit(2);
    List(kList + 0x400).h(13).w(kList + 0x400);
    runFrame(kList + 0x400);
    if (rt::musyxDspStats() != "2 lists, 0 voice frames, 1 ended without their end command") _exit(3);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(qvtest::stripStamps(r.err),
            "MusyX: command list stopped at its command limit (last command 13 at 80100400), answered as finished\n");
}

TEST_F(Musyx, TheStateSectionRoundTripsAndACutOneIsRefused) {
  mail(0xBABE0077);
  rt::state::Writer w;
  rt::musyxSaveState(w);
  EXPECT_EQ(w.data, (std::vector<u8>{'M', 'U', 'S', 'Y', 0x77, 0, 0, 0, 1}));
  rampTable({});
  List().ramp(kRamp).end();
  EXPECT_EQ(mail(kList), 0xDCD10001u);
  rt::state::Reader r(w.data);
  rt::musyxLoadState(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(mail(kList), 0xDCD10001u);
  std::vector<u8> cut(w.data.begin(), w.data.end() - 1);
  mail(0xBABE0001);
  rt::state::Reader rc(cut);
  rt::musyxLoadState(rc);
  EXPECT_FALSE(rc.ok);
  EXPECT_EQ(mail(kList), 0u);
}

}  // namespace
