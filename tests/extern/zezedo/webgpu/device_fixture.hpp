#pragma once
// The product's own device on llvmpipe (OpenGL through EGL surfaceless,
// headless start-up), with every log line the layer writes collected.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/render_texture.hpp"

namespace zezedo_test {

extern std::vector<std::string> g_lines;

void collect(ZezedoLogLevel level, const char* module, const char* message, uint32_t length);
bool logged(const std::string& text);
ZezedoInitParams headless_params();

// The same texel pattern as dawn_draw.mjs.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h);

class Device : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  zezedo::webgpu::TextureWithSampler upload(uint32_t w, uint32_t h, const std::vector<uint8_t>& texels);
  // Tightly packed rows of 4-byte texels.
  // `timeoutNs` bounds the wait for the draws before it (llvmpipe compiles
  // a large shader at its first draw).
  std::vector<uint8_t> read(const wgpu::Texture& texture, uint32_t w, uint32_t h,
                            wgpu::TextureAspect aspect = wgpu::TextureAspect::All,
                            uint64_t timeoutNs = 5'000'000'000ull);
  void submit(const wgpu::CommandEncoder& encoder);
};

// Runs dawn_draw.mjs: the read-back bytes of each target, in order.
std::vector<std::vector<uint8_t>> dawn_draw(const std::string& scene, const std::string& wgsl,
                                            const std::vector<double>& args);

}  // namespace zezedo_test
