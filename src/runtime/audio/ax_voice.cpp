// Voice rendering: updates per millisecond, sample fetch from ARAM (ADPCM,
// PCM16, PCM8), resampling, the low-pass filter, the envelope, the nine
// sends with their ramps and surround split, and the de-pop values.
#include "runtime/audio/ax_voice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/base/log.h"
#include "runtime/hw/aram.h"
#include "runtime/hw/hw_calls.h"

namespace rt::ax {

// Rows must stay in the order of Buses::bus(), since sends() uses the row number as the bus number
// and takes rows 6 and 7 for aux B left and right. The block's own word order differs: S sits at
// word 23, after bL at 17.
const SendRow kSendRows[9] = {
    {"L", 9, 10, 41},  {"R", 11, 12, 44},  {"S", 23, 24, 47},  {"aL", 13, 14, 42}, {"aR", 15, 16, 45},
    {"aS", 25, 26, 48}, {"bL", 17, 18, 43}, {"bR", 19, 20, 46}, {"bS", 21, 22, 49},
};

namespace {

// One millisecond at 32 kHz; five of them fill the 160 samples of a frame.
constexpr u32 kMs = 32;
constexpr f64 kPi = 3.14159265358979323846;

f64 tap(f64 x) {
  const f64 sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
  const f64 w = std::fabs(x) < 2 ? std::cos(kPi * x / 4) : 0.0;
  return w * sinc;
}

i32 roundCoef(f64 v) { return i32(std::llround(v)); }  // halves away from zero

bool voicesLog() {
  static const bool on = envFlag("J5_AX_VOICES");
  return on;
}

// Which send rows MusyX mixes, from the mixer-control word.
bool musyxEnabled(u32 row, u16 mc) {
  // Aux B opens on either bit of 0x12. With 0x11, for example, L, R, aL, aR, aS, bL and bR are
  // mixed, while S and bS stay off because both need 0x4.
  const bool a = mc & 0x1, b = mc & 0x12, s = mc & 0x4;
  switch (row) {
    case 0:
    case 1:
      return true;
    case 2:
      return s;
    case 3:
    case 4:
      return a;
    case 5:
      return a && (mc & 0x14);
    case 6:
    case 7:
      return b;
    default:
      return b && s;
  }
}

// A host-order copy of the block, sized for AX. With MusyX only the first 94 words are filled, so
// code that runs for both flavors must not read past word 93.
struct Voice {
  u16 w[kAxVoiceWords];
  bool ended = false;
  i32 peak = 0;

  u32 get32(u32 hi) const { return u32(w[hi]) << 16 | w[hi + 1]; }
  void set32(u32 hi, u32 v) { w[hi] = u16(v >> 16), w[hi + 1] = u16(v); }
  i16 s(u32 i) const { return i16(w[i]); }
};

// One input sample at the voice's current address.
i32 fetch(Voice& v, Flavor flavor) {
  if (v.ended) return 0;
  const u8* aram = aramBase();
  // The unit of the address depends on the format: bytes for PCM8, 16-bit words for PCM16, nibbles
  // for ADPCM. The masks below keep each access within 16 MB of ARAM.
  u32 cur = v.get32(kCurHi);
  const u16 fmt = v.w[kFormat];
  i32 sample = 0;
  if (fmt == kPcm8) {
    const i8 x = i8(aram[cur & 0xFFFFFF]);
    sample = clamp16(i64(x) * v.w[kGain]);
  } else if (fmt == kPcm16) {
    const u8* p = aram + 2 * (cur & 0x7FFFFF);
    const i16 x = i16(p[0] << 8 | p[1]);
    // Gain has 11 fraction bits here, so 2048 leaves the sample unchanged; PCM8 above multiplies
    // by the whole gain.
    sample = clamp16((i64(x) * v.w[kGain]) >> 11);
  } else if (fmt == kAdpcm) {
    u16 ps = v.w[kPredScale];
    // An address that is a multiple of 16 nibbles points at a frame header. At 0x20 the header is
    // byte 0x10, and decoding goes on at nibble 0x22, the first of byte 0x11.
    if ((cur & 0xF) == 0) {
      ps = aram[(cur >> 1) & 0xFFFFF8];
      v.w[kPredScale] = ps;
      cur |= 2;  // past the frame's header byte
    }
    const u8 byte = aram[(cur >> 1) & 0xFFFFFF];
    i32 nibble = (cur & 1) ? byte & 0xF : byte >> 4;
    if (nibble > 7) nibble -= 16;
    const u32 pair = (ps >> 4) & 7;
    const i64 c0 = v.s(kCoefs + 2 * pair), c1 = v.s(kCoefs + 2 * pair + 1);
    const i64 h1 = v.s(kHist1), h2 = v.s(kHist2);
    const i64 x = i64(nibble) * (i64(1) << (ps & 0xF));
    // Coefficients have 11 fraction bits and 1024 rounds the sum. Nibble 3 with scale 2 gives x =
    // 12; with c0 = 2048, c1 = 0 and h1 = 100 the result is 230400 >> 11 = 112.
    sample = clamp16((x * 2048 + c0 * h1 + c1 * h2 + 1024) >> 11);
    v.w[kHist2] = u16(h1);
    v.w[kHist1] = u16(sample);
  }
  // The end address is inclusive: its sample has been fetched by now, and only the next address is
  // decided here.
  if (cur == v.get32(kEndHi)) {
    if (v.w[kLooping]) {
      cur = v.get32(kLoopHi);
      if (fmt == kAdpcm) {
        // A loop may start in the middle of a frame, where no header is read, so the predictor and
        // scale come from the block.
        v.w[kPredScale] = v.w[kLoopPredScale];
        // A stream keeps decoding on from where it was.
        if (!v.w[kIsStream]) v.w[kHist1] = v.w[kLoopHist1], v.w[kHist2] = v.w[kLoopHist2];
      }
      if (flavor == Flavor::Musyx) ++v.w[kLpfOn];  // the loop counter
    } else if (flavor == Flavor::Musyx) {
      // MusyX parks a finished voice at its loop start, decoder cleared.
      cur = v.get32(kLoopHi);
      if (fmt == kAdpcm) v.w[kPredScale] = v.w[kHist1] = v.w[kHist2] = 0;
    } else {
      v.ended = true;
      cur += 1;
    }
  } else {
    cur += 1;
  }
  v.set32(kCurHi, cur);
  return sample;
}

// Input samples one output sample may consume. Ratios below 8.0 (three
// octaves up, past any pitch the sound library asks for) are exact; a
// larger one, which only a damaged block holds, plays at 8.0, so no voice
// costs more than eight fetches a sample.
constexpr u64 kMaxFetches = 8;

// Keeps a 16.16 position and pulls as many inputs as its whole part says. At ratio 0x18000 from 0,
// the first output fetches one sample and leaves 0x8000, the second fetches two and leaves 0. The
// four-sample history and the fraction go back into the block, so the next millisecond joins
// without a click.
void resample(Voice& v, Flavor flavor, const Poly& poly, i32 (&out)[kMs]) {
  const u16 type = v.w[kSrcType];
  const u32 ratio = type == 2 ? 0x10000 : v.get32(kRatioHi);
  u64 frac = v.w[kFrac];
  i32 h[4] = {v.s(kSrcHist), v.s(kSrcHist + 1), v.s(kSrcHist + 2), v.s(kSrcHist + 3)};
  for (u32 i = 0; i < kMs; ++i) {
    frac += ratio;
    const u64 n = std::min(frac >> 16, kMaxFetches);
    frac &= 0xFFFF;
    for (u64 k = 0; k < n; ++k) {
      // An ended voice fetches silence: once its history is silent, more
      // of it changes nothing.
      if (v.ended && (h[0] | h[1] | h[2] | h[3]) == 0) break;
      const i32 x = fetch(v, flavor);
      h[0] = h[1], h[1] = h[2], h[2] = h[3], h[3] = x;
    }
    if (type == 0) {
      // The top seven bits of the fraction pick the row: 0x8000 is row 64, halfway between h[1]
      // and h[2].
      const i16* c = poly[frac >> 9];
      out[i] = clamp16((i64(c[0]) * h[0] + i64(c[1]) * h[1] + i64(c[2]) * h[2] + i64(c[3]) * h[3]) >> 15);
    } else if (type == 1) {
      out[i] = i32(h[1] + ((i64(h[2] - h[1]) * frac) >> 16));
    } else {
      out[i] = h[3];
    }
  }
  v.w[kFrac] = u16(frac);
  for (u32 k = 0; k < 4; ++k) v.w[kSrcHist + k] = u16(h[k]);
}

void lowPass(Voice& v, i32 (&x)[kMs]) {
  const i64 a0 = v.w[kLpfA0], b0 = v.w[kLpfB0];
  i64 y = v.s(kLpfY);
  for (i32& s : x) {
    // One-pole filter with 0x8000 as 1.0. With both factors 0x4000, y = 1000 and s = 2000 give
    // 1500.
    y = clamp16((y * b0 + s * a0) >> 15);
    s = i32(y);
  }
  v.w[kLpfY] = u16(y);
}

void envelope(Voice& v, i32 (&x)[kMs]) {
  i32 vol = v.w[kEnvVol];
  const i32 step = v.s(kEnvStep);
  for (i32& s : x) {
    // 0x8000 is unity and 0xFFFF almost doubles, so the result may exceed 16 bits; it is not
    // clamped. The step applies after the sample, so the first one uses the stored volume.
    s = i32((i64(s) * vol) >> 15);
    v.peak = std::max(v.peak, std::abs(s));
    vol = std::clamp(vol + step, 0, 0xFFFF);
  }
  v.w[kEnvVol] = u16(vol);
}

void sends(Voice& v, Flavor flavor, u16 mixerCtrl, Buses& b, u32 m, const i32 (&x)[kMs]) {
  const f32 main = f32(v.w[kSendL]) + f32(v.w[kSendR]);
  const f32 auxB = f32(v.w[kSendBL]) + f32(v.w[kSendBR]);
  f32 r = 0;
  // r is how far aux B outweighs main, from the volumes at the start of this millisecond. Main
  // 0x2000 and aux B 0x6000 give 0.5, so side and back each take 0.707; the squares add up to 1,
  // which keeps the power. Without more aux B than main, all goes to the side.
  if (main + auxB > 0) r = std::clamp((auxB - main) / (main + auxB), 0.0f, 1.0f);
  const f32 back = std::sqrt(r), side = std::sqrt(1 - r);
  for (u32 row = 0; row < 9; ++row) {
    const SendRow& sr = kSendRows[row];
    i32 vol = v.w[sr.vol];
    const i32 step = v.s(sr.step);
    // Both must be zero to skip: volume 0 with a positive step is a fade-in.
    if (vol == 0 && step == 0) continue;
    // A disabled row also keeps its volume word, as its ramp does not advance.
    if (flavor == Flavor::Musyx && !musyxEnabled(row, mixerCtrl)) continue;
    i32* bus = b.bus(row) + kMs * m;
    for (u32 i = 0; i < kMs; ++i) {
      const i32 c = i32((i64(x[i]) * vol) >> 15);
      bus[i] = wrapAdd(bus[i], c);
      if (row == 6 || row == 7) {
        b.auxBSide[row - 6][kMs * m + i] += side * f32(c);
        b.auxBBack[row - 6][kMs * m + i] += back * f32(c);
      }
      vol = std::clamp(vol + step, 0, 0xFFFF);
    }
    v.w[sr.vol] = u16(vol);
  }
}

void logVoice(const Voice& v, u32 addr) {
  const u16* w = v.w;
  const char* mode = !w[kLooping] ? "once" : w[kIsStream] ? "stream" : "loop";
  logf("ax",
       "voice %08X fmt %02X %s cur %08X end %08X loop %08X ratio %04X%04X src %u ve %04X%+d | L %04X R %04X S %04X aL "
       "%04X aR %04X aS %04X bL %04X bR %04X bS %04X mc %04X lpf %u | peak %d",
       addr, w[kFormat], mode, v.get32(kCurHi), v.get32(kEndHi), v.get32(kLoopHi), w[kRatioHi], w[kRatioHi + 1],
       w[kSrcType], w[kEnvVol], int(v.s(kEnvStep)), w[kSendL], w[kSendR], w[kSendS], w[kSendAL], w[kSendAR],
       w[kSendAS], w[kSendBL], w[kSendBR], w[kSendBS], w[kMixerCtrl], w[kLpfOn], v.peak);
}

}  // namespace

void buildPoly(Poly& poly) {
  for (int k = 0; k < 128; ++k) {
    const f64 x = f64(k) / 128;
    // The taps sit at -1, 0, 1 and 2 around h[1], matching the history order in resample().
    const f64 h[4] = {tap(-1 - x), tap(-x), tap(1 - x), tap(2 - x)};
    const f64 sum = h[0] + h[1] + h[2] + h[3];
    const i32 c0 = roundCoef(h[0] / sum * 32767), c1 = roundCoef(h[1] / sum * 32767),
              c2 = roundCoef(h[2] / sum * 32767);
    poly[k][0] = i16(c0), poly[k][1] = i16(c1), poly[k][2] = i16(c2);
    // The last coefficient takes the rounding remainder, so each row keeps the same gain at steady
    // input.
    poly[k][3] = i16(u16(32767 - (c0 + c1 + c2)));
  }
}

void VoiceMixer::walk(u32 head) {
  u32 addr = head;
  // The limit also ends a list that links back to itself.
  for (u32 n = 0; n < kMaxVoices && addr; ++n) {
    const u8* link = guest(addr, 4);
    if (!link) return;
    const u32 next = be32(link);  // before the updates can change it
    render(addr);
    addr = next;
  }
}

// Each millisecond runs in a fixed order: updates, resampling, filter, envelope, sends. A block
// that never runs in the frame is still written back, with its updates applied and its de-pop
// words 0.
void VoiceMixer::render(u32 addr) {
  const bool ax = flavor == Flavor::Ax;
  const u32 words = ax ? kAxVoiceWords : kMusyxVoiceWords;
  u8* block = guest(addr, words * 2);
  if (!block) return;
  ++voices;
  Voice v;
  for (u32 i = 0; i < words; ++i) v.w[i] = be16(block + 2 * i);
  // Taken before the updates, so for MusyX a change to this word in mid-frame decides the sends
  // only from the next frame on.
  const u16 mixerCtrl = v.w[kMixerCtrl];
  // One list serves all five milliseconds: the pointer runs on, and the counts say how many
  // four-byte entries (word index, value) belong to each.
  u32 updates = v.get32(kUpdateListHi);
  i32 last = 0;
  bool rendered = false;
  for (u32 m = 0; m < 5; ++m) {
    for (u32 n = v.w[kUpdateCounts + m]; n > 0; --n) {
      const u8* p = guest(updates, 4);
      updates += 4;
      if (!p) break;
      const u16 index = be16(p);
      // The bound drops entries that would write outside the block.
      if (index < words) v.w[index] = be16(p + 2);
    }
    // Tested after the updates, so an entry can start or stop the voice at any millisecond of the
    // frame.
    if (v.w[kRunning] != 1) continue;
    if (!rendered && ax) {
      const u16 mc = v.w[kMixerCtrl];
      bool known = false;
      for (u32 k = 0; k < notedCount; ++k) known |= notedMixer[k] == mc;
      if (!known && notedCount < 32) {
        notedMixer[notedCount++] = mc;
        std::string on;
        for (const SendRow& sr : kSendRows)
          if (v.w[sr.vol] || v.w[sr.step]) on += std::string(" ") + sr.name;
        logf("ax", "mixer control %04X: volume on%s", mc, on.empty() ? " none" : on.c_str());
      }
      if (v.w[kInitialDelay] && !delayNoted) {
        delayNoted = true;
        logf("ax", "a voice uses the initial time delay (surround panning): not applied");
      }
    }
    rendered = true;
    i32 x[kMs];
    resample(v, flavor, *poly, x);
    if (ax && v.w[kLpfOn]) lowPass(v, x);
    envelope(v, x);
    sends(v, flavor, mixerCtrl, *buses, m, x);
    // The millisecond in which the sample ends is still mixed whole, its tail fading through the
    // resampler's history.
    if (v.ended) v.w[kRunning] = 0;
    last = x[kMs - 1];
  }
  for (u32 row = 0; row < 9; ++row) {
    const SendRow& sr = kSendRows[row];
    const bool on = ax || musyxEnabled(row, mixerCtrl);
    // The level the voice last reached on each send: a last sample of 8000 at volume 0x4000 stores
    // 4000. A voice that stopped earlier in the frame keeps the sample of its last rendered
    // millisecond.
    v.w[sr.depop] = on ? u16(clamp16((i64(last) * v.w[sr.vol]) >> 15)) : 0;
  }
  if (rendered && ax && logVoices && voicesLog()) logVoice(v, addr);
  for (u32 i = 0; i < words; ++i) put16(block + 2 * i, v.w[i]);
  watchHost(addr, words * 2, "DSP PB write-back");
}

}  // namespace rt::ax
