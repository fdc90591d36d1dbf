// A controller's input on its way to the demo: an SDL2 virtual pad under
// zezedo as the program starts it, read with the PAD calls, its record put
// into the serial interface's port as the input poll puts it (sticks and
// triggers unshaped here), and read by the demo's own pad code through the
// serial interface.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "child.h"
#include "config.h"
#include "input/input.h"
#include "input/internal.h"
#include "platform/sdl/input/joystick.h"
#include "pump_fixture.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/hw/si.h"
#include "zezedo/lib/dolphin/pad/pad.hpp"

namespace rt {
namespace {

constexpr u32 kStack = 0x81700000;
constexpr u32 kStatus = 0x81200000;

std::vector<u8> readAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

u32 be(const std::vector<u8>& d, size_t at) {
  return u32(d[at]) << 24 | u32(d[at + 1]) << 16 | u32(d[at + 2]) << 8 | d[at + 3];
}

class DemoPad : public inputtest::Pump {
 protected:
  static void SetUpTestSuite() {
    Pump::SetUpTestSuite();
    ASSERT_TRUE(memInit());
    std::vector<u8> dol = readAll(QV_DEMO_DOL);
    ASSERT_GE(dol.size(), 0x100u);
    for (int i = 0; i < 18; ++i) {
      u32 off = be(dol, 4 * i), addr = be(dol, 0x48 + 4 * i), size = be(dol, 0x90 + 4 * i);
      if (size) memcpy(physPtr(addr, size), dol.data() + off, size);
    }
    std::vector<u8> text = readAll(QV_DEMO_SYMBOLS);
    auto syms = recomp::parseSymbols(std::string(text.begin(), text.end()));
    ASSERT_TRUE(syms.value) << syms.error;
    for (const recomp::Symbol& s : *syms.value) s_syms[s.name] = s.addr;
    static const FuncEntry none[] = {{0, nullptr}};
    tableBuild(nullptr, 0, none);
  }
  void SetUp() override {
    Pump::SetUp();
    zezedo::pad::detail::reset_pad_calls();
    ASSERT_TRUE(PADInit());
    siRegister();
    siPadsInit();
  }
  void TearDown() override {
    siPadsInit();
    zezedo::pad::detail::reset_pad_calls();
    Pump::TearDown();
  }
  u32 call(const char* name, u32 arg = 0) {
    Ctx ctx{};
    ctx.gpr[3] = arg;
    ctx.gpr[1] = kStack;
    EXPECT_NE(s_syms.count(name), 0u) << name;
    interpretFunction(ctx, s_syms[name]);
    return ctx.gpr[3];
  }
  // What the input poll leaves for the serial interface, without its
  // stick and trigger response.
  static void report(int port, const PADStatus& s) {
    PadReport* r = padState(port);
    r->present = s.err == 0;
    r->buttons = s.button | 0x0080;
    r->stickX = u8(s.stickX) ^ 0x80;
    r->stickY = u8(s.stickY) ^ 0x80;
    r->substickX = u8(s.substickX) ^ 0x80;
    r->substickY = u8(s.substickY) ^ 0x80;
    r->triggerL = s.triggerL;
    r->triggerR = s.triggerR;
  }
  static std::map<std::string, u32> s_syms;
};
std::map<std::string, u32> DemoPad::s_syms;

TEST_F(DemoPad, AVirtualPadsPressesReachTheDemo) {
  inputtest::VirtualPad pad(0x045E, 0x028E, "Demo Pad");
  ASSERT_TRUE(pad.attached());
  update();
  pad.button(SDL_CONTROLLER_BUTTON_A, true);
  pad.button(SDL_CONTROLLER_BUTTON_START, true);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // up
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
  update();

  PADStatus s[4];
  PADRead(s);
  ASSERT_EQ(s[0].err, 0);
  report(0, s[0]);
  call("PADInit");
  siPollAll();
  ASSERT_EQ(call("PADRead", kStatus), 1u) << "the demo's port 0 answered";
  EXPECT_EQ(rd16(kStatus), 0x1180) << "A and Start";
  EXPECT_EQ(i8(rd8(kStatus + 2)), 127) << "right";
  EXPECT_EQ(i8(rd8(kStatus + 3)), 127) << "up";
  EXPECT_EQ(i8(rd8(kStatus + 4)), -127);
  EXPECT_EQ(i8(rd8(kStatus + 5)), 0);

  // Unplugged, the port has nothing and the demo's read says so.
  pad.detach();
  update();
  PADRead(s);
  EXPECT_EQ(s[0].err, -1);
  report(0, s[0]);
  siPollAll();
  EXPECT_EQ(call("PADRead", kStatus), 0u);
}

// The whole road: the input poll reads the pad, shapes its stick for the
// game and fills the serial interface's report, which the demo reads.
class DemoPoll : public DemoPad {
 protected:
  void TearDown() override {
    input::detail::stopJoystickThreadForTest();
    input::detail::resetForTest();
    DemoPad::TearDown();
  }
  // The demo's read of port 0 after one retrace: {answered, x, y}.
  std::array<int, 3> demoRead() {
    // A round of the joystick thread, so the pad's new values are in; the
    // thread is held meanwhile, so its own round never takes the lock from
    // the poll.
    input::detail::holdJoystickThreadForTest(true);
    {
      std::lock_guard<std::mutex> g(input::detail::joyMutex());
      sdl3::UpdateJoysticks();
    }
    update();
    input::poll();
    input::detail::holdJoystickThreadForTest(false);
    call("PADInit");
    siPollAll();
    const u32 answered = call("PADRead", kStatus);
    return {int(answered), i8(rd8(kStatus + 2)), i8(rd8(kStatus + 3))};
  }
};

TEST_F(DemoPoll, ThePollsShapedStickReachesTheDemo) {
  input::init(true);
  inputtest::VirtualPad pad(0x045E, 0x028E, "Demo Pad");
  ASSERT_TRUE(pad.attached());
  EXPECT_EQ(demoRead(), (std::array<int, 3>{1, 0, 0})) << "at rest, centred";
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  EXPECT_EQ(demoRead(), (std::array<int, 3>{1, 87, 0})) << "full right, as the game's own curve gives it";
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  EXPECT_EQ(demoRead(), (std::array<int, 3>{1, 0, 87})) << "up";
}

TEST_F(DemoPoll, TheKeyboardMovesTheDemosStickWithoutAPad) {
  qvtest::setEnv("J5_KEY_SCRIPT", "0:d*10");
  input::init(true);
  unsetenv("J5_KEY_SCRIPT");
  // The game's port shows a controller even with the keyboard alone.
  EXPECT_EQ(demoRead(), (std::array<int, 3>{1, 87, 0}));
}

}  // namespace
}  // namespace rt
