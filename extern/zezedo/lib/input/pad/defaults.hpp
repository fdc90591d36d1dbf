#pragma once
// The built-in bindings of a controller: the older configuration's button
// and axis tables, chosen by the SDL gamepad type, turned into bindings of
// the PAD controls. Also the conversion the migration of older files uses.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zezedo/lib/input/binding/bindings.hpp"

namespace zezedo::pad::detail {

constexpr uint32_t kUnmapped = 0xFFFFFFFF;

struct PADButtonMapping {
  uint32_t nativeButton = kUnmapped;  // SDL gamepad button 0..25
  uint16_t padButton = 0;             // one PAD button bit
};

struct PADAxisMapping {
  struct NativeAxis {
    int32_t axis = -1;  // SDL gamepad axis 0..5, -1 none
    int32_t sign = 1;   // -1: the negative half
  } nativeAxis;
  int32_t nativeButton = -1;  // used when there is no axis
  uint32_t padAxis = 0;       // PADAxis
};

using ButtonTable = std::array<PADButtonMapping, 12>;
using AxisTable = std::array<PADAxisMapping, 10>;

extern const ButtonTable g_defaultButtonsStandard;
extern const ButtonTable g_defaultButtonsXBox360;
extern const ButtonTable g_defaultButtonsGamecube;
extern const ButtonTable g_defaultButtonsNSOGamecube;
extern const ButtonTable g_defaultButtonsProCon;
extern const AxisTable g_defaultAxes;

// Control name to its bindings, as a profile keeps its own lists.
using BindingMap = std::map<std::string, std::vector<binding::Binding>>;

// Makes sure the control's entry exists and appends the input, if any
// (source 0, threshold 0.5); nothing for an unregistered control.
void add(BindingMap& map, uint64_t control, const std::optional<binding::PhysicalInput>& input, float scale);
void convert(BindingMap& map, bool emulateTriggers, const ButtonTable& buttons, const AxisTable& axes,
             bool keepUnmapped);
// The control and scale a PADAxis drives; control 0 above 9.
struct AxisControl {
  uint64_t control = 0;
  float scale = 1;
};
AxisControl axis_control(uint32_t padAxis);

// Empty unless the source is an open gamepad.
std::vector<binding::Binding> default_pad_bindings(uint64_t source);

}  // namespace zezedo::pad::detail
