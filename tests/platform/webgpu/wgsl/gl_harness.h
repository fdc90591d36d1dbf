#pragma once
// A small test-only GL 4.5 core harness on EGL surfaceless (Mesa llvmpipe):
// compile and link, draw into an RGBA8 framebuffer, dispatch compute, read
// back. It binds the inputs of inputs.h where the translator's report says,
// as the WebGPU layer will.

#include <cstdint>
#include <string>
#include <vector>

#include "webgpu/wgsl/wgsl.h"

namespace glh {

// Makes a GL 4.5 core context current on this thread (once); false with a
// reason when EGL or GL is not available.
bool init(std::string& error);

struct Program {
  unsigned id = 0;
  bool ok = false;
  std::string log;
};
// Stages are given as (GL shader type, source).
Program link(const std::vector<std::pair<unsigned, std::string>>& stages);
void destroy(Program& p);

struct Draw {
  int size = 8;  // square target
  int vertices = 3;
  int instances = 1;
  int firstInstance = 0;
  bool dualSource = false;  // colour = src0 * src1
  bool depthLess = false;   // depth32f cleared to 0.5, test less, writes on
  int samples = 1;          // above 1: a multisampled target, resolved by a blit
};

// Draws with `p` and returns the target's RGBA8 bytes, top row first.
std::vector<uint8_t> render(const Program& p, const wgsl::Result& r, const Draw& d, std::string& error);
// Dispatches `groups` workgroups and returns the output buffer's words.
std::vector<uint32_t> dispatch(const Program& p, const wgsl::Result& r, int groups, size_t words, std::string& error);

}  // namespace glh
