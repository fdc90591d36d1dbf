// Display settings and the HUD situation handed to the graphics layer, each
// only when it changed: every setter drains zezedo's command FIFO first.
#include "menu/display.h"

#include <cmath>
#include <cstdlib>

#include "game/game.h"
#include "game/upper.h"
#include "gfx/bridge.h"
#include "gfx/neighbours.h"
#include "menu/menu.h"
#include "menu/menu_internal.h"
#include "platform/sdl/video.h"
#include "runtime/base/log.h"
#include "runtime/hw/vi.h"
#include "runtime/settings/settings.h"
#include "zezedo/GXZezedo.hpp"
#include "zezedo/lib/dolphin/vi/vi.hpp"
#include "zezedo/zezedo.h"

namespace rt::gfx {

namespace menu {

namespace {

// Passes display settings and the HUD's state to the graphics layer through a replaceable table of
// functions. The aspect, letterbox and HUD values are first compared with those last handed over,
// and the setter is called only on a difference. applyDisplaySettings pushes the settings, while
// hudFrameEnd closes a frame by combining its verdict with the wish left by setHudAnchoring.
// Swapping the table also forgets the remembered values, so the new setters start afresh.
bool windowSize(int* w, int* h) {
  sdl3::Window* win = zezedo_get_window();
  return win && sdl3::GetWindowSizeInPixels(win, w, h);
}

void setFullscreen(bool on) {
  sdl3::Window* w = zezedo_get_window();
  if (!w) return;
  // The masked flag is a bit, not 0 or 1, so it is made a bool before the comparison.
  if (bool(sdl3::GetWindowFlags(w) & sdl3::WINDOW_FULLSCREEN) != on) sdl3::SetWindowFullscreen(w, on);
}

// Filled by position, so the order must match DisplaySetters. Several entries share a signature,
// and swapping two of those would still compile.
const DisplaySetters kZezedo = {
    VISetFrameBufferScale,
    ZezedoSetDisplayAspect,
    ZezedoSetUberShaders,
    ZezedoSetForcedAnisotropy,
    ZezedoSetColorCorrection,
    ZezedoSetLetterboxFill,
    ZezedoSetHudAnchoring,
    ZezedoSetHudWindowSide,
    ZezedoSetHudWindowOpening,
    ZezedoSetHudAimView,
    ZezedoSetNoLetterbox,
    ZezedoSetWidenedAspects,
    windowSize,
    setFullscreen,
    viSetRate,
};

DisplaySetters s_set = kZezedo;

struct Handed {
  // displayAspectFor returns a positive value or -1, never 0, so the first aspect is always handed
  // over.
  float aspect = 0;
  // -1 here and 255 in `bars` equal neither 0 nor 1, which forces the first hand-over. The HUD
  // fields instead start at their off values and are sent only once they differ.
  int letterbox = -1;
  bool hudWanted = false;
  bool frameWorld = false;
  bool hud = false;
  int side = 0;
  bool opening = false;
  bool aim = false;
  int bars = 255;
  float widened[8] = {};
  int count = 0, next = 0;
};
Handed s_handed;

}  // namespace

// The game hooks ask for the HUD wish, the frame's verdict and the widened
// aspects through their call table.
[[maybe_unused]] const bool s_gameCalls =
    (game::upper().frameHadWorld = frameHadWorld, game::upper().setHudAnchoring = setHudAnchoring,
     game::upper().noteWidenedAspect = noteWidenedAspect, true);

void setDisplaySetters(const DisplaySetters* setters) {
  s_set = setters ? *setters : kZezedo;
  s_handed = Handed{};
}

// A fixed aspect is capped at 16:3. Otherwise -1 is returned unless the window is wider than that:
// 3840x1080 (3.56) gives -1, 7680x1080 (7.11) gives 16:3.
float displayAspectFor(settings::Aspect aspect, int width, int height) {
  const float a = settings::aspectValue(aspect);
  if (a > 0) return std::min(a, 16.0f / 3.0f);
  if (width > 0 && height > 0 && float(width) / float(height) > 16.0f / 3.0f) return 16.0f / 3.0f;
  return -1;
}

void applyDisplayAspect() {
  int w = 0, h = 0;
  // A failed call may have written one of the two, so both go back to 0, meaning an unknown size.
  if (!s_set.windowSize(&w, &h)) w = h = 0;
  const float a = displayAspectFor(settings::get().aspect, w, h);
  if (a == s_handed.aspect) return;
  s_handed.aspect = a;
  s_set.displayAspect(a);
}

float appliedDisplayAspect() { return s_handed.aspect; }

bool letterboxFillFor(settings::Aspect aspect, u32 lines) {
  // Whole-number division: at 4:3, 407 lines give 1271 and no fill, 408 give 1275 and fill.
  return aspect != settings::Aspect::A4_3 || lines * 100 / 32 > 1274;
}

}  // namespace menu

using namespace menu;

int uberShaderMode() {
  // Read once per run. While the variable is set it overrides the setting, and text that is no
  // number counts as 0.
  static const char* over = getenv("J5_UBER");
  if (over) return atoi(over);
  return settings::get().ubershaders ? 1 : 0;
}

void applyLetterboxFill() {
  // Depends on the line count as well as the setting, so the answer can change while the settings
  // stay the same.
  const bool fill = letterboxFillFor(settings::get().aspect, xfbLines());
  if (int(fill) == s_handed.letterbox) return;
  s_handed.letterbox = int(fill);
  s_set.letterboxFill(fill ? 1 : 0);
}

void applyDisplaySettings() {
  const settings::Settings& s = settings::get();
  s_set.frameBufferScale(settings::resolutionScale(s.resolution));
  applyDisplayAspect();
  s_set.uberShaders(uberShaderMode());
  s_set.anisotropy(u32(s.anisotropy));
  // Stored in hundredths: 125 becomes 1.25. The cast comes first, or the division would drop the
  // fraction.
  s_set.colorCorrection(float(s.crt_gamma) / 100.0f);
  applyLetterboxFill();
  s_set.fullscreen(s.fullscreen);
  // While cinematicSkip() holds, the rate is left alone.
  if (!cinematicSkip()) s_set.viRate(60);
}

// Only noted here; it takes effect at the next hudFrameEnd.
void setHudAnchoring(bool wanted) { s_handed.hudWanted = wanted; }

bool frameHadWorld() { return s_handed.frameWorld; }

// Without a world in the frame, or without the wish, side, opening and aim all fall back to their
// off values, and those are handed over like any other change.
void hudFrameEnd(bool world) {
  Handed& h = s_handed;
  h.frameWorld = world;
  const bool anchoring = world && h.hudWanted;
  if (anchoring != h.hud) {
    h.hud = anchoring;
    s_set.hudAnchoring(anchoring);
  }
  // The game's HUD window and aim view count only while the HUD is anchored.
  bool opening = false;
  const int side = anchoring ? hudWindowSide(&opening) : 0;
  if (!anchoring) opening = false;
  const bool aim = anchoring && firstPersonAim() && !gamePaused();
  if (side != h.side) {
    h.side = side;
    s_set.hudWindowSide(side);
  }
  if (opening != h.opening) {
    h.opening = opening;
    s_set.hudWindowOpening(opening);
  }
  if (aim != h.aim) {
    h.aim = aim;
    s_set.hudAimView(aim);
  }
  // Not tied to the anchoring, so it follows the setting in menus too.
  const int bars = settings::get().no_letterbox ? 1 : 0;
  if (bars != h.bars) {
    h.bars = bars;
    s_set.noLetterbox(u8(bars));
  }
}

void noteWidenedAspect(float aspect) {
  Handed& h = s_handed;
  // Aspects within 0.0005 count as known: after 1.7778, 1.7780 is dropped and 1.7790 is added.
  for (int i = 0; i < h.count; ++i)
    if (std::fabs(h.widened[i] - aspect) <= 0.0005f) return;
  h.widened[h.next] = aspect;
  // A ring of eight: the ninth aspect overwrites the oldest, in slot 0. Until it is full, next
  // equals count, so the filled slots are the first ones.
  h.next = (h.next + 1) % 8;
  h.count = std::min(h.count + 1, 8);
  s_set.widenedAspects(h.widened, u32(h.count));
  logf("wide", "widened camera aspect %.4f", aspect);
}

}  // namespace rt::gfx
