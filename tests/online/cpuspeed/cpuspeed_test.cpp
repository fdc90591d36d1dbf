// The CPU-speed switch as the menu and the ways out of the process see it.
#include "online/cpuspeed/cpuspeed.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "child.h"
#include "runtime/base/log.h"
#include "runtime/base/quit.h"
#include "runtime/base/quit_calls.h"

namespace {

TEST(CpuSpeed, NotOfferedOnThisSystem) {
  // Asking for it on, off and on again must leave the answer the same.
  for (bool on : {true, false, true}) {
    rt::cpuspeed::apply(on);
    EXPECT_FALSE(rt::cpuspeed::available());
    EXPECT_EQ(rt::cpuspeed::statusText(), "not on SteamOS");
  }
}

// Start-up's init, then the way out with every restore noted.
void (*s_restore)(bool) = nullptr;
void noted(bool restarting) {
  fprintf(stderr, "restore %d\n", int(restarting));
  s_restore(restarting);
}
// init() sets the restore hook, so it runs first; the hook is then swapped for noted, which logs
// the call and passes it on. Exit code 9 tells a missing hook from the other failures.
void startAndWrap() {
  rt::cpuspeed::init();
  s_restore = rt::g_cpuSpeedRestore;
  if (!s_restore) _exit(9);
  rt::g_cpuSpeedRestore = noted;
}

TEST(CpuSpeed, QuitAndRestartGiveTheSettingBackOnceEach) {
  auto quitting = qvtest::runChild([] {
    startAndWrap();
    rt::quit(0);
  });
  EXPECT_EQ(quitting.exitCode, 0) << quitting.err;
  EXPECT_EQ(qvtest::stripStamps(quitting.err),
            "full CPU speed: not available (not on SteamOS); the system's own CPU setting is left as it is\n"
            "restore 0\n");

  auto restarting = qvtest::runChild([] {
    startAndWrap();
    static char name[] = "quorvane";
    static char* argv[] = {name, nullptr};
    rt::s_argv = argv;
    // /bin/true takes the process's place and exits with 0, so the 0 expected below means the
    // restart went through.
    rt::setRestartProgram("/bin/true");
    rt::restartGame(false);
    _exit(8);  // the restart failed
  });
  EXPECT_EQ(restarting.exitCode, 0) << restarting.err;
  const std::string err = qvtest::stripStamps(restarting.err);
  const size_t at = err.find("restore 1\n");
  EXPECT_NE(at, std::string::npos) << err;
  // Starting one past the first hit finds a second restore, if there was one.
  EXPECT_EQ(err.find("restore", at + 1), std::string::npos) << err;
  EXPECT_LT(err.find("restarting\n"), at) << err;
}

// The hook is null until init() has run, and quitting must still end with 0.
TEST(CpuSpeed, NothingToGiveBackBeforeItStarted) {
  auto r = qvtest::runChild([] {
    if (rt::g_cpuSpeedRestore) _exit(7);
    rt::quit(0);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
