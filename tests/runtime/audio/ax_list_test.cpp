// AX command lists built in MEM1 the way the sound library builds them:
// the mail protocol, ramps, the voice list, aux sends and returns, the
// surround fold, the Pro Logic II exchange, the output block and the
// 8-channel ring, lists that end badly, the "AX  " section, and golden
// hashes of the output of a small fixed mix.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <set>
#include <string>
#include <vector>

#include "ax_fixture.h"
#include "child.h"
#include "dev_fakes.h"
#include "runtime/audio/ax.h"

namespace {

using namespace axtest;

u32 mail(u32 m) {
  u32 reply = 0;
  return rt::axDspMail(m, reply) ? reply : 0;
}
void runFrame(u32 list = kList) {
  ASSERT_EQ(mail(0xBABE0040), 0u);
  ASSERT_EQ(mail(list), 0xDCD10001u);
}

std::vector<i32> ramp(i32 start, i32 step) {
  std::vector<i32> v(160);
  for (int i = 0; i < 160; ++i) v[i] = start + step * i;
  return v;
}
std::vector<i16> clamped(const std::vector<i32>& v) {
  std::vector<i16> out;
  for (i32 x : v) out.push_back(i16(std::clamp(x, -32768, 32767)));
  return out;
}

// What a child logged, without time stamps.
std::string logged(const qvtest::ChildResult& r) { return qvtest::stripStamps(r.err); }

class AxList : public MicrocodeTest {};

TEST_F(AxList, AStartMailThenAnAddressRunsTheListAndALoneAddressIsIgnored) {
  auto r = qvtest::runChild([] {
    qvtest::setEnv("J5_AX_LOG", "1");
    rampTable({});
    List(0x80123400).ramp(kRamp).end();
    if (mail(0x80123400) != 0) _exit(2);
    if (mail(0xBABE0040) != 0) _exit(3);
    if (mail(0x80123400) != 0xDCD10001) _exit(4);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(logged(r),
            "AX ucode run at the command-list level\n"
            "mail 80123400 ignored\n"
            "cmd 0 at 80123400\n"
            "cmd 15 at 80123406\n");
}

TEST_F(AxList, ASecondStartMailIsTakenAsTheAddress) {
  EXPECT_EQ(mail(0xBABE0040), 0u);
  EXPECT_EQ(mail(0xBABE0040), 0xDCD10001u);  // an unreadable list, still answered
}

TEST_F(AxList, RampsSetEveryBusAndTheOutputClampsMainLAndR) {
  rampTable({{100, -1}, {32700, 1}, {-5, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
  List().ramp(kRamp).aux(4, kAuxUp, 0x81FFFFF0).aux(5, kAuxUp + 0x800, 0x81FFFFF0).output().end();
  runFrame();
  EXPECT_EQ(outChannel(0), clamped(ramp(100, -1)));  // 100 ... -59
  EXPECT_EQ(outChannel(1), clamped(ramp(32700, 1)));
  EXPECT_EQ(words160(kSurround), ramp(-5, 2));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(words160(kAuxUp + 640 * k), ramp(k + 1, k + 1));
    EXPECT_EQ(words160(kAuxUp + 0x800 + 640 * k), ramp(k + 4, k + 4));
  }
  // An unreadable table clears every bus.
  List().ramp(0x81FFFFF0).output().end();
  runFrame();
  EXPECT_EQ(outChannel(0), std::vector<i16>(160, 0));
  EXPECT_EQ(words160(kSurround), std::vector<i32>(160, 0));
}

TEST_F(AxList, AuxReturnsAddIntoMainAndTheSurroundFoldsIn) {
  rampTable({{10, 0}, {20, 0}, {30, 0}});
  for (u32 i = 0; i < 480; ++i) put32(kAuxRet + 4 * i, i < 160 ? 1000 : i < 320 ? 2000 : 3000);
  for (u32 i = 0; i < 160; ++i) put32(kAuxRet + 0x800 + 4 * i, 7 * i);
  List().ramp(kRamp).aux(4, kAuxUp, kAuxRet).h(7).w(kAuxRet + 0x800).h(17).w(kAuxRet + 0x800).output().end();
  runFrame();
  // Command 7 adds x to both, command 17 takes it from L and adds it to R again.
  EXPECT_EQ(outChannel(0), clamped(ramp(1010, 0)));
  EXPECT_EQ(outChannel(1), clamped(ramp(2020, 14)));
  EXPECT_EQ(words160(kSurround), ramp(3030, 0));
}

TEST_F(AxList, CommandNineteenUploadsAuxAAndAddsFourReturns) {
  rampTable({{0, 0}, {0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 0}, {0, 0}, {9, 0}});
  for (u32 k = 0; k < 4; ++k)
    for (u32 i = 0; i < 160; ++i) put32(kAuxRet + 0x400 * k + 4 * i, 100 * (k + 1));
  List()
      .ramp(kRamp)
      .h(19)
      .w(kAuxUp)
      .w(kAuxUp + 0x800)
      .w(kAuxRet)
      .w(kAuxRet + 0x400)
      .w(kAuxRet + 0x800)
      .w(kAuxRet + 0xC00)
      .aux(16, kRear, kRear)  // shows aux B L/R as the returns left them
      .output()
      .end();
  runFrame();
  EXPECT_EQ(words160(kAuxUp), ramp(1, 0));
  EXPECT_EQ(words160(kAuxUp + 1280), ramp(3, 0));
  EXPECT_EQ(words160(kAuxUp + 0x800), ramp(9, 0));
  EXPECT_EQ(words160(kRear), ramp(300, 0));
  EXPECT_EQ(words160(kRear + 640), ramp(400, 0));
  // Main: the first two returns plus the rear exchange (+300 on L, -400 on R).
  EXPECT_EQ(outChannel(0), clamped(ramp(400, 0)));
  EXPECT_EQ(outChannel(1), clamped(ramp(-200, 0)));
  const rt::i16* f = rt::axDiscreteBlock(mem(kOut, 640), 160);
  ASSERT_NE(f, nullptr);
  // The returns into aux B count as side sound, kept through the untouched rear.
  EXPECT_EQ(f[6], 300);
  EXPECT_EQ(f[7], 400);
  EXPECT_EQ(f[4], 0);
}

TEST_F(AxList, VoiceListFollowedByCommandThreeIsOneCommand) {
  auto r = qvtest::runChild([] {
    qvtest::setEnv("J5_AX_LOG", "1");
    rampTable({});
    List().ramp(kRamp).voices(0).h(3).output().end();
    runFrame();
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(logged(r).find("cmd 2 at 80100006\ncmd 14 at 8010000E\n"), std::string::npos) << r.err;
}

TEST_F(AxList, TheDiscreteRingIsMatchedByContentInRingOrder) {
  rampTable({{1000, 0}, {-1000, 0}});
  List().ramp(kRamp).output(kSurround, kOut).output(kSurround, kOut + 0x400).end();
  runFrame();
  const rt::i16* a = rt::axDiscreteBlock(mem(kOut, 640), 160);
  const rt::i16* b = rt::axDiscreteBlock(mem(kOut + 0x400, 640), 160);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);  // the same bytes give the first entry
  EXPECT_EQ(a[0], 1000);
  EXPECT_EQ(a[1], -1000);
  EXPECT_EQ(rt::axDiscreteBlock(mem(kOut, 640), 159), nullptr);
  put16(kOut + 2, 5);
  EXPECT_EQ(rt::axDiscreteBlock(mem(kOut, 640), 160), nullptr);
}

TEST_F(AxList, ProLogicTwoIsReportedWhenItStartsAndStops) {
  auto r = qvtest::runChild([] {
    rampTable({});
    List().ramp(kRamp).aux(16, kRear, kRear).output().end();
    runFrame();
    runFrame();
    List().ramp(kRamp).output().end();
    runFrame();
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(logged(r),
            "AX ucode run at the command-list level\n"
            "Pro Logic II mixing on (the game's SOUND option): the rear is encoded into the stereo, and "
            "played on rear speakers with 5.1 / 7.1 output\n"
            "Pro Logic II mixing off (the game's SOUND option): the rear is gone\n");
}

TEST_F(AxList, BrokenListsAreAnsweredCountedAndLoggedOnce) {
  auto r = qvtest::runChild([] {
    rampTable({{1, 0}});
    // An unknown command ends the list before its output.
    List().ramp(kRamp).h(6).output().end();
    put16(kOut, 0);  // what an earlier case's output left
    runFrame();
    if (get16(kOut) != 0) _exit(2);
    // A list that runs off the end of memory.
    List(0x81FFFFDE).h(3).h(3);
    runFrame(0x81FFFFDE);
    runFrame(0x81FFFFDE);
    // 4096 commands are the most: the 4096th still runs, the 4097th not.
    List l;
    l.ramp(kRamp);
    for (int k = 0; k < 4094; ++k) l.h(3);
    l.output().output(kSurround, kOut + 0x400).end();
    put16(kOut + 0x400, 0);
    runFrame();
    if (get16(kOut) != 1 || get16(kOut + 0x400) != 0) _exit(3);
    const std::string stats = rt::axDspStats();
    if (stats != "4 lists, 0 voice frames, 4 ended without their end command") _exit(4);
    if (rt::axDspStats() != "0 lists, 0 voice frames") _exit(5);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(logged(r),
            "AX ucode run at the command-list level\n"
            "unknown command 6 at 80100006\n"
            "command list position 81FFFFE2 is outside main memory: the list ends, answered as finished\n"
            "command list stopped at its command limit (last command 14 at 80102002), answered as finished\n");
}

TEST_F(AxList, TheStateSectionKeepsTheProtocolAndACutSectionIsRefused) {
  rt::state::Writer idle;
  rt::axSaveState(idle);
  EXPECT_EQ(idle.data, (std::vector<u8>{'A', 'X', ' ', ' ', 0, 0, 0, 0, 0}));
  mail(0xBABE0123);
  rt::state::Writer armed;
  rt::axSaveState(armed);
  EXPECT_EQ(armed.data, (std::vector<u8>{'A', 'X', ' ', ' ', 0x23, 0x01, 0, 0, 1}));
  // Loading the idle state: the next mail is not taken as a list.
  rt::state::Reader r1(idle.data);
  rt::axLoadState(r1);
  EXPECT_TRUE(r1.ok);
  EXPECT_EQ(mail(kList), 0u);
  // Loading the armed one resumes between the start mail and the address.
  rt::state::Reader r2(armed.data);
  rt::axLoadState(r2);
  EXPECT_TRUE(r2.ok);
  rampTable({});
  List().ramp(kRamp).end();
  EXPECT_EQ(mail(kList), 0xDCD10001u);
  // Cut or foreign sections leave it idle and the reader failed.
  for (size_t n : {0, 3, 6, 8}) {
    mail(0xBABE0001);
    std::vector<u8> cut(armed.data.begin(), armed.data.begin() + n);
    rt::state::Reader r(cut);
    rt::axLoadState(r);
    EXPECT_FALSE(r.ok) << n;
    EXPECT_EQ(mail(kList), 0u) << n;
  }
  std::vector<u8> foreign = armed.data;
  foreign[0] = 'M';
  mail(0xBABE0001);
  rt::state::Reader rf(foreign);
  rt::axLoadState(rf);
  EXPECT_FALSE(rf.ok);
  EXPECT_EQ(mail(kList), 0u);
}

// A small fixed mix: three voices (ADPCM looping, PCM16 one-shot with an
// envelope ramp, PCM8 through the four-tap resampler at 1.5) with sends to
// main, aux A and aux B, an aux-A return and the Pro Logic II exchange.
// Four frames; each output block and its 8-channel copy is hashed.
TEST_F(AxList, GoldenHashesOfAFixedMix) {
  u8* aram = rt::aramBase();
  u32 seed = 7;
  for (u32 k = 0; k < 0x4000; ++k) aram[k] = u8((seed = seed * 1103515245 + 12345) >> 16);
  Pb a = voice(0x00, 0x2, 0x1F0, 0x22, true);  // ADPCM, nibble addresses
  const i16 coefs[16] = {1800, -300, 3000, -1200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 16; ++k) a.w[63 + k] = u16(coefs[k]);
  for (u32 f = 0; f < 0x20; ++f) aram[8 * f] &= 0x1B;  // pairs 0-1, scales up to 11
  a.w[90] = aram[0x10];
  a.w[80] = aram[0];
  a.w[9] = 0x3000, a.w[11] = 0x2000, a.w[13] = 0x1000, a.w[17] = 0x4000, a.w[19] = 0x1000;
  a.set32(0, kVoice + 0x100);
  Pb b = voice(0x0A, 0x1000, 0x1000 + 500);
  b.w[50] = 0x1000, b.w[51] = 0x40;
  b.w[9] = 0x7000, b.w[12] = 0x20, b.w[23] = 0x4000;
  b.set32(0, kVoice + 0x200);
  Pb c = voice(0x19, 0x3000, 0x3FFF, 0x3000, true);
  c.w[4] = 0;
  c.set32(83, 0x18000);
  c.w[79] = 0x80;
  c.w[11] = 0x6000, c.w[19] = 0x5000, c.w[21] = 0x2000;
  a.store(kVoice), b.store(kVoice + 0x100), c.store(kVoice + 0x200);
  rampTable({});
  for (u32 i = 0; i < 480; ++i) put32(kAuxRet + 4 * i, u32(i32(i) * 13 - 3000));
  List().ramp(kRamp).voices(kVoice).aux(4, kAuxUp, kAuxRet).aux(16, kRear, kRear).output().end();
  std::string hashes;
  for (int f = 0; f < 4; ++f) {
    runFrame();
    const rt::i16* d = rt::axDiscreteBlock(mem(kOut, 640), 160);
    ASSERT_NE(d, nullptr);
    // A mix worth hashing: many distinct values, few at the clamps.
    std::set<i16> values;
    int clampedCount = 0;
    for (int ch = 0; ch < 2; ++ch)
      for (i16 v : outChannel(ch)) values.insert(v), clampedCount += v == 32767 || v == -32768;
    EXPECT_GT(values.size(), 200u);
    EXPECT_LT(clampedCount, 20);
    char line[64];
    snprintf(line, sizeof line, "%016llx %016llx\n", (unsigned long long)XXH64(mem(kOut, 640), 640, 0),
             (unsigned long long)XXH64(d, 160 * 8 * 2, 0));
    hashes += line;
  }
  EXPECT_EQ(hashes,
            "94416cf5d73296ed b68689f6d37b0858\n"
            "854330ecf24d6667 714569835183b431\n"
            "4d1107fa7976b2a9 7c3f35eca4c0a246\n"
            "c9b15d7da2b5d8c8 171f4bdf70d69cb4\n");
}

}  // namespace
