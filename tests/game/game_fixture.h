#pragma once
// The game's addresses on fixture memory: a symbol table that holds the
// game's own addresses, small host "game bodies" for the hooked functions,
// and recorders for what the hooks and the tracking call below and above.
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace gametest {

using rt::u32;

// The game's data addresses, as its symbol list gives them.
constexpr u32 kWeaponAmmoPtr = 0x80556C90, kWeaponAmmoMaxPtr = 0x80556C94, kItemCountPtr = 0x80556C98;
constexpr u32 kHudWindowFlags = 0x80556CB8, kFirstPersonFlag = 0x8055772C, kCorvinActorPtr = 0x8055780C;
constexpr u32 kMagazineSize = 0x80580936, kMagazineRounds = 0x8058093A;
constexpr u32 kStageSlotA = 0x805A18F8, kStageSlotB = 0x805A345C, kPadClampRegion = 0x800630B0;
constexpr u32 kXfbRenderModePtr = 0x8020BD50, kXfbToTextureBlack = 0x8020E568;
// The hooked functions.
constexpr u32 kOSLink = 0x8002148C, kTortureUpdate = 0x7F0A41E4, kRadarUpdate = 0x7F2ED5A8;
constexpr u32 kPADClampCircle = 0x8002DE34, kVesperineReadCard = 0x7F04E08C, kMakeProjection = 0x7F114BA0;
constexpr u32 kXfbToTexture = 0x8004CB44, kDVDChangeDiskAsync = 0x80029AF0, kOverlayDraw = 0x7F2E43A4;

// Where the fixture puts the player's data: the status record and the
// arrays the game points at.
constexpr u32 kStatus = 0x80400000, kAmmo = kStatus + 0x2D4, kAmmoMax = 0x80401000, kItems = kAmmo + 0x90;
constexpr u32 kActor = 0x80402000;
// The translated module's load address in the fixture's module table.
constexpr u32 kModule = 0x80500000;

// What the fakes saw, in order, one line each ("vi 600", "io CC008000 61/1",
// "hold 1", "flight 0", "disc 1", ...). The game bodies add theirs.
extern std::vector<std::string> g_calls;
extern u32 g_retrace;
extern u32 g_cardCommands;
extern u32 g_shadeRingSeenAt;
extern bool g_frameHadWorld;

// The address space, the tables and the call table filled with the fakes;
// settings at their defaults. Run in a child: the hooks keep process statics.
void setUp();
// The hooks' bodies resolve the game's own by symbol; with `hooked` false
// none is found.
void setHooked(bool hooked);

void be16(u32 ea, int v);
void be32(u32 ea, u32 v);
int s16(u32 ea);
void stage(u32 slot, const char* name);

// Runs `body` in a fresh child; the result holds standard error without
// time stamps, and the child's calls as "call: ..." lines after it.
qvtest::ChildResult inChild(const std::function<void()>& body);
// The lines of `text` that contain `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part);
// The lines of `text` that begin with `prefix`.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix);
// Prints the recorded calls as "call: ..." lines and clears them.
void flushCalls();

}  // namespace gametest
