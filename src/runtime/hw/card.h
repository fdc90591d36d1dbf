#pragma once
// The memory cards behind EXI channels 0 and 1 (slot A and slot B) and the
// image file that backs slot A. All card state sits behind one lock: the
// guest thread exchanges bytes while the save importer and the ways out of
// the process flush, copy or detach the card from their own threads.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

// Opens or creates slot A's image; from hwInit.
void cardInit();
bool cardPresent(int slot);
// The card was selected: a new command begins.
void cardSelect(int slot);
// One byte of the card's serial exchange: the byte sent, the answer.
u8 cardExchange(int slot, u8 byte);
// `len` bytes at once, under one lock; `out` (may be null) takes the answers.
void cardExchangeBlock(int slot, const u8* in, u8* out, u32 len);
// The card was deselected. True when the finished command asks for the
// EXI interrupt (an erase or page write with interrupts enabled).
bool cardDeselect(int slot);
// The first `len` bytes of the slot's image; empty without a card or when
// the image is shorter.
std::vector<u8> cardHeaderBytes(int slot, u32 len);

// Slot A's image file; empty for any other slot.
std::string cardImagePath(int slot);
// Flushes the card and copies its image; false without a card.
bool cardCurrentImage(int slot, std::vector<u8>& out);
// No more writes to the slot's file; the card goes on in memory.
void cardDetach(int slot);
// Undoes cardDetach: the next flush writes to the file again, with what
// changed while the card was detached.
void cardReattach(int slot);
// Writes every present card's changed span to its file.
void cardFlushNow();
// Card commands finished so far.
u32 cardCommandCount();

// The command in progress on the slot's card, for the hardware state
// section; the image and its file are not part of a state.
void cardSaveCommand(int slot, state::Writer& w);
StateApply cardLoadCommand(int slot, state::Reader& r);

// Test hook: replaces the write of a flush (`len` bytes at `offset` of the
// open file); returns whether every byte reached the file. Null restores the
// real write.
using CardWriteFn = bool (*)(FILE* file, long offset, const u8* data, size_t len);
void cardSetWriteHook(CardWriteFn fn);

}  // namespace rt
