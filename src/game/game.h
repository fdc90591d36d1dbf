#pragma once
// The port's reading of the game's own state and the game functions it
// replaces: guest symbols, stage names, the player's status record, the
// per-retrace flags (in play, cutscene, title, radio, first person), the
// logo and intro skip and the retrace cheats.
#include <string>

#include "runtime/base/types.h"
#include "runtime/cpu/ctx.h"

namespace rt::state {
struct Writer;
struct Reader;
}  // namespace rt::state

namespace rt {

// Main memory and its uncached mirror, as one test for a record of `len`
// bytes at `addr`: the whole record lies inside one of them.
bool inMainMemory(u32 addr, u32 len);

// The stage name held by a stage slot symbol, or "".
std::string stageName(const char* slotSymbol);
// "booting", "title and menus", "cutscene", "in play" or "".
const char* stageKind(const std::string& name);
std::string areaText();
std::string gameStateText();

// The guest address of the player's status record, or 0.
u32 statusRecord();

// The per-retrace step: the logo skip, the cheats, then the tracking.
void gameStateTick();
bool gameInPlay();
bool gameInTitle();
bool gameInScene();
// May close the radio mark first.
bool tallcomOpen();
bool firstPersonAim();
bool gamePaused();
// -1 left, 1 right, 0 none; `opening` (when not null) gets whether a
// window is opening on that side.
int hudWindowSide(bool* opening);
void setGameAspect(double aspect);
double gameAspect();
// The radio screen's background was just captured (in play).
void markTallcomOpen();

// The logo and intro skip: its state (0 to 5), the picture hidden, the fast
// speed wanted, the sound muted.
extern int s_boot;
extern bool s_hide, s_fast, s_mute;
bool cinematicSkip();
void bootSkipTick();
void bootApply();
void bootShow(const char* reason);
int bootSkipState();

// The cheats that act on the game's data once per retrace.
void cheatsTick();

// The replaced game functions.
void hle_OSLink(Ctx& ctx);
void hle_TortureUpdate(Ctx& ctx);
void hle_RadarUpdate(Ctx& ctx);
void hle_PADClampCircle(Ctx& ctx);
void hle_VesperineReadCard(Ctx& ctx);
void hle_MakeProjection(Ctx& ctx);
void hle_XfbToTexture(Ctx& ctx);
void hle_DVDChangeDiskAsync(Ctx& ctx);
void hle_OverlayDraw(Ctx& ctx);

// The "HLE " save-state section: its tag alone.
void hleSaveState(state::Writer& w);
void hleLoadState(state::Reader& r);
void hleAfterLoad();

// The games whose saves the memory-reading boss recognises.
inline constexpr const char* kVesperineGames[4] = {"Pellucid", "Solvane", "Galewright", "Nocthera"};

// Unlockable extras: this game has none.
namespace unlocks {
std::string name(int index);
std::string help(int index);
int state(int index);
void set(int index, bool on);
}  // namespace unlocks

namespace game {
// Fills player input's questions about the game and the hooks' calls into
// input; at start-up, before the first retrace.
void connect();
}  // namespace game

}  // namespace rt
