#pragma once
// What the entry points decide that other parts and tests look at.
#include <cstdint>

namespace zezedo {

namespace internal {
bool gamepad_initialized();
}  // namespace internal

}  // namespace zezedo
