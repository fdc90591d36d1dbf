// The frame loop's own cost, headless, on the OpenGL back end (llvmpipe) and
// on Null: process CPU time per empty frame (recording thread and render
// worker together), recording-thread CPU time per 1,000 draws recorded into
// a frame's pass and staging ranges, and resident memory after 100, 300 and
// 600 frames, which must not grow. Each figure is the minimum and median of
// QV_BENCH_RUNS (default 7) runs.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace gfx = zezedo::gfx;

namespace {

double seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double resident_mib() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Stats {
  double min, median;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

// What the GX layer records per draw: a Draw command with its 120-byte
// record, 64 bytes of uniforms at the device's alignment, 96 bytes of
// vertices and 12 bytes of indices.
void record_draws(uint32_t draws, uint32_t uniformAlign) {
  gfx::detail::FramePacket& packet = *gfx::detail::recording_packet();
  gfx::detail::RenderPass& pass = packet.passes.emplace_back();
  pass.label = "EFB";
  const uint8_t uniforms[64] = {1}, vertices[96] = {2}, indices[12] = {3};
  for (uint32_t i = 0; i < draws; ++i) {
    gfx::detail::DrawCommandData data;
    data.payload[0] = uint8_t(i);
    gfx::detail::Command& c = pass.commands.emplace_back();
    c.type = gfx::detail::CommandType::Draw;
    c.data.set(data);
    packet.uniformData.append(uniforms, sizeof uniforms, uniformAlign);
    packet.vertexData.append(vertices, sizeof vertices, 4);
    packet.indexData.append(indices, sizeof indices, 2);
    packet.draws += 1;
  }
  pass.hasDraws = true;
  pass.sealed = true;
  packet.ops.push_back(gfx::detail::capture_frame_op(packet, gfx::detail::FrameOpType::RenderPass, 0));
}

bool frame(uint32_t draws, uint32_t uniformAlign, double* recordCpu) {
  if (!gfx::begin_frame()) return false;
  if (draws) {
    const double t0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    record_draws(draws, uniformAlign);
    if (recordCpu) *recordCpu += seconds(CLOCK_THREAD_CPUTIME_ID) - t0;
  }
  gfx::finish();
  gfx::end_frame(gfx::submit_frame);
  return true;
}

void run(ZezedoBackend backend, const char* name, int runs) {
  zezedo::g_config = ZezedoInitParams{};
  zezedo::g_config.surface.type = ZEZEDO_SURFACE_HEADLESS;
  zezedo::g_config.logLevel = ZEZEDO_LOG_ERROR;
  zezedo::g_config.msaa = 1;
  if (!zezedo::webgpu::initialize(backend, true)) {
    std::printf("%-6s no device\n", name);
    return;
  }
  // The default window's EFB; every measure ends once the device has drained.
  gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, 1280, 960, 1, nullptr});
  gfx::initialize();
  const uint32_t align = gfx::detail::resources().limits.minUniformBufferOffsetAlignment;
  for (int i = 0; i < 20; ++i) frame(0, align, nullptr);
  gfx::synchronize();

  constexpr int kEmptyFrames = 500;
  std::vector<double> empty;
  for (int r = 0; r < runs; ++r) {
    const double t0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < kEmptyFrames; ++i) frame(0, align, nullptr);
    gfx::synchronize();
    empty.push_back((seconds(CLOCK_PROCESS_CPUTIME_ID) - t0) / kEmptyFrames * 1e6);
  }

  constexpr int kDrawFrames = 50;
  std::vector<double> draws;
  for (int r = 0; r < runs; ++r) {
    double cpu = 0;
    for (int i = 0; i < kDrawFrames; ++i) frame(1000, align, &cpu);
    gfx::synchronize();
    draws.push_back(cpu / kDrawFrames * 1e6);
  }

  // A fresh start, then 600 frames of 1,000 draws each.
  gfx::shutdown();
  gfx::initialize();
  double rss[3] = {};
  for (int i = 1; i <= 600; ++i) {
    frame(1000, align, nullptr);
    if (i == 100 || i == 300 || i == 600) {
      gfx::synchronize();
      rss[i == 100 ? 0 : i == 300 ? 1 : 2] = resident_mib();
    }
  }
  const Stats e = stats(empty), d = stats(draws);
  std::printf("%-6s empty frame: min %7.1f us  median %7.1f us  (process CPU)\n", name, e.min, e.median);
  std::printf("%-6s 1,000 draws: min %7.1f us  median %7.1f us  (recording thread CPU)\n", name, d.min, d.median);
  std::printf("%-6s resident:    %.1f MiB after 100 frames, %.1f after 300, %.1f after 600 (%+.1f MiB from 300 to 600)\n",
              name, rss[0], rss[1], rss[2], rss[2] - rss[1]);
  gfx::shutdown();
  zezedo::webgpu::shutdown();
}

}  // namespace

int main() {
  const char* env = std::getenv("QV_BENCH_RUNS");
  const int runs = env && std::atoi(env) > 0 ? std::atoi(env) : 7;
  std::printf("frame_bench: %d runs each\n", runs);
  run(ZEZEDO_BACKEND_OPENGL, "GL", runs);
  run(ZEZEDO_BACKEND_NULL, "Null", runs);
  return 0;
}
