#pragma once
// Voice rendering: one parameter block per voice, one 5 ms frame at a time,
// into the mix buses. The AX block has 122 words; MusyX's 94-word block
// shares its layout and differs in a few rules (Flavor).
#include "runtime/audio/ax_mix.h"

namespace rt::ax {

using Poly = i16[128][4];
// The four-tap resampling table: windowed sinc, each row summing to 32767.
void buildPoly(Poly& poly);

enum class Flavor { Ax, Musyx };

// Word indexes of the voice block.
enum VoiceWord : u32 {
  kNextHi = 0,
  kSrcType = 4,
  kMixerCtrl = 6,
  kRunning = 7,
  kIsStream = 8,
  kSendL = 9,
  kSendR = 11,
  kSendAL = 13,
  kSendAR = 15,
  kSendBL = 17,
  kSendBR = 19,
  kSendBS = 21,
  kSendS = 23,
  kSendAS = 25,
  kInitialDelay = 27,
  kUpdateCounts = 34,
  kUpdateListHi = 39,
  kDepop = 41,
  kEnvVol = 50,
  kEnvStep = 51,
  kLooping = 55,
  kFormat = 56,
  kLoopHi = 57,
  kEndHi = 59,
  kCurHi = 61,
  kCoefs = 63,
  kGain = 79,
  kPredScale = 80,
  kHist1 = 81,
  kHist2 = 82,
  kRatioHi = 83,
  kFrac = 85,
  kSrcHist = 86,
  kLoopPredScale = 90,
  kLoopHist1 = 91,
  kLoopHist2 = 92,
  kLpfOn = 93,  // MusyX: its loop counter
  kLpfY = 94,
  kLpfA0 = 95,
  kLpfB0 = 96,
};

constexpr u32 kAxVoiceWords = 122;
constexpr u32 kMusyxVoiceWords = 94;
constexpr u32 kMaxVoices = 256;

enum Format : u16 { kAdpcm = 0x00, kPcm16 = 0x0A, kPcm8 = 0x19 };

// One send row: volume, step and de-pop words; the row number is its bus.
struct SendRow {
  const char* name;
  u32 vol, step, depop;
};
extern const SendRow kSendRows[9];

struct VoiceMixer {
  Flavor flavor = Flavor::Ax;
  Buses* buses = nullptr;
  const Poly* poly = nullptr;
  u64 voices = 0;  // blocks read
  bool logVoices = false;  // J5_AX_VOICES and this list is one to log

  // Renders the linked list from `head`, at most 256 voices.
  void walk(u32 head);
  // One voice block for the current frame, written back.
  void render(u32 addr);

  // Diagnostics kept between frames.
  u16 notedMixer[32] = {};
  u32 notedCount = 0;
  bool delayNoted = false;
};

}  // namespace rt::ax
