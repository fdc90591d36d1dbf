// Program start-up: every step from the session log to the guest's entry,
// in one fixed order on the main thread.
#include "session/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "game/game.h"
#include "game/upper.h"
#include "mods/filemods/filemods.h"
#include "online/cpuspeed/cpuspeed.h"
#include "online/discord/discord.h"
#include "online/update/update.h"
#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/codepatch.h"
#include "runtime/cpu/ctx.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/trace.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/vi.h"
#include "runtime/os/events.h"
#include "runtime/os/threads.h"
#include "runtime/settings/settings.h"
#include "session/drive.h"
#include "session/sessionlog.h"
#include "session/startup_calls.h"

namespace rt {

namespace {

std::string localTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

void logSessionHeader(int argc, char** argv) {
  std::string exe = selfExe();
  struct stat st {};
  // "Built" is the executable's modification time, and "?" when its path or its file status cannot
  // be had.
  std::string built = !exe.empty() && stat(exe.c_str(), &st) == 0 ? localTime(st.st_mtime) : "?";
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  logf("session", "Quorvane %s started %s; exe %s (built %s)%s", update::version(), localTime(time(nullptr)).c_str(),
       exe.c_str(), built.c_str(), args.c_str());
  char cwd[1024];
  // getcwd fails when the path does not fit the buffer, among other causes; the line then shows an
  // empty directory.
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  const std::string& log = sessionLog();
  const char* appimage = getenv("APPIMAGE");
  logf("session", "working directory %s%s%s%s%s", cwd, log.empty() ? "" : "; log ", log.c_str(),
       appimage ? "; AppImage " : "", appimage ? appimage : "");
}

namespace startup {

// Unknown arguments are passed over without a message.
Args parseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--disc")) {
      // The path is consumed with the switch, so it is not read as a switch by this loop. A --disc
      // at the very end has no path and changes nothing.
      if (i + 1 < argc) a.disc = argv[++i];
    } else if (!strcmp(argv[i], "--trace")) {
      a.trace = true;
    }
  }
  // A separate pass over every argument, including one taken as a --disc path above; the first
  // match wins.
  for (int i = 1; i < argc; ++i) {
    const char* rest = argv[i];
    if (strncmp(rest, "--import-dolphin", 16) != 0) continue;
    rest += 16;
    // After the 16 matched characters the argument must end or go on with "=", so a longer word
    // such as "--import-dolphins" is not taken.
    if (*rest != 0 && *rest != '=') continue;
    a.import = true;
    a.importList = *rest == '=' ? rest + 1 : "";
    break;
  }
  return a;
}

// "5" gives 5; an unset value, "0", "-3" or plain text gives the default of 2, so the watchdog's
// sleep is never zero or negative.
int watchdogSeconds(const char* value) {
  int n = value ? atoi(value) : 0;
  return n > 0 ? n : 2;
}

// Tries the command line, then the saved disc 1, then a search, then the partner of the saved disc
// 2. With a window an empty path is a valid result, which run passes on to gfx::init.
DiscChoice chooseDisc(const std::string& cliDisc, bool noGfx) {
  DiscChoice c;
  const settings::Settings& s = settings::get();
  if (!cliDisc.empty()) {
    std::string problem = discProblem(cliDisc);
    if (problem.empty()) {
      c.path = cliDisc;
    } else {
      logf("disc", "--disc %s: %s", cliDisc.c_str(), problem.c_str());
      // Without a window there is no launcher to show the notice, so the start ends here.
      if (noGfx) fatal("--disc %s: %s", cliDisc.c_str(), problem.c_str());
      c.notice = "The disc image given with --disc (" + cliDisc + ") cannot be used: " + problem;
    }
    // The one asked for, or none: no other image starts in its place.
    return c;
  }
  if (!s.disc_path.empty()) {
    std::string problem = discProblem(s.disc_path);
    if (problem.empty()) {
      c.path = s.disc_path;
    } else {
      logf("disc", "the disc chosen before, %s: %s", s.disc_path.c_str(), problem.c_str());
      // The notice stays set even when a search below finds another image.
      c.notice = "The disc image chosen before (" + s.disc_path + ") cannot be used now: " + problem;
    }
  }
  if (c.path.empty()) c.path = findDisc(0);
  // A usable disc 2 can still lead to disc 1, looked up as its partner; index 0 stands for disc 1.
  if (c.path.empty() && !s.disc2_path.empty() && discSecondProblem(s.disc2_path).empty())
    c.path = discFindPartner(s.disc2_path, 0);
  if (c.path.empty() && noGfx) fatal("no disc image: pass --disc <your Caldrith .iso or .rvz>");
  return c;
}

// The switch outranks the setting, and they differ on failure: a missing disc 2 is fatal for the
// switch, while the setting falls back to disc 1.
void startDisc2() {
  bool sw = envFlag("J5_BOOT_DISC2");
  if (!sw && settings::get().start_disc != 2) return;
  if (discInsert(1)) {
    logf("disc", "starting from disc 2 (%s)", sw ? "J5_BOOT_DISC2" : "the setting Disc at start");
  } else if (sw) {
    fatal("J5_BOOT_DISC2: no disc 2 image");
  } else {
    logf("disc", "Disc at start is disc 2, but no disc 2 image was found: starting from disc 1");
  }
}

void run(int argc, char** argv) {
  s_argv = argv;
  // Comes before the steps that write log lines, starting with the session header, so that the
  // log's destination is already chosen.
  startSessionLog();
  Args args = parseArgs(argc, argv);
  if (args.trace || envFlag("J5_TRACE")) g_trace = 1;
  installProcessHandlers();
  debugInit();
  if (const char* w = getenv("J5_WATCHDOG")) {
    // The watchdog prints the trace ring, so tracing is turned on with it even without --trace.
    g_trace = 1;
    debugWatchdogStart(watchdogSeconds(w));
  }
  traceFlagsApply();
  eventsInit();
  logSessionHeader(argc, argv);
  sysinfo::logStart();
  settings::load();
  // The import runs with the settings loaded, and its result ends the program before any disc,
  // window or guest memory is touched.
  if (args.import) quit(mods::importCommandLine(args.importList));
  mods::codesInit();
  filemods::init();
  update::init();
  discord::init();
  cpuspeed::init();
  game::connect();
  viSetRate(60);
  profilerStart();
  diagStart();
  s_t0Tb.store(tbNow(), std::memory_order_relaxed);
  if (!memInit()) fatal("could not reserve the guest address space");
  tableInit();
  bool noGfx = envFlag("J5_NO_GFX");
  DiscChoice choice = chooseDisc(args.disc, noGfx);
  std::string path = choice.path;
  // The path may still be empty here; ra::setDisc names the final disc once the launcher has run.
  ra::init(path);
  // The presence names an area the stage table lacks by the achievements'.
  game::upper().richPresenceArea = ra::richPresenceArea;
  if (noGfx) {
    input::init(false);
  } else {
    // `path` is passed by reference and may come back changed. Without a window the start goes on
    // only if a path is already known.
    if (!gfx::init(argc, argv, path, choice.notice) && path.empty()) fatal("no window, and no disc image to start");
    // The launcher settled on a disc, or nobody could be asked (automated
    // runs): the start stops with the reason.
    if (path.empty() && !choice.notice.empty()) fatal("%s", choice.notice.c_str());
    if (path.empty()) fatal("no disc image: pass --disc <your Caldrith .iso or .rvz>");
    ra::setDisc(path);
  }
  if (!discOpen(path)) fatal("cannot open the disc image %s", path.c_str());
  s_discPaths[0] = path;
  discFindSecond();
  // Settles which disc is in the drive before loadFst and bootDisc run.
  startDisc2();
  loadFst();
  Ctx* ctx = nullptr;
  // Has to fill in `ctx`, which is null until then and is dereferenced below to set the machine
  // state.
  threadsInit(ctx);
  u32 entry = bootDisc();
  if (envFlag("J5_RESTART_TEST")) {
    // Removed before restarting, so a start that inherits this environment does not ask for yet
    // another restart.
    unsetenv("J5_RESTART_TEST");
    restartGame(false);
  }
  audio::init();
  hwInit();
  ctx->msr = kBootMsr;
  mods::codesBoot();
  codepatch::checkNow();
  logf("boot", "%u recompiled functions; jumping to %s", unsigned(g_funcCount), describeAddr(entry).c_str());
  // Must not return: `run` is declared [[noreturn]].
  threadsRun(entry);
}

}  // namespace startup

}  // namespace rt
