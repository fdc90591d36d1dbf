#pragma once
// Save states: eight slot files, each the whole running game. Requests come
// from the player's controls at any time on the main thread; the work runs
// at the guest's next safepoint, the capture and the restore on the root
// fiber, and a background thread compresses and writes the file.
#include <string>

#include "runtime/base/types.h"

namespace rt::state {

enum class Op : u32 { None = 0, Save = 1, Load = 2 };

constexpr i32 kSlots = 8;

// Asks for a save or load of slot 1-8 at the next safepoint; another slot is
// ignored, and a later request before that safepoint replaces this one.
void request(Op op, i32 slot);

// The slot's label for the menu and the hotkeys: the save's date and time,
// with " (OLD)" when this program cannot load it; empty for an empty slot.
std::string slotInfo(i32 slot);

// The slot's file.
std::string slotPath(i32 slot);

// The text of the last load that was refused, empty before any.
const std::string& lastError();

// Waits for the background writer when one runs; quit, reset and restart
// call it before the process ends or is replaced.
void finishWrites();

// Once per retrace: the scripted requests of J5_STATE_SCRIPT, and the news
// of a write that finished.
void scriptTick();

}  // namespace rt::state
