#pragma once
// The AX sound microcode, emulated at the command-list level: a list whose
// address arrives in the mailbox runs at once, inside the guest's store, and
// is answered with the completion mail.
#include <string>

#include "runtime/base/state.h"
#include "runtime/base/types.h"

namespace rt {

// AX is the microcode in force when the game has "AXInit"; else MusyX.
bool axDspActive();
// One CPU->DSP mail; true when a list ran, with 0xDCD10001 in `reply`.
bool axDspMail(u32 mail, u32& reply);
// The 8-channel frames of an output block the emulation wrote, found by
// the block's bytes; null for other blocks or lengths.
const i16* axDiscreteBlock(const u8* block, u32 frames);
// "N lists, M voice frames" since the last call.
std::string axDspStats();
// The "AX  " section: the mail protocol's state.
void axSaveState(state::Writer& w);
void axLoadState(state::Reader& r);
// Back to before the first mail: the next one starts the microcode again,
// reading its log switches anew (tests).
void axResetForTest();

}  // namespace rt
