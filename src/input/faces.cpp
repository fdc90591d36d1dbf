// Which face button of port 1's controller each GameCube face button is
// bound to, for the button prompts.
#include <variant>

#include "input/input.h"
#include "zezedo/lib/input/pad/controls.hpp"
#include "zezedo/lib/input/pad/identity.hpp"
#include "zezedo/lib/input/pad/profiles.hpp"

namespace rt::input {

std::array<int, 4> port1FaceButtons() {
  std::array<int, 4> faces = {-1, -1, -1, -1};
  const u64 source = zezedo::pad::port_controller(0);
  if (source == 0) return faces;
  const zezedo::pad::PadControls& c = zezedo::pad::controls();
  const u64 gc[4] = {c.a, c.b, c.x, c.y};
  const zezedo::pad::ProfileTarget target{zezedo::pad::ProfileTarget::Controller, source};
  for (u32 i = 0; i < 4; ++i)
    for (const zezedo::binding::Binding& b : zezedo::pad::bindings_for_control(target, gc[i])) {
      const auto* button = std::get_if<zezedo::binding::PhysicalInput::GamepadButton>(&b.input.data);
      if (button && button->button < 4) {
        faces[i] = int(button->button);
        break;
      }
    }
  return faces;
}

}  // namespace rt::input
