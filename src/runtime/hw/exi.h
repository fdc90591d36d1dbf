#pragma once
// The external interface: registers, memory card, clock and SRAM.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

u32 exiRead(u32 offset);
void exiWrite(u32 offset, u32 value);
void exiRegister();
// The SRAM as a fresh console holds it.
void exiSramDefaults();
// Opens or creates the card image of slot A and derives the SRAM's flash ID
// from a formatted card's header.
void exiCardInit();

// The 64 SRAM bytes.
u8* exiSram();

// Registers, SRAM and the clock/SRAM transfer; the cards' command states
// come from the card file.
void exiSaveState(state::Writer& w);
StateApply exiLoadState(state::Reader& r);

// Test hook: the host clock the RTC reads, in seconds since 1970; null
// restores time().
void exiSetClock(i64 (*unixNow)());

}  // namespace rt
