#pragma once
// A stream shaped like a game's frames: register loads (many of them
// repeats, as games send), matrix loads direct and indexed, array and
// texture set-up by subcommand, and draws of a few formats, direct and
// indexed. For the benchmark and the fuzzer's seeds.

#include <cstdint>
#include <vector>

#include "commands.hpp"

namespace gxcmd {

struct MixArrays {
  // Four matrices of 12 words (position, normal, texture, light arrays).
  std::vector<uint32_t> matrices = std::vector<uint32_t>(48 * 4, 0);
  std::vector<uint8_t> positions = std::vector<uint8_t>(1024, 0);
  int texels[64] = {};
};

struct MixCounts {
  uint64_t commands = 0;
  uint64_t draws = 0;
};

// Position by 8-bit index, colour RGBA8 and one st coordinate direct; format
// 1 has f32 texture coordinates (13 bytes a vertex), format 0 u8 ones (7).
inline void mix_formats(MixCounts& n) {
  cp(0x50, (2 << 9) | (1 << 13));
  cp(0x60, 1);
  cp(0x70, 1 | (4 << 1) | (1 << 13) | (5 << 14) | (1 << 21) | (0 << 22));
  cp(0x71, 1 | (4 << 1) | (1 << 13) | (5 << 14) | (1 << 21) | (4 << 22));
  n.commands += 4;
}

inline void mix_frame(const MixArrays& a, uint32_t frame, MixCounts& n, uint32_t draws = 200) {
  array_base(GX_VA_POS, a.positions.data(), uint32_t(a.positions.size()), false);
  for (uint32_t arr = GX_POS_MTX_ARRAY; arr <= GX_LIGHT_ARRAY; ++arr) {
    array_base(arr, a.matrices.data(), uint32_t(a.matrices.size() * 4), false);
    cp(uint8_t(0xA7 + arr), 48);
    n.commands += 2;
  }
  cp(0xB0, 12);
  n.commands += 2;
  std::vector<uint8_t> strip(13 * 6, 0x3F), tri(7 * 3, 0x01);
  for (uint32_t d = 0; d < draws; ++d) {
    // Per-draw state: TEV stage, blend, texture, mostly unchanged values.
    bp(0x28, 0x3C0 | (d & 1));
    bp(0xC0, 0x8FFFA);
    bp(0xC1, 0x8FFF0);
    bp(0x41, 0x4AD);
    bp(0x40, 0x17);
    bp(0xF3, 0x3F0000);
    load_texobj({uint8_t(d & 7), a.texels, 64, 64, 6, 0, false, 100 + (d & 15), 1});
    n.commands += 7;
    if (d % 4 == 0) {
      std::vector<float> m(12, 0.0f);
      m[0] = m[5] = m[10] = 1.0f;
      m[3] = float(frame);
      m[7] = float(d);
      xf_floats(0x0000, m);
      xf(0x1018, {0});
      n.commands += 2;
    } else {
      indexed(GX_LOAD_INDX_A, uint16_t(d & 3), 0x000, 12);
      indexed(GX_LOAD_INDX_B, uint16_t(d & 3), 0x400, 9);
      n.commands += 2;
    }
    if (d % 10 == 9) {
      draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {0, 1, 2}, tri);
    } else {
      draw(GX_DRAW_TRIANGLE_STRIP, 1, 6, strip);
    }
    n.commands += 1;
    n.draws += 1;
    f::finish_draw();
  }
  bp(0x52, 0x4000);  // display copy
  draw_done();
  n.commands += 2;
}

}  // namespace gxcmd
