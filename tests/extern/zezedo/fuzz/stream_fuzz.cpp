// libFuzzer target: any bytes as a span of the command stream, decoded the
// way the FIFO decodes. Every input must end in a clean decode or a logged
// error or fatal line (a fatal ends the input here), never a crash or a hang.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sdl/thread.h"
#include "recording_frame.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/pending.hpp"

// The worker's priority goes through the SDL layer, which this build leaves
// out: the decoder is what is fuzzed.
bool sdl3::SetCurrentThreadPriority(ThreadPriority) { return true; }

namespace {

struct Stopped {};

void on_line(ZezedoLogLevel level, const char*, const char*, uint32_t) {
  if (level == ZEZEDO_LOG_FATAL) throw Stopped{};
}

// What indexed loads read. The stream carries host pointers by design, which
// only the program's own writers set; the harness keeps the matrix arrays on
// this block, so a random LOAD_ARRAYBASE of arrays 21-24 is turned into one
// of a vertex array, whose reads the guest-memory bound keeps on this block.
uint8_t gMatrices[4096];

void keep_matrix_arrays(std::vector<uint8_t>& s) {
  for (size_t i = 0; i + 2 < s.size(); ++i)
    if ((s[i] & 0xF8) == 0x50 && s[i + 1] == 0x00 && s[i + 2] >= 0x1C && s[i + 2] <= 0x1F) s[i + 2] &= 0x13;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zezedo::gx;
  zezedo::g_config = {};
  zezedo::g_config.logCallback = on_line;
  zezedo::g_config.logLevel = ZEZEDO_LOG_WARNING;
  g_gxState = GXState{};
  g_pending = {};
  for (uint32_t a = GX_POS_MTX_ARRAY; a <= GX_LIGHT_ARRAY; ++a) {
    g_gxState.arrays[a].data = gMatrices;
    g_gxState.arrays[a].size = sizeof gMatrices;
    g_gxState.arrays[a].stride = 48;
  }
  // Arrays may only be read inside this "guest memory"; draws are recorded
  // into a frame of bounded buffers.
  set_guest_memory(gMatrices, sizeof gMatrices);
  fifo::reset_draw_state();
  zezedo::gfx::RecordingFrame frame;
  frame.limits = {4u << 20, 4u << 20, 4u << 20, 4u << 20};
  zezedo::gfx::set_current_frame(&frame);
  std::vector<uint8_t> stream(data, data + size);
  keep_matrix_arrays(stream);
  fifo::init(fifo::ProcessingMode::DrainOnly);
  fifo::write_data(stream.data(), uint32_t(stream.size()));
  try {
    fifo::drain();
  } catch (const Stopped&) {
  }
  zezedo::gfx::set_current_frame(nullptr);
  return 0;
}
