// The launcher: the menu shown before the game starts, its start request and
// the switches that drive it in automated runs.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <string>

#include "gfx/neighbours.h"
#include "menu/browser.h"
#include "menu/discs.h"
#include "menu/menu_internal.h"
#include "online/discord/discord.h"
#include "online/ra/ra.h"
#include "platform/sdl/input/gamepad.h"
#include "platform/sdl/timer.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "zezedo/lib/input/pad/identity.hpp"

namespace rt::gfx {

namespace menu {
namespace {

// The scripted steps of automated runs, read on the first launcher frame.
struct Script {
  bool read = false;
  u64 openedTb = 0;
  // The whole second, counted from the first launcher frame, at which the next scripted disc entry
  // is due; it rises by one with each entry taken.
  int discNext = 1;
  std::vector<std::string> lists[2];  // J5_LAUNCHER_DISC2, J5_LAUNCHER_DISC
  size_t discAt[2] = {};
  std::string browse;
  bool browseDone = false;
  bool autoSet = false, autoSaid = false;
  double autoSeconds = 0;
};
Script s_script;

// Only the count matters here, but SDL hands the id array to the caller, so it is freed at once.
bool padConnected() {
  int n = 0;
  sdl3::JoystickID* ids = sdl3::GetGamepads(&n);
  sdl3::free(ids);
  return n > 0;
}

void readScript() {
  Script& sc = s_script;
  sc.read = true;
  sc.openedTb = tbNow();
  if (const char* v = getenv("J5_LAUNCHER_DISC2")) sc.lists[0] = splitDiscList(v);
  if (const char* v = getenv("J5_LAUNCHER_DISC")) sc.lists[1] = splitDiscList(v);
  if (const char* v = getenv("J5_LAUNCHER_BROWSE")) sc.browse = v;
  // An unset or empty variable leaves the automatic start off. strtod needs only a leading number,
  // so "3x" counts as 3, while "x" leaves end at v and is logged and ignored.
  if (const char* v = getenv("J5_LAUNCHER_AUTO"); v && *v) {
    char* end = nullptr;
    const double secs = strtod(v, &end);
    if (end != v) {
      sc.autoSet = true;
      sc.autoSeconds = secs;
    } else {
      logf("menu", "J5_LAUNCHER_AUTO=%s is not a number of seconds: ignored", v);
    }
  }
}

void runScript() {
  Script& sc = s_script;
  if (!sc.read) readScript();
  const double secs = double(tbNow() - sc.openedTb) / double(kTbHz);
  // At most one entry is taken per frame. With two entries the first goes in at 1 s and the second
  // at 2 s; after a long stall the overdue ones follow on successive frames.
  if (secs >= double(sc.discNext)) {
    // The J5_LAUNCHER_DISC2 list is used up before J5_LAUNCHER_DISC gets a turn. Its entries go to
    // disc index 1, the others to index 0.
    for (int list = 0; list < 2; ++list) {
      if (sc.discAt[list] >= sc.lists[list].size()) continue;
      const std::string entry = sc.lists[list][sc.discAt[list]++];
      ++sc.discNext;
      discPageOpen();
      const int disc = list == 0 ? 1 : 0;
      const bool taken = discPick(entry, disc);
      logf("menu", "launcher: J5_LAUNCHER_DISC%s %s: %s", list == 0 ? "2" : "", entry.c_str(),
           taken ? "taken" : "refused");
      break;
    }
  }
  if (!sc.browse.empty() && !sc.browseDone) {
    sc.browseDone = true;
    discPageOpen();
    discBrowse(sc.browse, 0);
  }
  // Once due, this asks for the start again on every frame. launcherFrame drops a request while
  // the first disc is not usable, so the repeat lets the start go through as soon as it is;
  // autoSaid keeps the log to one line.
  if (sc.autoSet && secs >= sc.autoSeconds) {
    if (!sc.autoSaid) logf("menu", "launcher: J5_LAUNCHER_AUTO start");
    sc.autoSaid = true;
    state().launch = true;
  }
}

}  // namespace

// Clearing `read` makes the next runScript read the environment again and restart its clock.
void launcherReset() { s_script = Script{}; }

}  // namespace menu

using menu::state;

void launcherOpen() {
  menu::State& s = state();
  s.launcher = true;
  s.launch = false;
  s.section = 0;
  s.rowSel[0] = 0;
  s.usingPad = menu::padConnected();
  s.padDevice = s.usingPad && zezedo::pad::port_controller(0) != 0;
  menu::setOpen(true);
  s.focus = true;
  s.scrollToSel = true;
  discord::setLauncher(true);
  logf("menu", "launcher: open");
  if (menu::discFirstUsable()) {
    menu::discSecond();
    if (!menu::discSecondPath().empty()) return;
  }
  menu::discPageOpen();
}

bool launcherFrame() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // Drawing needs an ImGui frame in progress; outside one the launcher does nothing and reports no
  // start.
  if (!ctx || !ctx->WithinFrameScope) return false;
  menu::State& s = state();
  menu::takePackCopy();
  ra::idle();
  if (!menu::drawMenu(settings::get(), float(double(sdl3::GetTicksNS() / 1'000'000) / 1000.0))) {
    // Back never closes the launcher; the menu's own rule keeps it open.
    s.open = true;
  }
  menu::bindSelfTest();
  menu::launcherTypeTest();
  menu::padSelfTest();
  menu::runScript();
  if (!s.launch) return false;
  // The request is used up before the disc check, so a refused start opens the disc page and waits
  // for a new request.
  s.launch = false;
  if (!menu::discFirstUsable()) {
    menu::discPageOpen();
    return false;
  }
  s.launcher = false;
  discord::setLauncher(false);
  menu::discStarted();
  menu::setOpen(false);
  s.focus = s.navFresh = s.scrollToSel = false;
  logf("menu", "launcher: starting %s", menu::discFirstPath().c_str());
  return true;
}

std::string launcherDisc() { return menu::discFirstPath(); }

bool launcherShowing() { return state().launcher; }

}  // namespace rt::gfx
