/*
 * Registers the PAD controls with the binding registry and answers which control belongs to a bit
 * of the pad record. One table of names and member pointers drives the registration, and the ids
 * land in a single PadControls built on the first call of controls(). The lookups call controls()
 * themselves, so they need no setup call. Plain buttons lead from bit to struct member; for
 * extended ones the position in kExtButtons is the index into ext().
 */
#include "zezedo/lib/input/pad/controls.hpp"

#include "zezedo/lib/input/binding/bindings.hpp"

namespace zezedo::pad {
namespace {

using binding::ControlKind;

struct Row {
  const char* name;
  ControlKind kind;
  uint64_t PadControls::*field;
};

constexpr ControlKind D = ControlKind::Digital, A = ControlKind::Analog;
using P = PadControls;
// Rows are registered from top to bottom, so their order is the order in which ids are requested.
// A member of PadControls without a row would keep the id 0, which the lookups use for "no
// control".
constexpr Row kRows[] = {
    {"zezedo.pad.a", D, &P::a},
    {"zezedo.pad.b", D, &P::b},
    {"zezedo.pad.x", D, &P::x},
    {"zezedo.pad.y", D, &P::y},
    {"zezedo.pad.z", D, &P::z},
    {"zezedo.pad.start", D, &P::start},
    {"zezedo.pad.l", D, &P::l},
    {"zezedo.pad.r", D, &P::r},
    {"zezedo.pad.up", D, &P::up},
    {"zezedo.pad.down", D, &P::down},
    {"zezedo.pad.left", D, &P::left},
    {"zezedo.pad.right", D, &P::right},
    {"zezedo.pad.left_x", A, &P::left_x},
    {"zezedo.pad.left_y", A, &P::left_y},
    {"zezedo.pad.right_x", A, &P::right_x},
    {"zezedo.pad.right_y", A, &P::right_y},
    {"zezedo.pad.trigger_l", A, &P::trigger_l},
    {"zezedo.pad.trigger_r", A, &P::trigger_r},
    {"zezedo.pad.ext.back", D, &P::back},
    {"zezedo.pad.ext.guide", D, &P::guide},
    {"zezedo.pad.ext.misc1", D, &P::misc1},
    {"zezedo.pad.ext.misc2", D, &P::misc2},
    {"zezedo.pad.ext.misc3", D, &P::misc3},
    {"zezedo.pad.ext.misc4", D, &P::misc4},
    {"zezedo.pad.ext.misc5", D, &P::misc5},
    {"zezedo.pad.ext.misc6", D, &P::misc6},
    {"zezedo.pad.ext.right_paddle1", D, &P::right_paddle1},
    {"zezedo.pad.ext.left_paddle1", D, &P::left_paddle1},
    {"zezedo.pad.ext.right_paddle2", D, &P::right_paddle2},
    {"zezedo.pad.ext.left_paddle2", D, &P::left_paddle2},
    {"zezedo.pad.ext.right_stick", D, &P::right_stick},
    {"zezedo.pad.ext.left_stick", D, &P::left_stick},
    {"zezedo.pad.ext.touchpad", D, &P::touchpad},
};

PadControls register_all() {
  PadControls c{};
  for (const Row& row : kRows) c.*row.field = binding::register_control({row.name, row.kind, ""});
  return c;
}

}  // namespace

const std::array<ButtonControl, 12> kButtons = {{
    {PAD_BUTTON_A, &P::a},
    {PAD_BUTTON_B, &P::b},
    {PAD_BUTTON_X, &P::x},
    {PAD_BUTTON_Y, &P::y},
    {PAD_TRIGGER_Z, &P::z},
    {PAD_BUTTON_START, &P::start},
    {PAD_TRIGGER_L, &P::l},
    {PAD_TRIGGER_R, &P::r},
    {PAD_BUTTON_UP, &P::up},
    {PAD_BUTTON_DOWN, &P::down},
    {PAD_BUTTON_LEFT, &P::left},
    {PAD_BUTTON_RIGHT, &P::right},
}};

// Each row must stand where ext() has the same control: the two are joined by index alone, and
// since all ids share one type, a swap would still compile.
const std::array<ExtButton, PadControls::kExtCount> kExtButtons = {{
    {4, 0x2000},      // back
    {5, 0x4000},      // guide
    {15, 0x8000},     // misc 1
    {21, 0x10000},    // misc 2
    {22, 0x20000},    // misc 3
    {23, 0x40000},    // misc 4
    {24, 0x80000},    // misc 5
    {25, 0x100000},   // misc 6
    {16, 0x200000},   // right paddle 1
    {17, 0x400000},   // left paddle 1
    {18, 0x800000},   // right paddle 2
    {19, 0x1000000},  // left paddle 2
    {8, 0x2000000},   // right stick click
    {7, 0x4000000},   // left stick click
    {20, 0x8000000},  // touchpad
}};

std::array<uint64_t, PadControls::kExtCount> PadControls::ext() const {
  return {back,          guide,        misc1,         misc2,        misc3,       misc4,      misc5,   misc6,
          right_paddle1, left_paddle1, right_paddle2, left_paddle2, right_stick, left_stick, touchpad};
}

// The local static runs register_all() once, on the first call.
const PadControls& controls() {
  static const PadControls sControls = register_all();
  return sControls;
}

uint64_t control_for_button(uint16_t bit) {
  // Compares the whole value instead of masking: 0x0100 finds a, while 0x0300 (A and B together)
  // equals no row and ends at 0.
  for (const ButtonControl& b : kButtons)
    if (b.bit == bit) return controls().*b.control;
  return 0;
}

uint64_t control_for_ext_button(uint32_t bit) {
  const auto ext = controls().ext();
  // 0x8000 matches at n = 2, and ext[2] is misc1.
  for (size_t n = 0; n < kExtButtons.size(); ++n)
    if (kExtButtons[n].bit == bit) return ext[n];
  return 0;
}

}  // namespace zezedo::pad
