#pragma once
// What the entry points decide that other parts and tests look at.
#include <cstdint>

namespace zezedo {

// The port's fifoMode as the GX stream's processing mode: 1 inline, 0 at
// drain only, 2 on the FIFO processor thread.
uint32_t fifo_processing_mode(uint32_t fifoMode);

namespace internal {
bool gamepad_initialized();
}  // namespace internal

}  // namespace zezedo
