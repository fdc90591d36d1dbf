#pragma once
// The serial interface: registers and the pads.
#include "runtime/base/types.h"
#include "runtime/hw/hw_state.h"

namespace rt {

// One controller port as the input poll leaves it for the serial interface.
struct PadReport {
  u8 present;
  u16 buttons;        // PADStatus button bits; 0x0080 always set
  u8 stickX, stickY;  // 0x80 is the centre
  u8 substickX, substickY;
  u8 triggerL, triggerR;  // 0 released
};

// The record of port & 3.
PadReport* padState(int port);

// Where the game's rumble motor commands go (port 0-3; 0 stop, 1 rumble,
// 2 hard stop): player input fills it at its start; nowhere until then.
using RumbleCall = void (*)(int port, u32 command);
void siSetRumbleCall(RumbleCall call);

u32 siRead(u32 offset);
void siWrite(u32 offset, u32 value);
void siRegister();
// Polls every enabled channel; each retrace (event slot 6 holds it too).
void siPollAll();
void siVBlankPoll();
// Pad 0 present, 1-3 absent, all at rest.
void siPadsInit();

// The registers; the pads are the player's, not the state's.
void siSaveState(state::Writer& w);
StateApply siLoadState(state::Reader& r);

}  // namespace rt

using rt::PadReport;
