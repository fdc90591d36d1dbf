// The console's GX calls as host code makes them: per draw a material set-up
// (texture load, TEV order and preset, channel control, a matrix, the vertex
// descriptor) and a flush, written into the FIFO and drained without a frame
// so nothing is decoded. Each configuration runs repeatedly; the minimum and
// the median give the rates printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "zezedo/fifo.hpp"
#include "zezedo/lib/dolphin/gx/gx_api.hpp"

namespace {

namespace f = zezedo::gx::fifo;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 15;
constexpr int kDrawsPerRun = 200000;

void material(uint32_t n, GXTexObj& tex, const float (&m)[3][4]) {
  GXLoadTexObj(&tex, n & 7);
  GXSetTevOrder(n & 15, n & 7, n & 7, 4);
  GXSetTevOp(n & 15, n % 5);
  GXSetChanCtrl(4, true, 0, 1, 1u << (n & 7), 2, 1);
  GXLoadPosMtxImm(m, 3 * (n % 10));
  GXSetCurrentMtx(3 * (n % 10));
  GXClearVtxDesc();
  GXSetVtxDesc(zezedo::gx::GX_VA_NRM, 1);
  GXSetVtxDesc(zezedo::gx::GX_VA_TEX0, 1);
  GXFlush();
}

}  // namespace

int main() {
  f::init(f::ProcessingMode::DrainOnly);
  GXInit(nullptr, 0);
  f::clear_buffer();
  static const uint8_t texels[32] = {};
  GXTexObj tex;
  GXInitTexObj(&tex, texels, 64, 64, 6, 1, 1, true);
  const float m[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
  std::vector<double> seconds;
  uint64_t bytes = 0;
  for (int r = 0; r < kRuns; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < kDrawsPerRun; ++i) {
      material(uint32_t(i), tex, m);
      if ((i & 255) == 255) {
        bytes = f::get_buffer_size();
        f::clear_buffer();
      }
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    f::clear_buffer();
  }
  std::sort(seconds.begin(), seconds.end());
  double lo = seconds.front(), mid = seconds[seconds.size() / 2];
  std::printf("material set-up + flush: %u bytes per 256 draws\n", unsigned(bytes));
  std::printf("min %7.2f ms: %6.2f M draws/s | median %7.2f ms: %6.2f M draws/s (%d draws, %d runs)\n", lo * 1e3,
              kDrawsPerRun / lo / 1e6, mid * 1e3, kDrawsPerRun / mid / 1e6, kDrawsPerRun, kRuns);
  f::shutdown();
}
