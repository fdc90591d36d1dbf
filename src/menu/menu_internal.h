#pragma once
// The menu's shared state, palette, drawing helpers and row widgets.
// Main thread only.
#include <imgui.h>

#include <array>
#include <string>

#include "runtime/base/types.h"
#include "runtime/settings/settings.h"

namespace rt::gfx {

inline constexpr int kSections = 7;
inline constexpr const char* kSectionNames[kSections] = {"GAME",   "DISPLAY",      "AUDIO", "CONTROLS",
                                                         "CHEATS", "ACHIEVEMENTS", "MODS"};

namespace menu {

// Palette.
inline constexpr ImU32 rgba(u32 rgb, u32 a = 0xFF) {
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}
inline constexpr u32 kPhosphor = 0x96FFB4, kPale = 0xD6E8DC, kDim = 0x70927C, kCyan = 0x6EDCD2, kLeaf = 0x46C87D,
                     kAlarm = 0xC41E24, kPanelTop = 0x06140C, kPanelBottom = 0x020704;
// The same colour with another alpha.
ImU32 withAlpha(ImU32 c, u32 a);
ImU32 scaleAlpha(ImU32 c, float f);

// Navigation actions.
enum Nav : int { kUp, kDown, kLeft, kRight, kAccept, kBack, kClear, kPrevSection, kNextSection, kStart, kNavCount };

struct State {
  bool open = false;
  bool launcher = false;  // set by the launcher when it shows
  int section = 0;
  int rowSel[kSections] = {};
  bool usingPad = false;
  bool padDevice = false;
  int padType = 0;
  bool padPsPressed = false;
  bool confirmSave = false, confirmQuit = false, confirmReset = false, confirmLauncher = false, confirmLogout = false,
       confirmUpdateRestart = false;
  bool dolphinStale = false;
  int raDolphin = -1;
  bool textEditing = false;
  bool backDown = false, backChord = false;
  bool focus = false;
  bool navFresh = false;
  bool scrollToSel = false;
  bool browsing = false, browseLeft = false;
  int browseReturnRow = 0, browseSection = 0;
  bool discPage = false;
  int discReturnRow = 0;
  u64 navBackTb = 0;
  int captureRow = -1, pendingCapture = -1, pendingHotkey = -1;
  std::string toast;
  u64 toastTb = 0;
  double toastSecs = 0;
  float fps = 0;
  u64 fpsTb = 0, fpsFrames = 0;
  u64 promptsTb = 0;  // the last prompt check
  ImFont* font = nullptr;
  ImFont* fontBig = nullptr;
  float touchScroll = 0;
  bool launch = false;  // the launcher is asked to start the game

  // Navigation, per frame.
  struct NavKey {
    bool held = false;
    double next = 0;
  };
  NavKey navKey[kNavCount];
  bool padPress[kNavCount] = {};
  bool nav[kNavCount] = {};
  bool navFirst[kNavCount] = {};
  struct In {
    int step = 0, firstStep = 0;
    bool accept = false, clear = false;
  } in;
  int row = 0;
  int rowCount[kSections] = {};
  float valueX = 0;
  std::string help;
  bool changed = false, display = false;
  float ui = 1;
  bool mouseMoved = false;
  bool pageHovered = false;

  // Text rows.
  int editRow = -1, editSection = -1, editFrames = 0;
  std::array<char, 256> editBuf{};

  // The DISPLAY page's msaa at its first draw (-1 not yet seen).
  int msaaAtStart = -1;
  // CHEATS and ACHIEVEMENTS.
  int softlockArmed = -1;
  bool raUserTaken = false;
  std::string raUser, raPassword, raNote;
};
State& state();

// What the pads hold for each action this frame; tests put their own in.
struct PadReading {
  bool held[kNavCount] = {};
  int type = 0;  // the SDL type of a pad that held something
  bool any = false;
};
using PadReader = PadReading (*)();
void setPadReader(PadReader reader);
PadReading readPads();

// Seconds for navigation repeats and timers: the guest clock.
double nowSeconds();

// Pure rules, shared with the tests.
// Fires action k this frame from its held state; `now` in seconds.
bool navFire(State::NavKey& key, bool held, bool directional, double now, bool* fresh);
int percentStep(int value, int step, int min, int max, int dir);
// A text cut at its end until it plus "..." fits `width` (trailing spaces
// and commas dropped), unchanged when it fits.
std::string cutLabel(const std::string& text, float width, float (*measure)(const std::string&, void*), void* user);
// "..." and the tail of a text that does not fit, at a UTF-8 boundary.
std::string cutTail(const std::string& text, float width, float (*measure)(const std::string&, void*), void* user);
// Gain from the volume setting and the window's focus.
float volumeGain(int volume, bool focused, bool background);

// Drawing.
void panel(ImDrawList* dl, ImVec2 p0, ImVec2 p1, float cut, ImU32 top, ImU32 bottom, ImU32 outline, float w);
void drawText(ImDrawList* dl, ImFont* font, ImU32 col, const char* text, ImU32 outline, float size, float x, float y,
              float spacing);
float spacedWidth(ImFont* font, const char* text, float size, float spacing);
void keyCap(ImDrawList* dl, ImVec2 centre, const char* text, bool lit);

// Row widgets.
void heading(const char* text);
bool rowBegin(const char* label, const char* help);
bool buttonRow(const char* label, const char* button, const char* help, ImU32 colour);
int selector(const char* id, const char* value, bool canLeft, bool canRight, bool selected);
bool toggleRow(const char* label, bool& value, const char* help);
bool textRow(const char* label, std::string& value, bool masked, const char* help);
bool percentRow(const char* label, int& value, const char* help, int min, int max, int step);
// A row with a text value and no action.
void infoRow(const char* label, const std::string& value, const char* help, ImU32 colour, ImU32 selectedColour);
// Dim wrapped text inside the page.
void noteText(const std::string& text, ImU32 colour);
// The value box of the current row.
ImVec2 valueBoxSize();
float frameHeight();
// The common selector rule: stepped by clicks and inputs, accept wraps.
int selectorStep(int pos, int first, int last, int click, bool selected);

// The pages.
bool drawMenu(settings::Settings& s, float seconds);
void pageGame(settings::Settings& s);
void pageDisplay(settings::Settings& s);
void pageAudio(settings::Settings& s);
void pageControls(settings::Settings& s);
void pageMods(settings::Settings& s);
// "1.5 GB" from 2^30 bytes on, else "1000 MB".
std::string sizeText(u64 bytes);
// Takes over a finished copy of Dolphin's texture packs.
void takePackCopy();
// Forgets the MODS page's Dolphin scan (waiting for one in flight), so a
// test's next page scans its own folder.
void forgetDolphinScanForTest();
// The CONTROLS page's meters; their test switches hold up to four numbers.
void stickMeter(bool main);
void triggerMeter();
struct MeterTest {
  f32 v[4] = {};
  int count = 0;
};
MeterTest meterTest(const char* text);
// The game byte the trigger meter's test values stand for.
u8 meterTriggerByte(f32 v);
void pageCheats(settings::Settings& s);
void pageAchievements(settings::Settings& s);
// The page still to come (MODS): the place it goes.
void pageLater(int section);

// State changes.
void setOpen(bool open);
bool menuStepBack();
void clearConfirmations();
void endTextEditing();
// The automated-run rules and the self-tests.
bool automatedRun();
void scriptedOpen();
void bindSelfTest();
void padSelfTest();
// Types a disc-1 path on the launcher's disc page and starts the game.
void launcherTypeTest();
void pushKey(u32 scancode);
void pushKeyEdge(u32 scancode, bool down);

void applyDisplayAspect();
// Opens a page in the browser, logging the outcome.
void openUrl(const std::string& url);

}  // namespace menu
}  // namespace rt::gfx
