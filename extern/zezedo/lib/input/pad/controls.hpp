#pragma once
// The console's controller record as the PAD calls hand it out, and the 33
// named "zezedo.pad." controls every binding of the program targets, with
// the tables that tie them to the record's bits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zezedo::pad {

// The console's record plus one extended word.
struct PADStatus {
  uint16_t button = 0;            // PAD button bits
  int8_t stickX = 0, stickY = 0;  // -127..127, right and up positive
  int8_t substickX = 0, substickY = 0;
  uint8_t triggerL = 0, triggerR = 0;
  uint8_t analogA = 0, analogB = 0;  // never set
  int8_t err = 0;                    // 0 read, -1 nothing connected
  uint32_t extButtons = 0;
};
static_assert(sizeof(PADStatus) == 16);

constexpr uint16_t PAD_BUTTON_LEFT = 0x0001, PAD_BUTTON_RIGHT = 0x0002, PAD_BUTTON_DOWN = 0x0004,
                   PAD_BUTTON_UP = 0x0008, PAD_TRIGGER_Z = 0x0010, PAD_TRIGGER_R = 0x0020, PAD_TRIGGER_L = 0x0040,
                   PAD_BUTTON_A = 0x0100, PAD_BUTTON_B = 0x0200, PAD_BUTTON_X = 0x0400, PAD_BUTTON_Y = 0x0800,
                   PAD_BUTTON_START = 0x1000;

// The ten halves of sticks and triggers of the older controller tables.
enum PADAxis : uint32_t {
  PAD_AXIS_LEFT_X_POS,
  PAD_AXIS_LEFT_X_NEG,
  PAD_AXIS_LEFT_Y_POS,
  PAD_AXIS_LEFT_Y_NEG,
  PAD_AXIS_RIGHT_X_POS,
  PAD_AXIS_RIGHT_X_NEG,
  PAD_AXIS_RIGHT_Y_POS,
  PAD_AXIS_RIGHT_Y_NEG,
  PAD_AXIS_TRIGGER_L,
  PAD_AXIS_TRIGGER_R,
  PAD_AXIS_COUNT
};

// Control ids, named after what follows "zezedo.pad.".
struct PadControls {
  uint64_t a, b, x, y, z, start, l, r, up, down, left, right;
  uint64_t left_x, left_y, right_x, right_y, trigger_l, trigger_r;
  // The extended ones follow each other: ext()[n] is the n-th.
  uint64_t back, guide, misc1, misc2, misc3, misc4, misc5, misc6, right_paddle1, left_paddle1, right_paddle2,
      left_paddle2, right_stick, left_stick, touchpad;

  static constexpr size_t kExtCount = 15;
  std::array<uint64_t, kExtCount> ext() const;
};

// Registers the controls on first call (ids 1 to 33 in a registry no one
// else has used yet).
const PadControls& controls();

struct ButtonControl {
  uint16_t bit;
  uint64_t PadControls::*control;
};
// The twelve digital buttons in the record's table order.
extern const std::array<ButtonControl, 12> kButtons;

struct ExtButton {
  uint32_t sdlButton;  // the SDL gamepad button bound by default
  uint32_t bit;        // in extButtons
};
// The n-th belongs to the n-th extended control.
extern const std::array<ExtButton, PadControls::kExtCount> kExtButtons;

// The control of exactly one bit; 0 for no bit, several or an unknown one.
uint64_t control_for_button(uint16_t bit);
uint64_t control_for_ext_button(uint32_t bit);

}  // namespace zezedo::pad
