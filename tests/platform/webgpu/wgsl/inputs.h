#pragma once
// The inputs every WGSL test case may bind at group 0, the same on both
// renderers (dawn_ref.mjs builds them alike):
//   binding 0: uniform buffer, the 64 pattern words
//   binding 1: read-only storage buffer, the same words
//   binding 2: texture_2d<f32>, 4x4 RGBA8 texel (x, y) = (64x, 64y, 32(x+y), 255)
//   binding 3: sampler, nearest, clamp to edge
//   binding 4: read-write storage buffer of `words` words, zeroed (the output)
// The immediate block, where a case has one, holds the first pattern words.

#include <array>
#include <cstdint>
#include <cstring>

namespace wgsl_test {

inline uint32_t f32Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline std::array<uint32_t, 64> patternWords() {
  const uint32_t fixed[] = {0,
                            1,
                            0xFFFFFFFFu,
                            0x80000000u,
                            7,
                            3,
                            33,
                            0xDEADBEEFu,
                            f32Bits(2.5f),
                            f32Bits(-2.5f),
                            f32Bits(0.5f),
                            f32Bits(1.5f),
                            f32Bits(5.5f),
                            f32Bits(-7.25f),
                            f32Bits(3e9f),
                            f32Bits(-3e9f),
                            f32Bits(1e-3f),
                            f32Bits(0.0f),
                            f32Bits(-1.5f),
                            f32Bits(255.5f),
                            f32Bits(0.25f),
                            0x7FFFFFFFu,
                            5,
                            0xFFFFFFF9u};
  std::array<uint32_t, 64> w{};
  constexpr size_t n = sizeof fixed / sizeof fixed[0];
  for (uint32_t i = 0; i < 64; ++i) w[i] = i < n ? fixed[i] : i * 2654435761u;
  return w;
}

inline std::array<uint8_t, 64> textureBytes() {
  std::array<uint8_t, 64> b{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* t = &b[(y * 4 + x) * 4];
      t[0] = static_cast<uint8_t>(x * 64);
      t[1] = static_cast<uint8_t>(y * 64);
      t[2] = static_cast<uint8_t>((x + y) * 32);
      t[3] = 255;
    }
  return b;
}

}  // namespace wgsl_test
