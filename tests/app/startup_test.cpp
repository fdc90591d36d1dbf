// The start-up sequence, run whole in a child process up to the guest's
// entry: the guest threads are a fake that prints what the stand-ins noted
// and ends the child there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/base/log.h"
#include "runtime/cpu/ctx.h"
#include "runtime/os/safepoint.h"
#include "runtime/os/threads.h"
#include "runtime/standins/record.h"
#include "session/session.h"
#include "tempdir.h"

namespace rt {
u64 g_safepoints = 0;
void safepoint(Ctx&, u32) {}
// The paged window is linked but never misses here.
void deliverException(Ctx&, u32, u32) {}
void deliverExceptionTo(Ctx&, u32, u32, u32, u32) {}
// threadsInit hands out this one context and threadsRun reads msr back from it, so whatever
// start-up writes through the pointer in between shows in the trace line.
static Ctx s_ctx;
void threadsInit(Ctx*& ctx) {
  standin::record("threadsInit");
  ctx = &s_ctx;
}
// Takes the place of the jump into the guest and never returns. It prints the trace switch, msr
// and entry, then the recorded names in call order, each after a space. The entry comes out in
// decimal: 0x80003100 is printed as 2147496192.
void threadsRun(u32 entry) {
  std::string line = "trace " + std::to_string(g_trace) + " threadsRun msr " + std::to_string(s_ctx.msr) + " entry " +
                     std::to_string(entry) + ":";
  for (const std::string& s : standin::stopRecording()) line += " " + s;
  logf("test", "%s", line.c_str());
  // Status 0 is how the tests know that the start got this far; a fatal error earlier ends with 1.
  // _exit also skips atexit handlers and static destructors, so nothing is torn down after the
  // trace line.
  _exit(0);
}
// The cheat codes have their own tests; here only their place in start-up.
namespace mods {
void codesInit() { standin::record("mods::codesInit"); }
void codesBoot() { standin::record("mods::codesBoot"); }
}  // namespace mods
}  // namespace rt

namespace {

// Runs start-up in a child, so the environment changes and the exit do not touch the test process.
// args leaves out the program name, which is added here. env is applied after the four defaults,
// so a test can replace one or, with a null value, take it away: {"J5_NO_GFX", nullptr} lets
// graphics start.
qvtest::ChildResult start(std::vector<std::string> args, std::vector<std::pair<const char*, const char*>> env) {
  return qvtest::runChild([&] {
    setenv("J5_LOG_STDERR", "1", 1);
    setenv("J5_HEADLESS", "1", 1);
    setenv("J5_NO_GFX", "1", 1);
    setenv("J5_NO_AUDIO", "1", 1);
    for (auto& [k, v] : env) {
      if (v)
        setenv(k, v, 1);
      else
        unsetenv(k);
    }
    // argv points into these strings, so they are static and outlast this function's locals. The
    // name must be inserted before the pointers are taken: inserting moves the strings, and a
    // short string may keep its characters inside the object, where an older pointer would no
    // longer find them.
    static std::vector<std::string> keep;
    keep = args;
    keep.insert(keep.begin(), "quorvane");
    static std::vector<char*> argv;
    for (std::string& s : keep) argv.push_back(s.data());
    argv.push_back(nullptr);
    rt::standin::startRecording();
    rt::startup::run(int(keep.size()), argv.data());
  });
}

TEST(Startup, BootsToTheEntryInOrder) {
  auto r = start({"--disc", QV_BOOT_ISO}, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string err = qvtest::stripStamps(r.err);
  EXPECT_NE(err.find("recompiled functions; jumping to 80003100"), std::string::npos) << err;
  EXPECT_NE(err.find("threadsRun msr " + std::to_string(rt::kBootMsr) + " entry " + std::to_string(0x80003100u) +
                     ": mods::codesInit ra::init threadsInit mods::codesBoot"),
            std::string::npos)
      << err;
  // Player input starts (without controllers here) before the threads.
  EXPECT_LT(err.find("no controllers without graphics: the game's port shows one at rest\n"),
            err.find("threadsRun msr"))
      << err;
  // The presence starts before the CPU-speed switch and the disc (here: says
  // it is off, the run being automated).
  const size_t presence = err.find("Rich Presence is off in automated runs (J5_DISCORD=1 turns it on)\n");
  // find gives npos, the largest size_t, for text that is absent, so a missing presence line fails
  // both comparisons.
  EXPECT_LT(presence, err.find("full CPU speed: not available")) << err;
  EXPECT_LT(presence, err.find("ISO image ")) << err;
  // Sound starts (here: says it will not) once, before the jump.
  const size_t audio = err.find("no audio: J5_NO_AUDIO is set\n");
  EXPECT_LT(audio, err.find("jumping to"));
  // The search goes on from one past the first hit and with a shorter text, so a second audio
  // notice with another reason also counts as a repeat.
  EXPECT_EQ(err.find("no audio", audio + 1), std::string::npos);
  // The header and system report come before the settings and the boot line.
  size_t header = err.find("Quorvane "), pc = err.find("hardware threads"), boot = err.find("jumping to");
  EXPECT_LT(header, pc);
  EXPECT_LT(pc, boot);
  EXPECT_NE(err.find("working directory "), std::string::npos);
}

TEST(Startup, TheUpdaterAndTheCpuSpeedSwitchStartAroundThePresenceBeforeTheDisc) {
  qvtest::TempDir data("qv_startup_data");
  const std::string user = data / "Quorvane";
  mkdir(user.c_str(), 0700);
  {
    std::ofstream(user + "/updated-from.txt") << "0.9.0";
  }
  // APPIMAGE is removed so that a value inherited from the shell running the tests cannot reach
  // the child.
  auto r = start({"--disc", QV_BOOT_ISO}, {{"XDG_DATA_HOME", data.path().c_str()}, {"APPIMAGE", nullptr}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string err = qvtest::stripStamps(r.err);
  const char* inOrder[] = {
      "updated from 0.9.0 to ",
      "Rich Presence is off in automated runs (J5_DISCORD=1 turns it on)\n",
      "full CPU speed: not available (not on SteamOS); the system's own CPU setting is left as it is\n",
      "achievements are not in this build",
      "jumping to 80003100",
  };
  size_t last = 0;
  for (const char* line : inOrder) {
    const size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << err;
    EXPECT_GT(at, last) << line << "\n" << err;
    last = at;
  }
  EXPECT_EQ(err.find("full CPU speed", err.find("full CPU speed") + 1), std::string::npos) << "once";
  // Start-up has removed the file, so a second start would find nothing to announce.
  EXPECT_FALSE(std::ifstream(user + "/updated-from.txt").good()) << "the notice is given once";
}

TEST(Startup, FileModsAreFoundAfterTheCodesAndLaidOverTheDiscBeforeTheJump) {
  qvtest::TempDir mods("qv_startup_mods");
  {
    // One mod with one file that the disc lacks: it counts as 1 file when the mods are listed,
    // then as 0 replaced and 1 left out once the disc is open.
    mkdir((mods / "Mine").c_str(), 0700);
    std::ofstream(mods / "Mine/missing.bin") << "not on the disc";
  }
  auto r = start({"--disc", QV_BOOT_ISO}, {{"J5_MODS_DIR", mods.path().c_str()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string err = qvtest::stripStamps(r.err);
  const std::string inOrder[] = {
      "settings: ",
      "file mods in " + mods.path() + "/: Mine (on, 1 files)\n",
      "Rich Presence is off in automated runs",
      "ISO image ",
      "disc 1: 0 files replaced by mods\n",
      "disc 1: 1 files in mods are not on this disc and were left out (Mine/missing.bin)\n",
      "jumping to 80003100",
  };
  size_t last = 0;
  for (const std::string& line : inOrder) {
    const size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << err;
    EXPECT_GE(at, last) << line << "\n" << err;
    last = at;
  }
  EXPECT_EQ(err.find("replaced by mods", err.find("replaced by mods") + 1), std::string::npos) << "built once";
}

TEST(Startup, StandInsSayOnceWhatTheyDoNotDo) {
  auto r = start({"--disc", QV_BOOT_ISO}, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string err = qvtest::stripStamps(r.err);
  for (const char* line : {
           "achievements are not in this build: no login, nothing is unlocked\n",
       }) {
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << line << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "once: " << line;
    EXPECT_LT(at, err.find("jumping to")) << line;
  }
}

TEST(Startup, SoundOnWhateverDeviceThereIs) {
  struct Case {
    const char* driver;
    const char* diskFile;
    const char* line;
  };
  // dummy opens and reports its format, disk cannot create its file in a folder that does not
  // exist, and the last name is no driver at all. All three must still reach the jump with status
  // 0: lack of sound does not stop the start.
  const Case cases[] = {
      {"dummy", nullptr, "output: 32000 Hz stereo, 50 ms buffered, on System audio output device (0 channels)\n"},
      {"disk", "/nonexistent/dir/out.raw", "no audio device: "},
      {"no-such-driver", nullptr, "no audio: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    // Undoes the J5_NO_AUDIO that start() sets, or no device would be tried. A null diskFile
    // likewise leaves SDL_DISKAUDIOFILE unset.
    auto r = start({"--disc", QV_BOOT_ISO},
                   {{"J5_NO_AUDIO", nullptr}, {"SDL_AUDIODRIVER", c.driver}, {"SDL_DISKAUDIOFILE", c.diskFile}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string err = qvtest::stripStamps(r.err);
    const size_t at = err.find(c.line);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(c.line, at + 1), std::string::npos) << err;
    EXPECT_LT(at, err.find("jumping to"));
  }
}

TEST(Startup, ImportEndsBeforeTheDiscSearch) {
  // The import runs right after the settings and its status ends the
  // program; here Dolphin's user folder is given empty, and nothing is
  // asked of it.
  for (const char* arg : {"--import-dolphin=nothing", "--import-dolphin=,"}) {
    auto r = start({arg, "--disc", "/nonexistent"}, {{"J5_DOLPHIN_DIR", ""}});
    // Either outcome is accepted, but the status has to agree with the message: 0 when the folders
    // were found, 1 when not.
    const bool found = r.err.find("Dolphin: user folder , Sys folder ") != std::string::npos;
    EXPECT_TRUE(found || r.err.find("Dolphin was not found") != std::string::npos) << r.err;
    EXPECT_EQ(r.exitCode, found ? 0 : 1) << arg << "\n" << r.err;
    // The disc path given does not exist, so an attempt to open it would have left this message,
    // as in BadDiscWithoutWindowIsFatal.
    EXPECT_EQ(r.err.find("Cannot read it"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Quorvane "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("threadsRun"), std::string::npos);
  }
}

// Headless, graphics start on EGL without a window; J5_NO_GFX keeps them off.
TEST(Startup, HeadlessGraphicsStartWithoutAWindowAndJ5NoGfxKeepsThemOff) {
  const char kLine[] = "Zezedo up: OpenGL backend, window 1280x960";
  auto r = start({"--disc", QV_BOOT_ISO}, {{"J5_NO_GFX", nullptr}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  size_t at = r.err.find(kLine);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(kLine, at + 1), std::string::npos) << "once";
  EXPECT_EQ(r.err.find("launcher: open"), std::string::npos)
      << "an automated start with a disc never opens it: " << r.err;
  EXPECT_NE(r.err.find("jumping to 80003100"), std::string::npos) << r.err;
  auto quiet = start({"--disc", QV_BOOT_ISO}, {});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("Zezedo up"), std::string::npos) << "J5_NO_GFX asks for no graphics";
}

TEST(Startup, DifferingCodeIsComparedWithTheBuild) {
  // The boot program is not what this test's tables were made from: the disc's
  // code is read for the comparison before the game starts.
  auto r = start({"--disc", QV_BOOT_ISO}, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string err = qvtest::stripStamps(r.err);
  // The expected text runs across a line break, so it also requires that the two notices follow
  // each other directly.
  EXPECT_NE(err.find("this disc's main.dol is not the one this build was made from: the functions that differ run in "
                     "the interpreter (a patched disc or a file mod?)\n"
                     "the disc's game code read for comparison: "),
            std::string::npos)
      << err;
  EXPECT_LT(err.find("of this build's functions differ"), err.find("jumping to 80003100")) << err;
}

TEST(Startup, BadDiscWithoutWindowIsFatal) {
  auto r = start({"--disc", "/nonexistent.iso"}, {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("FATAL: --disc /nonexistent.iso: Cannot read it as a disc image"), std::string::npos) << r.err;
}

TEST(Startup, SecondDiscAtStart) {
  // The same wish is treated in two ways: the setting is a preference and falls back to disc 1,
  // while J5_BOOT_DISC2 is a demand and ends the start with status 1.
  auto fallback = start({"--disc", QV_BOOT_ISO}, {{"J5_SET", "start_disc=2"}});
  EXPECT_EQ(fallback.exitCode, 0) << fallback.err;
  EXPECT_NE(fallback.err.find("Disc at start is disc 2, but no disc 2 image was found: starting from disc 1"),
            std::string::npos)
      << fallback.err;
  EXPECT_NE(fallback.err.find("jumping to"), std::string::npos);
  auto forced = start({"--disc", QV_BOOT_ISO}, {{"J5_BOOT_DISC2", "1"}});
  EXPECT_EQ(forced.exitCode, 1);
  EXPECT_NE(forced.err.find("FATAL: J5_BOOT_DISC2: no disc 2 image"), std::string::npos) << forced.err;
}

TEST(Startup, OptionTable) {
  using rt::startup::parseArgs;
  // The rows fix the rules: the last --disc wins, the word after --disc is its value even when it
  // looks like a switch, and --import-dolphin counts only when it stands alone or is followed by
  // =.
  struct Case {
    std::vector<const char*> argv;
    std::string disc;
    bool trace, import;
    std::string list;
  } cases[] = {
      {{"q", "--disc"}, "", false, false, ""},
      {{"q", "--disc", "a.iso", "--disc", "b.iso"}, "b.iso", false, false, ""},
      {{"q", "--disc", "--trace"}, "--trace", false, false, ""},
      {{"q", "--trace"}, "", true, false, ""},
      {{"q", "--import-dolphin"}, "", false, true, ""},
      {{"q", "--import-dolphin=x,y"}, "", false, true, "x,y"},
      {{"q", "--import-dolphinx"}, "", false, false, ""},
  };
  for (Case& c : cases) {
    // These arrays have no null pointer at the end, so parseArgs must stop at argc; with a lone
    // --disc, looking for its value would otherwise read past the array. The cast drops const from
    // literals, so parseArgs must not write to the strings either.
    auto a = parseArgs(int(c.argv.size()), const_cast<char**>(c.argv.data()));
    EXPECT_EQ(a.disc, c.disc) << c.argv.back();
    EXPECT_EQ(a.trace, c.trace) << c.argv.back();
    EXPECT_EQ(a.import, c.import) << c.argv.back();
    EXPECT_EQ(a.importList, c.list) << c.argv.back();
  }
  // Zero, negative numbers and text that is no number give 2 seconds, so an odd value still leaves
  // a usable period.
  EXPECT_EQ(rt::startup::watchdogSeconds("0"), 2);
  EXPECT_EQ(rt::startup::watchdogSeconds("-5"), 2);
  EXPECT_EQ(rt::startup::watchdogSeconds("abc"), 2);
  EXPECT_EQ(rt::startup::watchdogSeconds(""), 2);
  EXPECT_EQ(rt::startup::watchdogSeconds("7"), 7);
}

TEST(Startup, TraceAndWatchdogSwitches) {
  // J5_TRACE is judged as text, not as a number: 0 is off but 00 is on. A watchdog turns the trace
  // on even when its value is 0 or no number, which fits watchdogSeconds giving 2 for both.
  struct Case {
    const char* trace;
    const char* watchdog;
    int on;
  } cases[] = {{"0", nullptr, 0}, {"00", nullptr, 1}, {"", nullptr, 0}, {nullptr, "0", 1}, {nullptr, "abc", 1}};
  for (const Case& c : cases) {
    auto r = start({"--disc", QV_BOOT_ISO}, {{"J5_TRACE", c.trace}, {"J5_WATCHDOG", c.watchdog}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("trace " + std::to_string(c.on) + " threadsRun"), std::string::npos)
        << (c.trace ? c.trace : "-") << " " << (c.watchdog ? c.watchdog : "-") << r.err;
  }
}

}  // namespace
