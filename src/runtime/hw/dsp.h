#pragma once
// The DSP interface: the mailboxes and the DSP's boot ROM, control and
// status, the ARAM DMA and the audio DMA.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

u32 dspRead(u32 offset);
void dspWrite(u32 offset, u16 value);
void dspRegister();
// The ARAM DMA in flight completes (event slot 4).
void onAram();
// An audio DMA block boundary: the next block starts playing (slot 3).
void onAi();

// Queues a DSP->CPU mail, with the DSP interrupt when `interrupt`.
void dspPostMail(u32 mail, bool interrupt);

// Registers, mailboxes, boot state, audio DMA and ARAM completion; then,
// apart as the section orders it, the next audio block boundary.
void dspSaveState(state::Writer& w);
StateApply dspLoadState(state::Reader& r);
void dspSaveAiDue(state::Writer& w);
StateApply dspLoadAiDue(state::Reader& r);

}  // namespace rt
