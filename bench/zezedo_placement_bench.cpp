// The widescreen placement of 2-D draws at 16:9 with HUD anchoring on: the
// cost per draw of a HUD frame of 1000 small orthographic quads spread over
// the screen (so the per-frame lists fill to their bounds and every search
// walks them whole), and of perspective draws. Each configuration runs
// repeatedly; the minimum and the median give the rates printed.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <vector>

#include "zezedo/lib/gx/placement/placement.hpp"
#include "zezedo/lib/gx/state/gx.hpp"

namespace {

namespace gx = zezedo::gx;
namespace pl = zezedo::gx::placement;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 15;
constexpr int kFramesPerRun = 40;
constexpr int kDrawsPerFrame = 1000;

void put_f32(std::vector<uint8_t>& out, float v) {
  uint32_t b = std::bit_cast<uint32_t>(v);
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(b >> s));
}

std::vector<uint8_t> quad(float x0, float y0, float x1, float y1) {
  std::vector<uint8_t> out;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
    put_f32(out, x);
    put_f32(out, y);
    put_f32(out, 0);
  }
  return out;
}

void setup(uint32_t projType) {
  auto& s = gx::g_gxState;
  s = gx::GXState{};
  s.vtxDesc[gx::GX_VA_POS] = 1;
  s.vtxFmts[0][gx::GX_VA_POS] = {1, 4, 0};
  s.pnMtx[0].pos = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  if (projType == 0) s.proj = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -0.1f, 0, 0, -1, 0};
  s.projType = projType;
  s.hudAnchoring = true;
  s.hudAimView = true;
}

void run(const char* name, uint32_t projType) {
  setup(projType);
  pl::reset();
  std::vector<std::vector<uint8_t>> draws;
  for (int i = 0; i < kDrawsPerFrame; ++i) {
    float x = -0.98f + float(i % 97) * 0.02f, y = -0.95f + float(i / 97) * 0.18f;
    float w = 0.01f + float(i % 7) * 0.01f;
    draws.push_back(quad(x, y, x + w, y + 0.03f + float(i % 5) * 0.02f));
  }
  const pl::Target target{.width = 1920, .height = 1080};
  std::vector<double> seconds;
  for (int r = 0; r < kRuns; ++r) {
    auto t0 = Clock::now();
    for (int f = 0; f < kFramesPerRun; ++f) {
      ++gx::g_gxState.dispCopyCount;
      for (const auto& d : draws) pl::place_2d({0x80, 0, 4, 12, d.data()}, target);
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double n = double(kFramesPerRun) * kDrawsPerFrame;
  std::printf("%-28s min %7.1f ns/draw | median %7.1f ns/draw (%d runs of %d frames of %d draws)\n", name,
              seconds.front() / n * 1e9, seconds[seconds.size() / 2] / n * 1e9, kRuns, kFramesPerRun, kDrawsPerFrame);
}

}  // namespace

int main() {
  run("HUD frame, anchoring on", 1);
  run("perspective draws", 0);
  return 0;
}
