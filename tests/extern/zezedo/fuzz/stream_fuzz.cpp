// libFuzzer target: any bytes as a span of the command stream, decoded the
// way the FIFO decodes, each draw's configuration generated as the compile
// worker generates it. Every input must end in a clean decode, a logged
// error, or a fatal on the stream's structure (garbage bytes: an unknown
// opcode, an overrun); a fatal on a value that a well-formed command can
// carry, a crash or a hang is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/sdl/thread.h"
#include "recording_frame.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/draw/draw_hooks.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/pending.hpp"

// The worker's priority goes through the SDL layer, which this build leaves
// out: the decoder is what is fuzzed.
bool sdl3::SetCurrentThreadPriority(ThreadPriority) { return true; }

namespace {

struct Stopped {};

// Fatals on what only garbage bytes can hold.
constexpr std::string_view kStructural[] = {
    "command_processor: unknown opcode",
    "draw vertex data overrun",
    "Reader overrun",
    "GX_ZEZEDO_DRAW_SIZED",
    "GX_ZEZEDO_DRAW_INDEXED",
    "indexed XF load",
};

void on_line(ZezedoLogLevel level, const char*, const char* message, uint32_t length) {
  if (level != ZEZEDO_LOG_FATAL) return;
  const std::string_view text(message, length);
  for (std::string_view s : kStructural)
    if (text.starts_with(s)) throw Stopped{};
  std::fprintf(stderr, "fatal on a value a command can carry: %.*s\n", int(length), message);
  std::abort();
}

// The compile worker's part: the module of every configuration a draw asks for.
uint64_t generate(const zezedo::gx::PipelineConfig& config, const zezedo::gfx::RenderTargetLayout&, bool) {
  using namespace zezedo::gx;
  if (!pipeline_config_valid(config)) return 0;
  (void)build_shader_source(config.shaderConfig, DstAlphaMode::None, kNoNormalTarget);
  return 1;
}
uint64_t generate_uber(const zezedo::gx::PipelineConfig& config, const zezedo::gfx::RenderTargetLayout&) {
  using namespace zezedo::gx;
  (void)build_uber_shader_source(uber_pipeline_config(config), DstAlphaMode::None, kNoNormalTarget);
  return 2;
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
  g_drawHooks = stand_in_draw_hooks();
  g_drawHooks.find_pipeline = generate;
  g_drawHooks.find_uber_pipeline = generate_uber;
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
