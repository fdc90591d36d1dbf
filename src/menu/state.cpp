// The menu's open state, the keys and buttons that open and close it, the
// toast, and the per-frame overlays: frame rate, toast, achievement pop-ups
// and, while open, the menu window.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/game.h"
#include "gfx/neighbours.h"
#include "gfx/prompts.h"
#include "input/input.h"
#include "input/neighbours.h"
#include "menu/discs.h"
#include "menu/menu.h"
#include "menu/menu_internal.h"
#include "online/ra/ra.h"
#include "platform/sdl/events.h"
#include "platform/sdl/filesystem.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/input/keyboard.h"
#include "platform/sdl/timer.h"
#include "platform/sdl/video.h"
#include "runtime/audio/audio.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/hw/gfx_calls.h"
#include "zezedo/GXZezedo.hpp"
#include "zezedo/lib/input/capture.hpp"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/zezedo.h"

namespace rt::gfx {
namespace menu {

namespace {
State s_state;
constexpr u32 kScancodeAcBack = 270;
}  // namespace

State& state() { return s_state; }

double nowSeconds() { return double(tbNow()) / double(kTbHz); }

ImU32 withAlpha(ImU32 c, u32 a) { return (c & ~IM_COL32_A_MASK) | (ImU32(std::min<u32>(a, 255)) << IM_COL32_A_SHIFT); }

ImU32 scaleAlpha(ImU32 c, float f) {
  const float a = float((c >> IM_COL32_A_SHIFT) & 0xFF) * std::clamp(f, 0.0f, 1.0f);
  return withAlpha(c, u32(std::lround(a)));
}

float volumeGain(int volume, bool focused, bool background) {
  const float v = float(std::clamp(volume, 0, 100)) / 100.0f;
  return focused || background ? v * v : 0.0f;
}

void clearConfirmations() {
  State& s = s_state;
  s.confirmSave = s.confirmQuit = s.confirmReset = s.confirmLauncher = s.confirmLogout = false;
}

void endTextEditing() {
  State& s = s_state;
  s.textEditing = false;
  s.editRow = s.editSection = -1;
  s.editFrames = 0;
  s.editBuf.fill(0);
}

bool menuStepBack() {
  State& s = s_state;
  if (s.browsing) {
    s.browsing = false;
    s.browseLeft = true;
    s.rowSel[s.browseSection] = s.browseReturnRow;
  } else if (s.discPage && !(s.launcher && !discFirstUsable())) {
    // The launcher's disc page stays until a usable disc 1 is chosen.
    s.discPage = false;
    s.browseLeft = true;
    s.rowSel[0] = s.discReturnRow;
  } else {
    return false;
  }
  s.scrollToSel = true;
  return true;
}

namespace {

// What closing does besides clearing the flag.
void closeCleanup() {
  State& s = s_state;
  if (s.captureRow >= 0) zezedo::binding::cancel_capture();
  s.captureRow = s.pendingCapture = s.pendingHotkey = -1;
  if (s.browsing) {
    s.browsing = false;
    s.rowSel[s.browseSection] = s.browseReturnRow;
  }
  if (s.discPage) {
    s.discPage = false;
    s.rowSel[0] = s.discReturnRow;
  }
  clearConfirmations();
  endTextEditing();
}

}  // namespace

void setOpen(bool open) {
  State& s = s_state;
  if (open) {
    s.dolphinStale = false;
    clearConfirmations();
    endTextEditing();
    s.padPsPressed = false;
    s.raDolphin = -1;
  } else {
    closeCleanup();
  }
  s.open = open;
  s.focus = open;
  s.navFresh = false;
  s.scrollToSel = open;
}

namespace {

bool hotkeyTestOn() { return getenv("J5_HOTKEY_TEST") != nullptr; }

// Captures and the pause after one hold events back.
bool eventsBlocked() {
  const State& s = s_state;
  if (touchEditing()) return true;
  if (s.captureRow >= 0 || s.pendingCapture >= 0 || s.pendingHotkey >= 0) return true;
  return s.navBackTb != 0 && tbNow() < s.navBackTb;
}

void padToggle(const char* how) {
  State& s = s_state;
  logf("menu", "%s: %s", how, s.open ? "close" : "open");
  s.usingPad = true;
  if (!s.open) {
    s.padDevice = zezedo::pad::port_controller(0) != 0;
    setOpen(true);
  } else {
    setOpen(false);
  }
}

}  // namespace

}  // namespace menu

using namespace menu;

bool menuOpen() { return state().open; }

// Without ImGui (headless) nothing draws a pop-up, and nothing ages it away.
bool popupShowing() { return ImGui::GetCurrentContext() && !ra::popups().empty(); }

float menuTouchScroll(float dy) {
  state().touchScroll += dy;
  return state().touchScroll;
}

ImFont* menuFontHandle() { return state().font; }

void toast(const std::string& text, f64 seconds) {
  State& s = state();
  s.toast = text;
  s.toastTb = tbNow();
  s.toastSecs = std::max(seconds, 1.0);
  logf("toast", "%s", text.c_str());
}

void menuEvent(const void* event) {
  if (!event || eventsBlocked()) return;
  const auto& e = *static_cast<const sdl3::Event*>(event);
  State& s = state();
  const bool backRules = !automatedRun() || hotkeyTestOn();
  if (s.launcher) {
    if (e.type == sdl3::EVENT_KEY_DOWN && !e.key.repeat && e.key.scancode == sdl3::SCANCODE_ESCAPE && !s.textEditing)
      menuStepBack();
    return;
  }
  switch (e.type) {
    case sdl3::EVENT_GAMEPAD_BUTTON_DOWN:
      if (e.gbutton.button == sdl3::GAMEPAD_BUTTON_BACK) {
        s.backDown = true;
        s.backChord = false;
      } else if (s.backDown) {
        s.backChord = true;
        if (e.gbutton.button == sdl3::GAMEPAD_BUTTON_START && backRules) padToggle("controller Back + Start");
      }
      break;
    case sdl3::EVENT_KEY_DOWN:
      if (e.key.repeat) break;
      if (e.key.scancode == sdl3::SCANCODE_ESCAPE) {
        if (s.open && !s.textEditing && !menuStepBack()) {
          logf("menu", "Esc: close");
          setOpen(false);
        }
      } else if (e.key.scancode == sdl3::SCANCODE_F1 || e.key.scancode == kScancodeAcBack) {
        logf("menu", "F1: %s", s.open ? "close" : "open");
        s.usingPad = false;
        if (!s.open) s.padDevice = false;
        setOpen(!s.open);
      }
      break;
    case sdl3::EVENT_GAMEPAD_AXIS_MOTION:
      if (s.backDown &&
          (e.gaxis.axis == sdl3::GAMEPAD_AXIS_LEFT_TRIGGER || e.gaxis.axis == sdl3::GAMEPAD_AXIS_RIGHT_TRIGGER) &&
          e.gaxis.value > 16000)
        s.backChord = true;
      break;
    case sdl3::EVENT_GAMEPAD_BUTTON_UP:
      if (e.gbutton.button != sdl3::GAMEPAD_BUTTON_BACK) break;
      if (!s.backDown || s.backChord) {
        s.backDown = false;
        break;
      }
      s.backDown = false;
      if (!backRules) break;
      // With the kvr2 layout Back alone is the game's radio while playing.
      if (!s.open && settings::get().button_layout == 0 && gameInPlay()) {
        logf("menu", "controller Back: the tallcom");
        input::tallcomPress();
      } else {
        padToggle("controller Back");
      }
      break;
    default:
      break;
  }
}

namespace {

bool windowFocused() {
  sdl3::Window* w = zezedo_get_window();
  return !w || (sdl3::GetWindowFlags(w) & sdl3::WINDOW_INPUT_FOCUS) != 0;
}

void handAspect() {
  // The chosen aspect, else the picture's own (the render size), which the
  // projection hook widens the game's 4:3 views to.
  double a = settings::aspectValue(settings::get().aspect);
  if (a <= 0) {
    u32 w = 0, h = 0;
    ZezedoGetRenderSize(&w, &h);
    a = h > 0 ? std::min(double(w) / double(h), 16.0 / 3.0) : 0;
  }
  setGameAspect(a);
}

void drawFps(ImDrawList* dl, float s) {
  State& st = state();
  char text[32];
  snprintf(text, sizeof text, "%.0f FPS", st.fps);
  const float size = 20 * s, spacing = 2 * s;
  const float end = 14 * s + spacedWidth(st.font, text, size, spacing);
  panel(dl, {6 * s, 7 * s}, {end + 10 * s, 37 * s}, 6 * s, rgba(0x05100A, 0xAA), rgba(kPanelBottom, 0xBE),
        rgba(kPhosphor, 0x8C), 1);
  drawText(dl, st.font, rgba(kPhosphor), text, 0, size, 14 * s, 12 * s, spacing);
}

void drawToast(ImDrawList* dl, float s, ImVec2 display) {
  State& st = state();
  const double t = double(tbNow() - st.toastTb) / double(kTbHz);
  if (t >= st.toastSecs) {
    st.toast.clear();
    return;
  }
  const float a = t < st.toastSecs - 0.5 ? 1.0f : float((st.toastSecs - t) * 2);
  const float size = 24 * s, spacing = 3 * s;
  const float width = spacedWidth(st.font, st.toast.c_str(), size, spacing);
  const float left = (display.x - width) / 2, right = left + width;
  // Clear of the touch controls' top row while they cover the picture.
  const float centre = touchShown() ? 0.24f * std::min(display.x, display.y) : 64 * s;
  panel(dl, {left - 22 * s, centre - 24 * s}, {right + 22 * s, centre + 24 * s}, 10 * s, rgba(kPanelTop, u32(225 * a)),
        rgba(kPanelBottom, u32(235 * a)), rgba(kPhosphor, u32(200 * a)), 1.5f * s);
  drawText(dl, st.font, rgba(kPhosphor, u32(255 * a)), st.toast.c_str(), 0, size, left, centre - 0.55f * size, spacing);
}

void drawPopups(ImDrawList* dl, float s, ImVec2 display) {
  std::vector<ra::Popup>& list = ra::popups();
  const double now = nowSeconds();
  ImFont* font = state().font;
  float top = 18 * s;
  size_t i = 0;
  for (int steps = 0; steps < 3 && i < list.size(); ++steps) {
    ra::Popup& p = list[i];
    if (p.shownAt < 0) p.shownAt = now;
    const double age = now - p.shownAt;
    if (age > 5) {
      list.erase(list.begin() + long(i));
      continue;
    }
    const float f = float(std::min(age * 4, 1.0));
    const float alpha = std::min(f, float((5 - age) * 2));
    std::vector<std::string> lines;
    for (size_t a = 0;;) {
      const size_t b = p.text.find('\n', a);
      lines.push_back(p.text.substr(a, b == std::string::npos ? std::string::npos : b - a));
      if (b == std::string::npos) break;
      a = b + 1;
    }
    const float indent = p.image.empty() ? 12 * s : 64 * s + 24 * s;
    float widest = spacedWidth(font, p.title.c_str(), 16 * s, 2 * s);
    for (const std::string& l : lines) widest = std::max(widest, spacedWidth(font, l.c_str(), 19 * s, 0));
    const float w = std::min(0.6f * display.x, widest + indent + 18 * s);
    const float h = std::max(64 * s, 22 * s + float(lines.size()) * 23 * s) + 24 * s;
    const float right = display.x - 18 * s + (1 - f) * 40 * s, left = right - w;
    panel(dl, {left, top}, {right, top + h}, 10 * s, rgba(kPanelTop, u32(230 * alpha)),
          rgba(kPanelBottom, u32(240 * alpha)), rgba(kPhosphor, u32(200 * alpha)), 1.5f * s);
    if (!p.image.empty())
      if (const u64 tex = ra::image(p.image))
        dl->AddImage(ImTextureID(uintptr_t(tex)), {left + 12 * s, top + 12 * s}, {left + 76 * s, top + 76 * s}, {0, 0},
                     {1, 1}, scaleAlpha(IM_COL32_WHITE, alpha));
    drawText(dl, font, scaleAlpha(rgba(kCyan), alpha), p.title.c_str(), 0, 16 * s, left + indent, top + 12 * s, 2 * s);
    for (size_t l = 0; l < lines.size(); ++l)
      drawText(dl, font, scaleAlpha(rgba(l == 0 ? kPhosphor : kPale), alpha), lines[l].c_str(), 0, 19 * s,
               left + indent, top + 12 * s + 22 * s + float(l) * 23 * s, 0);
    top += h + 10 * s;
    ++i;
  }
}

// The prompts follow the controller, its bindings and the setting; the
// port assignment and profiles are read under the joystick lock, and a busy
// lock waits for the next frame.
void checkPrompts(State& st) {
  const u64 now = tbNow();
  if (st.promptsTb != 0 && now - st.promptsTb <= 20'249'999) return;
  const input::JoystickAccess lock;
  if (!lock.locked()) return;
  st.promptsTb = now;
  buttonIconsUpdate();
  promptTextUpdate();
}

// The game's pads read nothing while the menu is open, at zezedo's pad layer
// as well as in the reports player input writes.
void syncPadBlock() {
  static bool blocked = false;
  if (state().open == blocked) return;
  blocked = state().open;
  input::blockInput(blocked);
}

// ImGui's texture hook as the achievements client wants it.
u64 makeTexture(u32 w, u32 h, const u8* rgba) { return u64(uintptr_t(zezedo_imgui_add_texture(w, h, rgba))); }

}  // namespace

void menuDraw() {
  State& st = state();
  applyDisplayAspect();
  handAspect();
  takePackCopy();
  audio::setGain(volumeGain(settings::get().volume, windowFocused(), settings::get().background_audio));
  checkPrompts(st);
  syncPadBlock();
  // Headless starts build no ImGui frame.
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  if (!ctx->WithinFrameScope) return;
  scriptedOpen();
  ++st.fpsFrames;
  const u64 now = tbNow();
  if (st.fpsTb == 0) {
    st.fpsTb = now;
    st.fpsFrames = 0;
  } else if (now - st.fpsTb > 20'249'999) {
    st.fps = float(double(st.fpsFrames) * double(kTbHz) / double(now - st.fpsTb));
    st.fpsFrames = 0;
    st.fpsTb = now;
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float s = std::clamp(display.y / 1080.0f, 0.6f, 3.0f);
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  if (settings::get().show_fps && !st.open) drawFps(fg, s);
  if (!st.toast.empty()) drawToast(fg, s, display);
  drawPopups(fg, s, display);
  if (st.open) {
    if (!drawMenu(settings::get(), float(double(sdl3::GetTicksNS() / 1'000'000) / 1000.0))) {
      logf("menu", "controller B: close");
      closeCleanup();
      st.open = st.focus = st.navFresh = st.scrollToSel = false;
    }
    if (st.open) bindSelfTest();
  }
  syncPadBlock();
  padSelfTest();
  launcherTypeTest();
}

void menuImGuiInit(const void*) {
  // Player input leaves the game's pads neutral while the menu is open.
  input::neighbours().menuOpen = menuOpen;
  touchRegister();
  input::neighbours().frameHadWorld = frameHadWorld;
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  State& st = state();
  std::vector<std::string> candidates;
  if (const char* f = getenv("J5_FONT")) candidates.push_back(f);
  if (const char* base = sdl3::GetBasePath()) candidates.push_back(std::string(base) + "font.ttf");
  candidates.push_back("/System/Library/Fonts/Supplemental/Arial Narrow.ttf");
  candidates.push_back("/System/Library/Fonts/SFCompact.ttf");
  candidates.push_back("/System/Library/Fonts/SFNS.ttf");
  // What a Debian desktop has instead.
  candidates.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf");
  st.font = st.fontBig = nullptr;
  for (const std::string& path : candidates) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) continue;
    fclose(f);
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    ImFont* a = io.Fonts->AddFontFromFileTTF(path.c_str(), 34, &cfg);
    ImFont* b = a ? io.Fonts->AddFontFromFileTTF(path.c_str(), 72, &cfg) : nullptr;
    if (a && b) {
      st.font = a;
      st.fontBig = b;
      logf("menu", "font %s", path.c_str());
      break;
    }
  }
  if (!st.font) {
    st.font = st.fontBig = io.Fonts->AddFontDefault();
    logf("menu", "no font file: ImGui's own font");
  }
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.ChildRounding = 0;
  style.ChildBorderSize = 0;
  style.PopupRounding = 2;
  style.PopupBorderSize = 1;
  style.FrameRounding = 2;
  style.FrameBorderSize = 1;
  style.ScrollbarSize = 10;
  style.GrabRounding = 2;
  auto col = [](u32 rgb, float a) {
    return ImVec4(float((rgb >> 16) & 0xFF) / 255, float((rgb >> 8) & 0xFF) / 255, float(rgb & 0xFF) / 255, a);
  };
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = col(kPale, 1);
  c[ImGuiCol_TextDisabled] = col(kDim, 1);
  c[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = ImVec4(0.02f, 0.07f, 0.04f, 0.98f);
  c[ImGuiCol_Border] = col(kPhosphor, 0.35f);
  c[ImGuiCol_FrameBg] = ImVec4(0.04f, 0.11f, 0.07f, 0.90f);
  c[ImGuiCol_FrameBgHovered] = col(kLeaf, 0.22f);
  c[ImGuiCol_FrameBgActive] = col(kLeaf, 0.35f);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0.2f);
  c[ImGuiCol_ScrollbarGrab] = col(kPhosphor, 0.25f);
  c[ImGuiCol_ScrollbarGrabHovered] = col(kPhosphor, 0.45f);
  c[ImGuiCol_ScrollbarGrabActive] = col(kCyan, 0.7f);
  c[ImGuiCol_CheckMark] = col(kPhosphor, 1);
  c[ImGuiCol_SliderGrab] = col(kCyan, 1);
  c[ImGuiCol_Button] = ImVec4(0.05f, 0.13f, 0.08f, 0.92f);
  c[ImGuiCol_ButtonHovered] = col(kLeaf, 0.3f);
  c[ImGuiCol_ButtonActive] = col(kCyan, 0.65f);
  c[ImGuiCol_Header] = col(kCyan, 0.22f);
  c[ImGuiCol_HeaderHovered] = col(kLeaf, 0.28f);
  c[ImGuiCol_HeaderActive] = col(kCyan, 0.45f);
  c[ImGuiCol_Separator] = col(kPhosphor, 0.25f);
  c[ImGuiCol_TextSelectedBg] = col(kLeaf, 0.35f);
  // ImGui 1.86's name for the navigation cursor.
  c[ImGuiCol_NavHighlight] = col(kCyan, 1);
  ra::setTextureMaker(makeTexture);
}

}  // namespace rt::gfx
