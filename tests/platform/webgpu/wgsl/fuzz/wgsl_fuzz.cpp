// libFuzzer target: any bytes as WGSL, parsed, resolved and written as the
// WebGPU layer would at run time. Bad text must end in an error with a
// position, never a crash, a hang or a leak.
#include <cstdint>
#include <string_view>

#include "webgpu/wgsl/wgsl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  wgsl::Result r = wgsl::translate(src);
  if (!r.ok && (r.error.message.empty() || r.error.line == 0)) __builtin_trap();
  if (r.ok && r.entryPoints.empty()) __builtin_trap();
  return 0;
}
