#pragma once
// What start-up and the per-retrace hook call in other pieces. Pieces that
// have not landed are stand-ins in qv_standins (startup_standin.cpp).
#include <string>

#include "runtime/audio/audio.h"
#include "runtime/base/types.h"

namespace rt {

namespace mods {
// The Dolphin import named on the command line; its result is the exit status.
int importCommandLine(const std::string& list);
// Loads the cheat codes.
void codesInit();
// One pass of the cheat codes at boot.
void codesBoot();
}  // namespace mods

namespace ra {
// Achievements start with the disc chosen so far (may be empty).
void init(const std::string& discPath);
// The disc the player settled on.
void setDisc(const std::string& discPath);
// The area part of the rich-presence text ("" when none), which the game
// hooks give the presence for a stage without a place name of its own.
std::string richPresenceArea();
}  // namespace ra

namespace gfx {
// Opens the window and may run the launcher, which shows `notice` and may
// replace `discPath`; false when there is no window.
bool init(int argc, char** argv, std::string& discPath, const std::string& notice);
// Hotkeys, input poll and the window's events, once per retrace.
void vblank();
// Frames the graphics bridge has ended.
u64 frames();
// The graphics layer's statistics line.
std::string stats();
// Closes the window and the graphics layer; input's thread stops first, as
// it uses the controllers the window's shutdown quits.
void shutdown();
}  // namespace gfx

namespace input {
// Starts the input layer; `withWindow` false without graphics.
void init(bool withWindow);
// Polls the pads; once per retrace without a window.
void poll();
// Stops the joystick thread.
void shutdown();
}  // namespace input

namespace state {
// Scripted save and load requests, once per retrace.
void scriptTick();
}  // namespace state

// Statistics of the sound microcode in use.
bool axDspActive();
std::string axDspStats();
std::string musyxDspStats();

}  // namespace rt
