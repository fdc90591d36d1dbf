#pragma once
// The audio interface: control, volume, the sample counter and its
// interrupt; the speed and mute of the audio pacing; the timing trace.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

u32 aiRead(u32 offset);
void aiWrite(u32 offset, u32 value);
void aiRegister();
// The sample counter reached its interrupt timing (event slot 9).
void onAiCount();

// The rate the audio DMA plays at: 32000 or 48000.
u32 aiDmaRate();

// Audio pacing: the DMA runs `speed` (at least 1) times faster; muted
// blocks are not handed to the host.
void setAudioSpeed(f64 speed, bool mute);
f64 audioSpeed();
bool audioMuted();

// The timing trace of J5_AI_LOG: 'B' a block starts playing, 'M' a mix
// into a block, 'A' and 'D' the game acknowledged the AI DMA or DSP
// interrupt.
bool aiTraceOn();
void aiTraceEvent(char kind, u32 value);

// The registers, then (separately, as the section orders them) the sample
// counter's base.
void aiSaveRegisters(state::Writer& w);
StateApply aiLoadRegisters(state::Reader& r);
void aiSaveCounter(state::Writer& w);
StateApply aiLoadCounter(state::Reader& r);

}  // namespace rt
