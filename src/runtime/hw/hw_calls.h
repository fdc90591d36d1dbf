#pragma once
// What the hardware devices call in other pieces. Pieces that have not landed
// are stand-ins in qv_standins; tests supply their own fakes.
#include <string>

#include "runtime/base/types.h"

namespace rt {

// Timed events: arm a slot with an absolute due time, disarm it, ask.
void schedule(int slot, u64 due);
void unschedule(int slot);
bool scheduled(int slot);

// The disc drive: reads through the file mods; false when no image is open
// or the range is past its end.
bool discRead(u64 offset, void* dst, u32 len);
// The disc in the drive, 0 or 1.
int discNumber();
// The image path known for disc 0 or 1, or empty.
std::string discPath(int disc);
// Puts disc 0 or 1 in the drive; false keeps the old disc.
bool discInsert(int disc);
// "path+0x…" of the disc file holding the offset, or empty.
std::string discFileAt(u64 offset);

// The store watch learns of host writes into guest memory.
void watchHost(u32 addr, u32 len, const char* what);

// The sound microcode in force: AX when the game has the AX library, else
// MusyX. Each takes one CPU->DSP mail while the microcode runs and returns
// true when the DSP answers, with the answer in `reply`.
bool axDspActive();
bool axDspMail(u32 mail, u32& reply);
bool musyxDspMail(u32 mail, u32& reply);

namespace audio {
// Plays one block: `frames` stereo frames of big-endian 16-bit samples at
// `rate` (32000 or 48000). The host output copies them.
void push(const u8* data, u32 frames, u32 rate);
}  // namespace audio

namespace gfx {
// A message over the picture for `seconds` (at least 1).
void toast(const std::string& text, f64 seconds);
}  // namespace gfx

}  // namespace rt
