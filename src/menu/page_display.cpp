// The DISPLAY and AUDIO pages.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "gfx/bridge.h"
#include "menu/menu_internal.h"
#include "online/cpuspeed/cpuspeed.h"
#include "runtime/audio/audio.h"
#include "zezedo/GXZezedo.hpp"

namespace rt::gfx::menu {

namespace {

// A selector row over positions first..last; true when the position moved.
bool selectorRow(const char* label, const char* id, const char* help, int& pos, int first, int last, const char* text) {
  // The row is drawn first because its selected flag feeds both the selector widget and the step
  // logic.
  const bool selected = rowBegin(label, help);
  // The two comparisons tell the widget whether a position exists on either side: in a row of 0 to
  // 4 standing at 4 they are true and false.
  const int click = selector(id, text, pos > first, pos < last, selected);
  const int next = selectorStep(pos, first, last, click, selected);
  // pos is written only when the step gives a different position, so a caller may convert and
  // store it whenever this returns true and leave its setting alone otherwise.
  if (next == pos) return false;
  pos = next;
  return true;
}

// Records that a setting was edited. The display flag is only ever raised here, so a mark(false)
// later in the same frame does not cancel an earlier mark(true).
void mark(bool display) {
  state().changed = true;
  if (display) state().display = true;
}

// The enum's numeric values serve directly as positions 0 to 4, so reordering settings::Resolution
// would reorder this row. The name is looked up before the step, which means a new choice shows
// its name from the next frame.
void resolutionRow(settings::Settings& s) {
  int pos = int(s.resolution);
  if (selectorRow("Internal resolution", "resolution",
                  "What the game renders at. Window size follows the window; 4K renders 2160 lines whatever the "
                  "window size.",
                  pos, 0, 4, settings::resolutionName(s.resolution))) {
    s.resolution = settings::Resolution(pos);
    mark(true);
  }
}

// Compares the current setting with the one remembered in msaaAtStart, because a change here waits
// for the next start. With 1 remembered, choosing 4 shows "4x MSAA (NEXT START)" and going back
// shows plain "OFF".
void msaaRow(settings::Settings& s) {
  State& st = state();
  // A negative value means nothing is remembered yet. This has to run before the selector below
  // can edit s.msaa, or the edited value would be taken for the starting one.
  if (st.msaaAtStart < 0) st.msaaAtStart = s.msaa;
  const bool startOn = st.msaaAtStart >= 4, on = s.msaa >= 4;
  const char* text = on ? (startOn ? "4x MSAA" : "4x MSAA (NEXT START)") : (startOn ? "OFF (NEXT START)" : "OFF");
  const char* help = s.msaa == st.msaaAtStart
                         ? "Smooths the edges of 3D objects (4x MSAA). Takes effect at the next start."
                         : "Smooths the edges of 3D objects (4x MSAA). TAKES EFFECT AT THE NEXT START.";
  int pos = on ? 1 : 0;
  if (selectorRow("Anti-aliasing", "msaa", help, pos, 0, 1, text)) {
    // Only 1 and 4 are written, though any stored value of 4 or more is shown as on. The display
    // flag stays untouched, unlike for the rows that call mark(true).
    s.msaa = pos ? 4 : 1;
    mark(false);
  }
}

void anisotropyRow(settings::Settings& s) {
  static constexpr const char* kNames[5] = {"OFF", "2x", "4x", "8x", "16x"};
  static constexpr int kLevels[5] = {1, 2, 4, 8, 16};
  const int a = s.anisotropy;
  // Maps any stored number to a position, rounding values between the levels up: 3 shows as 4x, 6
  // as 8x and anything above 8 as 16x. The stored number stays as it is until the row moves; from
  // 6, one step down then writes 4 and one step up writes 16.
  int pos = a < 2 ? 0 : a == 2 ? 1 : a <= 4 ? 2 : a <= 8 ? 3 : 4;
  if (selectorRow("Anisotropic filtering", "anisotropy",
                  "Keeps textures sharp at steep angles (floors, walls and corridors running away from the camera). "
                  "Off: only where the game asks for it.",
                  pos, 0, 4, kNames[pos])) {
    s.anisotropy = kLevels[pos];
    mark(true);
  }
}

void aspectRow(settings::Settings& s) {
  // Display order of the aspect values. Value 6 comes before value 5, so position 5 stores aspect
  // 6 and position 6 stores aspect 5; position and enum value must not be mixed up here.
  static constexpr int kOrder[7] = {0, 1, 2, 3, 4, 6, 5};
  int pos = int(std::find(kOrder, kOrder + 7, int(s.aspect)) - kOrder);
  // std::find returns the end for a value missing from the table, giving 7, and the row then
  // starts from position 0.
  if (pos >= 7) pos = 0;
  if (selectorRow("Aspect ratio", "aspect",
                  "Widescreen widens the 3D view and fills the screen in cutscenes. At most 48:9 (three screens side "
                  "by side): a wider window gets bars at the sides.",
                  pos, 0, 6, settings::aspectName(s.aspect))) {
    s.aspect = settings::Aspect(kOrder[pos]);
    mark(true);
  }
}

}  // namespace

// Runs every frame while the page shows. A row that returns true has just edited its setting
// through the reference, so the code behind it reads the new value. Settings with something to
// notify make that call in the same branch, after marking the change.
void pageDisplay(settings::Settings& s) {
  const State& st = state();
  heading("SCREEN");
  if (toggleRow("Fullscreen", s.fullscreen, "Also F11 or Alt+Enter.")) mark(true);
  resolutionRow(s);
  msaaRow(s);
  anisotropyRow(s);
  aspectRow(s);
  if (toggleRow("HUD at screen edges", s.hud_edges,
                "Widescreen: the radar and other HUD pieces sit at the edges of the screen."))
    mark(false);
  if (toggleRow("Fill menu backgrounds", s.tile_menus,
                "Widescreen: the menus' panel backgrounds repeat into the sides of the screen.")) {
    mark(false);
    rt::gfx::setMenuTiling(s.tile_menus);
  }
  if (percentRow("CRT gamma correction", s.crt_gamma,
                 "Gamma and colors closer to how the game looked on a CRT TV (component video into a calibrated Sony "
                 "PVM, as KVRHDFix does for the Trevanine). 100% is that filter, 0% is off, more is stronger.",
                 0, 200, 5)) {
    mark(false);
    // The setting is a whole percentage from 0 to 200, while the call takes a factor: 150 becomes
    // 1.5.
    ZezedoSetColorCorrection(float(s.crt_gamma) / 100.0f);
  }
  if (toggleRow("Dither pattern", s.game_dither,
                "The game blends a dither pattern over the picture, made for the GameCube's 640x480. At higher "
                "resolutions it shows as a grid over smooth gradients. Off, like Dolphin's \"Disable Dithering\" "
                "code."))
    mark(false);
  heading("PERFORMANCE");
  infoRow("Frame rate", "60 FPS",
          "The game's own 60 for now: above it the game ran too fast. Higher frame rates come with a high frame "
          "rate mode for this game.",
          rgba(kDim), rgba(kPhosphor));
  if (toggleRow("Show frame rate", s.show_fps, "Frames per second in the top-left corner.")) mark(false);
  // Held in a named string so the c_str() passed to the row stays valid during the call.
  std::string prepare =
      "Before the game starts, compiles every shader it has used on this device (PREPARING SHADERS). Off: the game "
      "starts at once and objects may pop in while their shaders compile.";
  // Added in the game only, where the start that the text speaks of has already happened.
  if (!st.launcher) prepare += " From the next start.";
  if (toggleRow("Prepare shaders at start", s.precompile_shaders, prepare.c_str())) mark(false);
  if (toggleRow("Ubershaders", s.ubershaders,
                "A shader seen for the first time is drawn with a generic one while it compiles: no pop-in, but more "
                "GPU work."))
    mark(true);
  // The row exists only where the feature is available. Its help is rebuilt each frame, so the
  // status at the end follows the current state.
  if (cpuspeed::available()) {
    const std::string help =
        "SteamOS keeps the CPU near its base clock unless a game asks for more; a Steam Deck then runs busy places "
        "at 30 fps. On: the CPU at full speed while the game runs, as it was when the game quits. Uses more "
        "battery. Now: " +
        cpuspeed::statusText() + ".";
    if (toggleRow("Full CPU speed", s.full_cpu_speed, help.c_str())) {
      mark(false);
      // Applied for both directions: the toggle's new value is passed on, whether it was just
      // turned on or off.
      cpuspeed::apply(s.full_cpu_speed);
    }
  }
}

// Draws the volume, speaker and background sound rows. Nothing here raises the display flag, and
// the speaker choice is the one setting handed to the audio code directly.
void pageAudio(settings::Settings& s) {
  heading("VOLUME");
  // The gain follows on the next frame's overlay.
  if (percentRow("Master volume", s.volume,
                 "Everything the game plays. Music, effects and speech have their own levels in the game's pause "
                 "menu (Sound Settings).",
                 0, 100, 5))
    mark(false);
  heading("OUTPUT");
  // Entry 0 is null because the automatic position gets its text from the channel count below; it
  // must not reach the selector.
  static constexpr const char* kSpeakers[4] = {nullptr, "Stereo", "5.1 surround", "7.1 surround"};
  // Keeps an out-of-range stored value from indexing past the table: 7 would show as position 3.
  int pos = std::clamp(int(s.speakers), 0, 3);
  // The output is asked for its channel count only in the automatic position. 8 reads as 7.1 and 6
  // as 5.1, and every other count is shown as stereo.
  const int channels = pos == 0 ? audio::outputChannels() : 0;
  const char* text = pos != 0        ? kSpeakers[pos]
                     : channels == 8 ? "Automatic (7.1)"
                     : channels == 6 ? "Automatic (5.1)"
                                     : "Automatic (stereo)";
  if (selectorRow("Speakers", "speakers",
                  "Stereo plays the game's Pro Logic II surround matrix-encoded, for a receiver's decoder. 5.1 and "
                  "7.1 play it on speakers of their own (the game's sound setting must be STEREO, not MONO).",
                  pos, 0, 3, text)) {
    s.speakers = settings::Speakers(pos);
    mark(false);
    audio::setSpeakers(pos);
  }
  if (toggleRow("Sound in background", s.background_audio,
                "Keep playing sound while another window has the focus. Off: silent until you come back."))
    mark(false);
}

}  // namespace rt::gfx::menu
