// Voice processing through the AX command list: each sample format across
// loop points and a one-shot end against reference decoders written here
// from the formats, every resampler type at ratios below, at and above 1,
// the envelope, the low-pass filter, sends and their ramps, the surround
// split, de-pop on a stop and the fields written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "ax_fixture.h"
#include "dev_fakes.h"
#include "runtime/audio/ax.h"
#include "runtime/audio/ax_voice.h"

namespace {

using namespace axtest;

i32 clamp16(i64 v) { return i32(std::clamp<i64>(v, -32768, 32767)); }
i64 floorShift(i64 v, int s) { return v >= 0 ? v >> s : -((-v + (i64(1) << s) - 1) >> s); }

// One list through the mailbox, as the library sends it.
void runFrame(u32 list = kList) {
  u32 reply = 0;
  ASSERT_FALSE(rt::axDspMail(0xBABE0000 | 0x40, reply));
  ASSERT_TRUE(rt::axDspMail(list, reply));
  ASSERT_EQ(reply, 0xDCD10001u);
}

// Runs `frames` standard frames with one voice at kVoice and returns the
// output's left channel.
std::vector<i32> play(const Pb& pb, int frames) {
  pb.store(kVoice);
  standardList(kVoice);
  std::vector<i32> out;
  for (int f = 0; f < frames; ++f) {
    runFrame();
    for (i16 s : outChannel(0)) out.push_back(s);
  }
  return out;
}

class Voice : public MicrocodeTest {};

// ---- sample formats ------------------------------------------------------

// ADPCM as the format describes it: 8-byte frames, a header byte (predictor
// pair in the high nibble, scale in the low) and 14 four-bit samples, high
// nibble first. Positions here count samples, not nibbles.
struct AdpcmRef {
  std::vector<u8> bytes;
  i16 coefs[16];
  // Decodes whose sum lay exactly half way between two results, rounding
  // up from below zero and from above: where a rounding rule shows.
  mutable int halfBelow = 0, halfAbove = 0;
  static u32 nibbleOf(u32 sample) { return (sample / 14) * 16 + 2 + sample % 14; }
  i32 decode(u32 sample, i32& h1, i32& h2) const {
    const u8 header = bytes[(sample / 14) * 8];
    const u32 nib = nibbleOf(sample);
    const u8 b = bytes[nib / 2];
    int x = (nib % 2 == 0) ? b >> 4 : b & 15;
    if (x >= 8) x -= 16;
    const int pred = (header >> 4) & 7, scale = header & 15;
    const i64 acc = i64(x) * (1 << scale) * 2048 + i64(coefs[2 * pred]) * h1 + i64(coefs[2 * pred + 1]) * h2;
    if ((acc % 2048 + 2048) % 2048 == 1024 && std::abs(acc) < (i64(32767) << 11)) ++(acc < 0 ? halfBelow : halfAbove);
    const i32 s = clamp16(floorShift(acc + 1024, 11));
    h2 = h1;
    h1 = s;
    return s;
  }
};

struct FormatCase {
  const char* name;
  u16 format;
  bool looping, stream;
  u32 start, end, loop;  // sample positions
  bool badLoopHistory;   // loop history words that differ from the true history
};

class Formats : public Voice, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, MatchTheReferenceDecoderAcrossLoopsAndEnds) {
  const FormatCase& c = GetParam();
  const int n = 480;
  std::vector<i32> expect;
  Pb pb;
  int refHalfBelow = 0, refHalfAbove = 0;
  u32 seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245 + 12345, seed >> 16; };
  if (c.format == 0) {
    AdpcmRef ref;
    ref.bytes.resize(8 * 40);
    for (u32 f = 0; f < 40; ++f) {
      ref.bytes[8 * f] = u8(((f % 4) << 4) | (f % 12));
      for (u32 k = 1; k < 8; ++k) ref.bytes[8 * f + k] = u8(rnd());
    }
    // Pair 3 predicts half the last step: its sums fall half way whenever
    // that step is odd.
    const i16 coefs[16] = {2048, 0, 3600, -1600, 1800, -200, 1024, -1024, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(ref.coefs, coefs, sizeof coefs);
    memcpy(rt::aramBase() + 0x1000, ref.bytes.data(), ref.bytes.size());
    const u32 base = 0x2000;  // nibble address of byte 0x1000
    pb = voice(0, base + AdpcmRef::nibbleOf(c.start), base + AdpcmRef::nibbleOf(c.end),
               base + AdpcmRef::nibbleOf(c.loop), c.looping);
    for (int k = 0; k < 16; ++k) pb.w[63 + k] = u16(coefs[k]);
    pb.w[80] = ref.bytes[(c.start / 14) * 8];
    pb.w[8] = c.stream;
    // The history the decoder has when it reaches the loop point.
    i32 h1 = 0, h2 = 0;
    for (u32 s = c.start; s < c.loop; ++s) ref.decode(s, h1, h2);
    pb.w[90] = ref.bytes[(c.loop / 14) * 8];
    pb.w[91] = u16(c.badLoopHistory ? 1234 : h1);
    pb.w[92] = u16(c.badLoopHistory ? -999 : h2);
    h1 = h2 = 0;
    u32 s = c.start;
    bool ended = false;
    for (int i = 0; i < n; ++i) {
      if (ended) {
        expect.push_back(0);
        continue;
      }
      expect.push_back(ref.decode(s, h1, h2));
      if (s != c.end) {
        ++s;
      } else if (c.looping) {
        s = c.loop;
        if (!c.stream) h1 = i16(pb.w[91]), h2 = i16(pb.w[92]);
      } else {
        ended = true;
      }
    }
    refHalfBelow = ref.halfBelow, refHalfAbove = ref.halfAbove;
  } else {
    const bool pcm8 = c.format == 0x19;
    std::vector<i32> data(1000);
    for (u32 k = 0; k < data.size(); ++k) {
      data[k] = pcm8 ? i8(rnd()) : i16(rnd());
      if (pcm8)
        rt::aramBase()[0x3000 + k] = u8(data[k]);
      else
        aramPut16(0x3000 + k, i16(data[k]));
    }
    pb = voice(c.format, 0x3000 + c.start, 0x3000 + c.end, 0x3000 + c.loop, c.looping);
    const u16 gain = pcm8 ? 0x0100 : 0x0C00;
    pb.w[79] = gain;
    u32 s = c.start;
    bool ended = false;
    for (int i = 0; i < n; ++i) {
      if (ended) {
        expect.push_back(0);
        continue;
      }
      expect.push_back(pcm8 ? clamp16(i64(data[s]) * gain) : clamp16(floorShift(i64(data[s]) * gain, 11)));
      if (s != c.end)
        ++s;
      else if (c.looping)
        s = c.loop;
      else
        ended = true;
    }
  }
  EXPECT_EQ(play(pb, 3), expect);
  if (c.format == 0) {
    EXPECT_GT(refHalfBelow, 0) << "no sum half way below zero";
    EXPECT_GT(refHalfAbove, 0) << "no sum half way above zero";
  }
  const Pb after = Pb::load(kVoice);
  if (!c.looping) {
    EXPECT_EQ(after.w[7], 0);  // stopped at its end
    const u32 base = c.format == 0 ? 0x2000 + AdpcmRef::nibbleOf(c.end) : 0x3000 + c.end;
    EXPECT_EQ(after.get32(61), base + 1);
  } else {
    EXPECT_EQ(after.w[7], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Formats,
    ::testing::Values(FormatCase{"pcm16_once", 0x0A, false, false, 0, 70, 0, false},
                      FormatCase{"pcm16_loop", 0x0A, true, false, 5, 99, 40, false},
                      FormatCase{"pcm8_once", 0x19, false, false, 10, 200, 0, false},
                      FormatCase{"pcm8_loop", 0x19, true, false, 0, 63, 0, false},
                      FormatCase{"adpcm_once", 0, false, false, 0, 150, 0, false},
                      FormatCase{"adpcm_loop", 0, true, false, 3, 130, 30, false},
                      FormatCase{"adpcm_loop_reloads_history", 0, true, false, 0, 111, 14, true},
                      FormatCase{"adpcm_stream_keeps_history", 0, true, true, 0, 111, 14, true},
                      FormatCase{"adpcm_loop_at_frame_start", 0, true, false, 0, 97, 28, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Voice, OtherFormatsPlaySilenceButStillAdvance) {
  Pb pb = voice(0x05, 100, 400);
  memset(rt::aramBase(), 0x55, 4096);
  EXPECT_EQ(play(pb, 1), std::vector<i32>(160, 0));
  EXPECT_EQ(Pb::load(kVoice).get32(61), 260u);
}

// ---- resampling ------------------------------------------------------------

// The table from its formula: a windowed sinc at four taps per 1/128 step.
std::vector<std::array<i32, 4>> polyFromFormula() {
  std::vector<std::array<i32, 4>> rows(128);
  const f64 pi = std::acos(-1.0);
  auto h = [&](f64 x) {
    const f64 sinc = std::fabs(x) < 1e-9 ? 1 : std::sin(pi * x) / (pi * x);
    return (std::fabs(x) < 2 ? std::cos(pi * x / 4) : 0) * sinc;
  };
  for (int k = 0; k < 128; ++k) {
    const f64 v = k / 128.0;
    const f64 t[4] = {h(-1 - v), h(-v), h(1 - v), h(2 - v)};
    const f64 sum = t[0] + t[1] + t[2] + t[3];
    for (int j = 0; j < 3; ++j) rows[k][j] = int(std::round(t[j] / sum * 32767));
    rows[k][3] = i16(u16(32767 - (rows[k][0] + rows[k][1] + rows[k][2])));
  }
  return rows;
}

TEST_F(Voice, ThePolyTableFollowsItsFormula) {
  rt::ax::Poly poly;
  rt::ax::buildPoly(poly);
  const auto ref = polyFromFormula();
  const std::array<i32, 4> known[4] = {{0, 32767, 0, 0}, {-178, 32763, 184, -2}, {-2624, 19008, 19008, -2625},
                                       {-1, 184, 32763, -179}};
  const int rows[4] = {0, 1, 64, 127};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ref[rows[k]], known[k]) << "row " << rows[k];
    for (int j = 0; j < 4; ++j) EXPECT_EQ(poly[rows[k]][j], ref[rows[k]][j]) << "row " << rows[k];
  }
  for (int k = 0; k < 128; ++k) EXPECT_EQ(poly[k][0] + poly[k][1] + poly[k][2] + poly[k][3], 32767) << k;
}

struct SrcCase {
  u16 type;
  u32 ratio;
};

class Resampler : public Voice, public ::testing::WithParamInterface<SrcCase> {};

TEST_P(Resampler, MatchesTheReferenceOverThreeFrames) {
  const auto [type, ratio] = GetParam();
  std::vector<i32> in(4000);
  u32 seed = 99;
  for (u32 k = 0; k < in.size(); ++k) {
    seed = seed * 1664525 + 1013904223;
    in[k] = i16(seed >> 16);
    aramPut16(0x4000 + k, i16(in[k]));
  }
  Pb pb = voice(0x0A, 0x4000, 0x4000 + 3999);
  pb.w[4] = type;
  pb.set32(83, ratio);
  const auto poly = polyFromFormula();
  const u32 step = type == 2 ? 0x10000 : ratio;
  std::vector<i32> expect;
  u32 frac = 0, k = 0;
  i32 h[4] = {};
  for (int i = 0; i < 480; ++i) {
    frac += step;
    for (; frac >= 0x10000; frac -= 0x10000) h[0] = h[1], h[1] = h[2], h[2] = h[3], h[3] = in[k++];
    i32 y;
    if (type == 0) {
      const auto& c = poly[frac >> 9];
      y = clamp16(floorShift(i64(c[0]) * h[0] + i64(c[1]) * h[1] + i64(c[2]) * h[2] + i64(c[3]) * h[3], 15));
    } else if (type == 1) {
      y = h[1] + i32(floorShift(i64(h[2] - h[1]) * frac, 16));
    } else {
      y = h[3];
    }
    expect.push_back(clamp16(y));
  }
  EXPECT_EQ(play(pb, 3), expect);
  const Pb after = Pb::load(kVoice);
  EXPECT_EQ(after.w[85], frac);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(i16(after.w[86 + t]), h[t]);
  EXPECT_EQ(after.get32(61), 0x4000 + k);
}

INSTANTIATE_TEST_SUITE_P(Table, Resampler,
                         ::testing::Values(SrcCase{0, 0x4000}, SrcCase{0, 0x10000}, SrcCase{0, 0x18000},
                                           SrcCase{1, 0x8000}, SrcCase{1, 0x10000}, SrcCase{1, 0x2C000},
                                           SrcCase{2, 0x4000}, SrcCase{3, 0x9000}, SrcCase{3, 0x30000},
                                           // Just below 8.0: every input sample still fetched.
                                           SrcCase{0, 0x7FFFF}, SrcCase{3, 0x7FFFF}),
                         [](const auto& info) {
                           return "type" + std::to_string(info.param.type) + "_ratio" +
                                  std::to_string(info.param.ratio);
                         });

// A ratio no sound library asks for (a damaged block) costs at most eight
// input samples an output sample, however large; a voice that ended stops
// fetching.
TEST_F(Voice, AHugeRatioConsumesAtMostEightSamplesAnOutputSample) {
  for (u32 k = 0; k < 1000; ++k) aramPut16(0x4000 + k, i16(k * 3 - 1500));
  for (u32 ratio : {0x00080000u, 0x00400000u, 0xFFFF0000u, 0xFFFFFFFFu}) {
    Pb pb = voice(0x0A, 0x4000, 0x4000 + 999, 0x4000, true);
    pb.set32(83, ratio);
    const auto out = play(pb, 1);
    ASSERT_EQ(out.size(), 160u);
    // Type 3 gives the newest sample: the eighth fetched for each output.
    for (u32 i = 0; i < 160; ++i) ASSERT_EQ(out[i], i32((8 * (i + 1) - 1) % 1000) * 3 - 1500) << std::hex << ratio << " " << i;
    const Pb after = Pb::load(kVoice);
    EXPECT_EQ(after.get32(61), 0x4000u + (160 * 8) % 1000) << std::hex << ratio;
    EXPECT_EQ(after.w[85], u16(160u * ratio)) << "the fraction below a sample goes on as it would";
  }
  // A one-shot that ends in the first output sample: silence, and its
  // address stays one past the end.
  Pb pb = voice(0x0A, 0x4000 + 995, 0x4000 + 999);
  pb.set32(83, 0xFFFF0000u);
  const auto out = play(pb, 2);
  EXPECT_EQ(out[0], 0);
  for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(Pb::load(kVoice).get32(61), 0x4000u + 1000);
}

TEST_F(Voice, LinearAtHalfRatioGivesEachSampleTwiceInterpolated) {
  for (u32 k = 0; k < 200; ++k) aramPut16(0x100 + k, i16(100 * k));
  Pb pb = voice(0x0A, 0x100, 0x100 + 199);
  pb.w[4] = 1;
  pb.set32(83, 0x8000);
  const auto out = play(pb, 1);
  // Two samples behind the newest, then steps of 50 between inputs.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], 0) << i;
  for (int i = 5; i < 160; ++i) EXPECT_EQ(out[i], 50 * (i - 5)) << i;
}

// ---- envelope, filter, sends ---------------------------------------------

struct EnvCase {
  u16 vol;
  i16 step;
};
class Envelope : public Voice, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(Envelope, RampsPerSampleAndStopsAtItsClamps) {
  const auto [vol0, step] = GetParam();
  for (u32 k = 0; k < 200; ++k) aramPut16(k, 20000);
  Pb pb = voice(0x0A, 0, 199);
  pb.w[50] = vol0;
  pb.w[51] = u16(step);
  std::vector<i32> expect;
  i32 vol = vol0;
  for (int i = 0; i < 160; ++i) {
    expect.push_back(clamp16(floorShift(i64(20000) * vol, 15)));
    vol = std::clamp(vol + step, 0, 0xFFFF);
  }
  EXPECT_EQ(play(pb, 1), expect);
  EXPECT_EQ(Pb::load(kVoice).w[50], vol);
}

INSTANTIATE_TEST_SUITE_P(Table, Envelope,
                         ::testing::Values(EnvCase{0, -1}, EnvCase{0xFFFF, 1}, EnvCase{0x100, 0x180},
                                           EnvCase{0x7000, -0x100}, EnvCase{0xFF00, 0x7FFF}));

TEST_F(Voice, TheLowPassFilterRunsWhenOnAndKeepsItsHistory) {
  for (u32 k = 0; k < 400; ++k) aramPut16(k, i16(k % 7 == 0 ? 30000 : -2000));
  Pb pb = voice(0x0A, 0, 399);
  pb.w[93] = 1;
  pb.w[94] = u16(-500);
  pb.w[95] = 0x3000;
  pb.w[96] = 0x6000;
  std::vector<i32> expect;
  i64 y = -500;
  for (int i = 0; i < 320; ++i) {
    const i64 x = i % 7 == 0 ? 30000 : -2000;
    y = clamp16(floorShift(y * 0x6000 + x * 0x3000, 15));
    expect.push_back(i32(y));
  }
  EXPECT_EQ(play(pb, 2), expect);
  EXPECT_EQ(i16(Pb::load(kVoice).w[94]), y);
}

TEST_F(Voice, SendsRampIntoTheirBusesAndZeroRowsLeaveThemAlone) {
  for (u32 k = 0; k < 200; ++k) aramPut16(k, 16000);
  Pb pb = voice(0x0A, 0, 199);
  pb.w[9] = 0;
  pb.w[13] = 0;       // aux A L from silence,
  pb.w[14] = 0x100;   // ramping up within the frame
  pb.w[15] = 0xFFF0;  // aux A R at the top, ramping up into the clamp
  pb.w[16] = 0x7;
  pb.store(kVoice);
  // Main L starts at 7 and stays: the voice's L row is volume 0, step 0.
  rampTable({{7, 0}, {0, 0}, {0, 0}, {5, 1}});
  for (u32 i = 0; i < 480; ++i) put32(kAuxRet + 4 * i, 0);
  List().ramp(kRamp).voices(kVoice).aux(4, kAuxUp, kAuxRet).output().end();
  runFrame();
  EXPECT_EQ(outChannel(0), std::vector<i16>(160, 7));
  const auto auxL = words160(kAuxUp), auxR = words160(kAuxUp + 640);
  i32 vl = 0, vr = 0xFFF0;
  for (int i = 0; i < 160; ++i) {
    EXPECT_EQ(auxL[i], 5 + i + i32((i64(16000) * vl) >> 15)) << i;
    EXPECT_EQ(auxR[i], i32((i64(16000) * vr) >> 15)) << i;
    vl = std::min(vl + 0x100, 0xFFFF);
    vr = std::min(vr + 7, 0xFFFF);
  }
  const Pb after = Pb::load(kVoice);
  EXPECT_EQ(after.w[13], vl);
  EXPECT_EQ(after.w[15], 0xFFFF);
}

TEST_F(Voice, AuxBSendsSplitIntoSideAndBackForTheDiscreteBlock) {
  for (u32 k = 0; k < 200; ++k) aramPut16(k, 10000);
  Pb pb = voice(0x0A, 0, 199);
  pb.w[9] = pb.w[11] = 0x2000;
  pb.w[17] = pb.w[19] = 0x6000;  // r = (0xC000 - 0x4000) / 0x10000 = 0.5
  pb.store(kVoice);
  rampTable({});
  // The game returns its rear untouched: the voices' own split is kept.
  List().ramp(kRamp).voices(kVoice).aux(16, kRear, kRear).output().end();
  runFrame();
  const rt::i16* f = rt::axDiscreteBlock(mem(kOut, 640), 160);
  ASSERT_NE(f, nullptr);
  const i32 b = i32((i64(10000) * 0x6000) >> 15);  // 18750
  const i32 split = i32(std::llround(std::sqrt(0.5f) * f32(b)));
  const i32 l = i32((i64(10000) * 0x2000) >> 15);
  for (int i = 0; i < 160; ++i) {
    const rt::i16* fr = f + 8 * i;
    EXPECT_EQ(fr[0], l);  // the front without the rear
    EXPECT_EQ(fr[1], l);
    EXPECT_EQ(fr[2], b);
    EXPECT_EQ(fr[3], b);
    EXPECT_EQ(fr[4], split);
    EXPECT_EQ(fr[6], split);
  }
  EXPECT_EQ(outChannel(0), std::vector<i16>(160, i16(l + b)));
  EXPECT_EQ(outChannel(1), std::vector<i16>(160, i16(l - b)));
}

TEST_F(Voice, AChangedRearSampleGoesWholeToTheSideSpeakers) {
  for (u32 k = 0; k < 400; ++k) aramPut16(k, 10000);
  Pb pb = voice(0x0A, 0, 399);
  pb.w[9] = 0;
  pb.w[17] = 0x8000;
  pb.store(kVoice);
  rampTable({});
  List().ramp(kRamp).voices(kVoice).aux(16, kRear, kRear).output().end();
  runFrame();
  // The next frame returns the first upload with one sample changed.
  put32(kRear + 4 * 5, 777);
  List().ramp(kRamp).voices(kVoice).aux(16, kRear + 0x1000, kRear).output().end();
  runFrame();
  const rt::i16* f = rt::axDiscreteBlock(mem(kOut, 640), 160);
  ASSERT_NE(f, nullptr);
  // M = 0, B = 0x8000: all back, no side.
  EXPECT_EQ(f[8 * 4 + 4], 10000);
  EXPECT_EQ(f[8 * 4 + 6], 0);
  EXPECT_EQ(f[8 * 5 + 4], 0);
  EXPECT_EQ(f[8 * 5 + 6], 777);
  EXPECT_EQ(f[8 * 5 + 2], 777);
}

// ---- updates, de-pop, stop -------------------------------------------------

TEST_F(Voice, AnUpdateStopsTheVoiceAndDePopComesFromItsLastSample) {
  for (u32 k = 0; k < 200; ++k) aramPut16(k, i16(300 + 10 * k));
  Pb pb = voice(0x0A, 0, 199);
  pb.w[11] = 0x4000;  // R at half
  pb.w[21] = 0x8000;  // aux B S
  pb.w[36] = 2;       // two updates in millisecond 2
  pb.set32(39, kUpdates);
  put16(kUpdates, 122);  // skipped, but it counts
  put16(kUpdates + 2, 5);
  put16(kUpdates + 4, 7);  // running = 0
  put16(kUpdates + 6, 0);
  const auto out = play(pb, 1);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 300 + 10 * i);
  for (int i = 64; i < 160; ++i) EXPECT_EQ(out[i], 0);
  const Pb after = Pb::load(kVoice);
  const i32 last = 300 + 10 * 63;
  EXPECT_EQ(after.w[7], 0);
  EXPECT_EQ(i16(after.w[41]), last);      // L
  EXPECT_EQ(i16(after.w[44]), last / 2);  // R
  EXPECT_EQ(i16(after.w[49]), last);      // aux B S
  EXPECT_EQ(after.w[42], 0);
  EXPECT_EQ(after.get32(61), 64u);
  // A stopped voice still gets its block written back, with de-pop 0.
  play(Pb::load(kVoice), 1);
  EXPECT_EQ(Pb::load(kVoice).w[41], 0);
  EXPECT_EQ(devtest::g_watched.back().what, "DSP output");
}

TEST_F(Voice, TheWalkFollowsLinksReadBeforeUpdatesAndStopsAt256) {
  for (u32 k = 0; k < 14000; ++k) aramPut16(k, 1);
  // A circle of three voices: the walk renders 256 blocks and stops.
  for (u32 k = 0; k < 3; ++k) {
    Pb pb = voice(0x0A, 0, 13999);
    pb.set32(0, kVoice + 0x100 * ((k + 1) % 3));
    pb.store(kVoice + 0x100 * k);
  }
  standardList(kVoice);
  runFrame();
  EXPECT_EQ(rt::axDspStats(), "1 lists, 256 voice frames");
  // 86 renders of voice 0, 85 of each of the others: one sample each per frame.
  EXPECT_EQ(outChannel(0), std::vector<i16>(160, 256));
  EXPECT_EQ(Pb::load(kVoice).get32(61), 86u * 160);
}

}  // namespace
