#pragma once
// zezedo started as the program starts it, on SDL2's offscreen video driver
// (no display needed) with the Null device and its default 1280x960
// window; SDL2 events are pushed in underneath and the pump run with
// zezedo_update. Virtual pads are SDL2's own virtual joysticks.
#include "platform/sdl/sdl2.h"
// (SDL2 first: see sdl2.h)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "probe.h"
#include "tempdir.h"
#include "zezedo/zezedo.h"

namespace inputtest {

// One of SDL2's virtual joysticks, a gamepad with 20 buttons and 6 axes,
// whose rumble, LED and player-index calls are written down.
class VirtualPad {
 public:
  VirtualPad(uint16_t vendor, uint16_t product, const char* name = "Test Pad", bool callbacks = true);
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool attached() const { return index_ >= 0; }
  uint32_t instance() const { return instance_; }  // the layer's id (SDL2's plus one)
  SDL_JoystickID sdl2Instance() const { return SDL_JoystickID(instance_ - 1); }
  // Reach SDL at its next update (the pump).
  void axis(int axis, int16_t value);
  void button(int button, bool down);
  void detach();

  std::vector<std::string> calls;  // "rumble 1234 5678", "led 1 2 3", "player 2"

 private:
  static int SDLCALL onRumble(void* user, Uint16 low, Uint16 high);
  static int SDLCALL onLed(void* user, Uint8 r, Uint8 g, Uint8 b);
  static void SDLCALL onPlayer(void* user, int index);
  std::string name_;
  int index_ = -1;
  uint32_t instance_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

class Pump : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  // One pump; the frame's events without the closing NONE.
  std::vector<ZezedoEvent> update();
  static void push(SDL_Event event);
  static bool logged(const std::string& text);
  static std::vector<std::string>& lines();

  std::unique_ptr<qvtest::TempDir> home_;
  Log log;
};

}  // namespace inputtest
