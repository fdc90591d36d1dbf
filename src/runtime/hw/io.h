#pragma once
// The hardware-register window (ioRead and ioWrite, which the access rule
// calls through runtime/cpu/cpu_calls.h), and the width adapters between
// guest accesses and a device's whole registers.
#include "runtime/base/types.h"
#include "runtime/cpu/cpu_calls.h"

namespace rt {

// A device's whole-register functions; offsets are within the device's block.
using RegReader = u32 (*)(u32 offset);
using RegWriter32 = void (*)(u32 offset, u32 value);
using RegWriter16 = void (*)(u32 offset, u16 value);

// The console's width rules. Registers are big-endian: the lower address
// holds the more significant bytes. `size` is 1, 2 or 4; values are
// right-aligned.
u32 read16dev(RegReader reader, u32 offset, u32 size);
u32 read32dev(RegReader reader, u32 offset, u32 size);
void write16dev(RegWriter16 writer, RegReader reader, u32 offset, u32 value, u32 size);
void write32dev(RegWriter32 writer, RegReader reader, u32 offset, u32 value, u32 size);

// The register blocks behind 0xCC000000. Block 6 is shared by four devices,
// 1 KiB each.
enum class IoBlock { CP, PE, VI, PI, MI, DSP, DI, SI, EXI, AI, Count };

// One block's handlers: exactly one of write16 (16-bit registers) or
// write32 (32-bit registers) is set.
struct IoHandlers {
  const char* name = nullptr;
  RegReader read = nullptr;
  RegWriter16 write16 = nullptr;
  RegWriter32 write32 = nullptr;
};

// Each device registers its handlers once, from hwInit.
void ioRegister(IoBlock block, const IoHandlers& handlers);

// Sets the register-traffic log switch (J5_IO_LOG) and forgets which
// registers were seen.
void ioLogInit(bool logAll);

}  // namespace rt
