#pragma once
// The MusyX sound microcode, emulated at the command-list level like AX,
// for games without the AX library.
#include <string>

#include "runtime/base/state.h"
#include "runtime/base/types.h"

namespace rt {

struct Ctx;

bool musyxDspMail(u32 mail, u32& reply);
const i16* musyxDiscreteBlock(const u8* block, u32 frames);
std::string musyxDspStats();
// The "MUSY" section, written whichever microcode is in force.
void musyxSaveState(state::Writer& w);
void musyxLoadState(state::Reader& r);
// Back to before the first mail (tests).
void musyxResetForTest();
// Hook body for the game's MusyX command-list builder.
void hle_salBuildCommandList(Ctx& ctx);

}  // namespace rt
