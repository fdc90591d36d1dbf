/*
 * Stands in for the machine around the game code under test, so that its effects can be read as
 * text. Fake game bodies, callbacks and runtime functions each append a line to g_calls, while
 * plain globals such as g_retrace supply the answers the code asks for. A test passes its body to
 * inChild, which prepares memory, tables and settings in a child process, runs the body and then
 * prints the recorded lines. The test picks its lines out of the returned standard error, since
 * variables set in the child are no way to bring results back.
 */
#include "game_fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "game/game.h"
#include "game/upper.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/settings/settings.h"

namespace gametest {

std::vector<std::string> g_calls;
// Nothing in the fixture advances this clock; a test moves it by hand, and viRetraceCount answers
// with it.
u32 g_retrace = 0;
u32 g_cardCommands = 0;
u32 g_shadeRingSeenAt = 0;
bool g_frameHadWorld = true;

namespace {

// The attribute sits on a separate declaration because GCC does not accept it there on a
// definition. It makes the compiler check the arguments against the format.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
  char b[160];
  va_list ap;
  va_start(ap, fmt);
  // A longer line is cut to 159 characters and still terminated.
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  g_calls.push_back(b);
}

// The game bodies: each does a little of what the game's own does, so the
// hooks can be seen acting before, after or around it.
void osLinkBody(rt::Ctx& ctx) {
  // Noted first, because the next line overwrites the module address in r3 with the answer: 1 for
  // kModule, 0 for another module.
  note("OSLink %08X", ctx.gpr[3]);
  ctx.gpr[3] = ctx.gpr[3] == kModule ? 1 : 0;
  ctx.gpr[4] = 0xDEAD;  // the body leaves its argument registers as it likes
}
// The torture lowers the life by 30 each update.
void tortureBody(rt::Ctx& ctx) {
  const u32 life = ctx.gpr[3] + 0x5F2;
  // The life is noted before it is lowered, so the line shows what the hook left for the game to
  // see. There is no floor here: 0 becomes -30.
  note("torture life %d", s16(life));
  be16(life, s16(life) - 30);
}
// The radar records the phase it saw; a phase 9 in the record means the
// game changes it to 2 during the call.
void radarBody(rt::Ctx&) {
  const u32 phase = kStatus + 0x13E;
  note("radar phase %d", s16(phase));
  if (s16(kStatus + 0x100) == 9) be16(phase, 2);
}
// The circle clamp on the 12-byte records, to a circle of radius 72.
void clampBody(rt::Ctx& ctx) {
  note("clamp");
  for (u32 i = 0; i < 4; ++i) {
    const u32 rec = ctx.gpr[3] + i * 12;
    // The stick bytes are signed and are widened before squaring, so -10 counts as -10 and not
    // 246.
    const int x = rt::i8(rt::rd8(rec + 2)), y = rt::i8(rt::rd8(rec + 3));
    const double r = std::sqrt(double(x * x + y * y));
    // A stick at 40, 40 has length 56.57 and passes unchanged; only a length above 72 is scaled
    // back, rounding toward zero.
    if (r > 72) {
      rt::wr8(rec + 2, u32(int(x * 72 / r)) & 0xFF);
      rt::wr8(rec + 3, u32(int(y * 72 / r)) & 0xFF);
    }
  }
}
// The boss's reading records the bytes and the save count it sees.
void readCardBody(rt::Ctx& ctx) {
  const u32 o = ctx.gpr[3];
  note("read card %u %u%u%u%u saves %d", rt::rd8(o + 0x6F8), rt::rd8(o + 0x6FB), rt::rd8(o + 0x6FC),
       rt::rd8(o + 0x6FD), rt::rd8(o + 0x6FE), s16(kStatus + 0x15E));
}
void projectionBody(rt::Ctx& ctx) {
  note("projection %.4f %.4f %.4f", ctx.ps0[2], ctx.ps0[3], ctx.ps0[4]);
}
// The conversion writes a word into the texture.
void xfbBody(rt::Ctx& ctx) {
  note("xfb to texture %08X", ctx.gpr[4]);
  // The texture address is gone after the call, so a hook that needs it afterwards must have kept
  // it.
  ctx.gpr[4] = 0;
}
void changeDiskBody(rt::Ctx&) { note("change disk"); }
// The overlay draws ring quads through the gather pipe.
void overlayBody(rt::Ctx&) {
  note("overlay draw");
  // Goes through the recording ioWrite below, so the quad shows up between the markers the hook
  // writes.
  rt::ioWrite(0xCC008000, 0x80, 1);  // a quad
}

const rt::FuncEntry kBodies[] = {
    {kOSLink, osLinkBody},         {kTortureUpdate, tortureBody},      {kRadarUpdate, radarBody},
    {kPADClampCircle, clampBody},  {kVesperineReadCard, readCardBody}, {kMakeProjection, projectionBody},
    {kXfbToTexture, xfbBody},      {kDVDChangeDiskAsync, changeDiskBody}, {kOverlayDraw, overlayBody},
    {0, nullptr}};
// Holds just the end entry, so a hook looking for the game's body finds none.
const rt::FuncEntry kNoBodies[] = {{0, nullptr}};

}  // namespace

void setHooked(bool hooked) { rt::tableBuild(nullptr, 0, hooked ? kBodies : kNoBodies); }

void setUp() {
  // The code 90 tells a failed memory setup apart from a failure in the test body, and _exit skips
  // the exit handlers.
  if (!rt::memInit()) _exit(90);
  setHooked(true);
  rt::settings::get() = rt::settings::Settings{};
  rt::game::Upper& up = rt::game::upper();
  // The callbacks read the globals when called, so a test may change the values after setup.
  up.shadeRingSeenAt = [] { return g_shadeRingSeenAt; };
  up.frameHadWorld = [] { return g_frameHadWorld; };
  up.readXfbToRam = [](u32 xfb, u32 w, u32 lines) { note("readback %08X %ux%u", xfb, w, lines); };
  up.tallcomSnapshotWritten = [](u32 tex, u32 w, u32 h, bool black) {
    note("snapshot %08X %ux%u black %d", tex, w, h, int(black));
  };
  up.setHudAnchoring = [](bool on) { note("hud %d", int(on)); };
  up.noteWidenedAspect = [](float a) { note("widened %.4f", a); };
  up.setFlight = [](bool on) { note("flight %d", int(on)); };
  up.holdStartForGame = [](bool on) { note("hold %d", int(on)); };
}

// The mask lets a negative value be passed as it is: -1 is stored as FFFF, and s16 reads it back
// as -1.
void be16(u32 ea, int v) { rt::wr16(ea, u32(v) & 0xFFFF); }
void be32(u32 ea, u32 v) { rt::wr32(ea, v); }
int s16(u32 ea) { return int(rt::i16(rt::rd16(ea))); }

void stage(u32 slot, const char* name) {
  // The 24 bytes are cleared first, or a short name written over a longer one would keep the old
  // tail: "init" over "n_title" would read "inittle".
  for (u32 i = 0; i < 24; ++i) rt::wr8(slot + 0x30 + i, 0);
  for (u32 i = 0; name[i] && i < 24; ++i) rt::wr8(slot + 0x30 + i, rt::u8(name[i]));
}

void flushCalls() {
  for (const std::string& c : g_calls) fprintf(stderr, "call: %s\n", c.c_str());
  // Cleared so that a test can flush in the middle and the flush at the end prints only what came
  // later.
  g_calls.clear();
}

qvtest::ChildResult inChild(const std::function<void()>& body) {
  qvtest::ChildResult r = qvtest::runChild([&] {
    setUp();
    body();
    // Runs after the body, so the calls follow the body's own output. A child that stops inside
    // the body never gets here, and its unflushed calls are not printed.
    flushCalls();
  });
  r.err = qvtest::stripStamps(r.err);
  return r;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  // Looking backwards from position 0 can match only at the start of the line.
  for (const std::string& l : linesWith(text, prefix))
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

}  // namespace gametest

// The rest of the machine as the fixture has it.
namespace rt {

using gametest::g_calls;

// A count of 0 goes with an array of one element, since standard C++ has no arrays of length zero.
const u32 g_funcCount = 0;
const FuncRange g_funcRange[1] = {};
const u64 g_dolHash = 0;
const FuncEntry g_funcTable[1] = {};
const FuncEntry g_origTable[] = {{0, nullptr}};
// kModule is the one module listed, so linking at another address takes the path for a module that
// is not recompiled.
const RelModule g_relModules[] = {{gametest::kModule, 0x8054A180, "shared/kvro.rel", 0}, {0, 0, nullptr, 0}};
u8 g_fnFlags[1];
// The code under test finds these addresses by name. The function entries use the same constants
// as kBodies, so that a name leads to its fake body.
const SymName g_symNames[] = {
    {gametest::kWeaponAmmoPtr, "WeaponAmmoPtr"},
    {gametest::kWeaponAmmoMaxPtr, "WeaponAmmoMaxPtr"},
    {gametest::kItemCountPtr, "ItemCountPtr"},
    {gametest::kHudWindowFlags, "HudWindowFlags"},
    {gametest::kFirstPersonFlag, "FirstPersonFlag"},
    {gametest::kCorvinActorPtr, "CorvinActorPtr"},
    {gametest::kMagazineSize, "MagazineSize"},
    {gametest::kMagazineRounds, "MagazineRounds"},
    {gametest::kStageSlotA, "StageSlotA"},
    {gametest::kStageSlotB, "StageSlotB"},
    {gametest::kPadClampRegion, "PadClampRegion"},
    {gametest::kXfbRenderModePtr, "XfbRenderModePtr"},
    {gametest::kXfbToTextureBlack, "XfbToTextureBlack"},
    {gametest::kOSLink, "OSLink"},
    {gametest::kTortureUpdate, "TortureUpdate"},
    {gametest::kRadarUpdate, "RadarUpdate"},
    {gametest::kPADClampCircle, "PADClampCircle"},
    {gametest::kVesperineReadCard, "VesperineReadCard"},
    {gametest::kMakeProjection, "MakeProjection"},
    {gametest::kXfbToTexture, "XfbToTexture"},
    {gametest::kDVDChangeDiskAsync, "DVDChangeDiskAsync"},
    {gametest::kOverlayDraw, "OverlayDraw"},
    {0, nullptr}};

u32 viRetraceCount() { return gametest::g_retrace; }
void viSetRate(int rate) { g_calls.push_back("vi " + std::to_string(rate)); }
void setAudioSpeed(f64 speed, bool mute) {
  char b[64];
  snprintf(b, sizeof b, "audio %.2f mute %d", speed, int(mute));
  g_calls.push_back(b);
}
void setDvdBoost(f64 x) {
  char b[64];
  snprintf(b, sizeof b, "dvd %.2f", x);
  g_calls.push_back(b);
}
u32 cardCommandCount() { return gametest::g_cardCommands; }
void diWantDisc(int n) { g_calls.push_back("disc " + std::to_string(n)); }
u32 ioRead(u32, u32) { return 0; }
// The number after the slash is the size in bytes, which keeps a marker's command byte apart from
// the word that follows it.
void ioWrite(u32 ea, u32 value, u32 size) {
  char b[64];
  snprintf(b, sizeof b, "io %08X %X/%u", ea, value, size);
  g_calls.push_back(b);
}
void deliverException(Ctx&, u32, u32) {}
void deliverExceptionTo(Ctx&, u32, u32, u32, u32) {}
void decWrite(u32) {}
u32 decRead() { return 0; }
void gxResetGatherPipe() {}

namespace codepatch {
void moduleLinked(u32 module, u32 bss) {
  char b[64];
  snprintf(b, sizeof b, "linked %08X bss %08X", module, bss);
  g_calls.push_back(b);
}
}  // namespace codepatch

}  // namespace rt
