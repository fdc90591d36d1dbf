// Recording and encoding of a frame through the recorder, headless on the
// OpenGL back end (llvmpipe) and on Null. A frame holds 1,000 GX draws
// (vertices, indices and uniforms pushed, a Draw command each), a partial
// clear, an EFB-to-texture copy, an offscreen pass with a snapshot and a
// display copy. Figures: recording-thread CPU per frame, and process CPU
// per frame with the render worker's encoding, each the minimum and median
// of QV_BENCH_RUNS (default 7) runs of 50 frames.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/record/recorder.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace gfx = zezedo::gfx;

namespace {

// CLOCK_THREAD_CPUTIME_ID covers the calling thread alone, CLOCK_PROCESS_CPUTIME_ID all threads of
// the process.
double seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Stats {
  double min, median;
};
// Needs at least one value, which main() ensures. Seven runs give index 3, the true median; an
// even count gives the upper of the middle two.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

// Made by run() for the device in use and released before that device is shut down, since it holds
// a texture and views of it.
std::shared_ptr<gfx::TextureObject> g_copyTarget;

// The clear, the copy and the offscreen pass fall between draws, so the recorder has to handle
// them in mid-frame and not just at its ends.
void record_frame() {
  const uint8_t vertices[96] = {2}, indices[12] = {3}, uniforms[64] = {1};
  for (int i = 0; i < 1000; ++i) {
    zezedo::gx::DrawData d;
    d.vertRange = gfx::push_verts(vertices, sizeof vertices, 4);
    d.idxRange = gfx::push_indices(indices, sizeof indices, 2);
    d.uniformRange = gfx::push_uniform(uniforms, sizeof uniforms);
    // Six indices of two bytes are the 12 bytes pushed above.
    d.indexCount = 6;
    gfx::push_draw_command(d);
    if (i == 300) gfx::clear_rect({{16, 16, 64, 64}, true, true, true, {0, 1, 0, 1}, 0.5f});
    if (i == 500) {
      gfx::ResolveArgs r;
      r.destination = g_copyTarget;
      // The same 128x128 as g_copyTarget.
      r.source = {0, 0, 128, 128};
      r.format = 6;
      r.pixelFormat = 1;
      gfx::resolve_pass_into(r);
    }
    if (i == 700) {
      gfx::begin_offscreen(128, 128);
      gfx::clear_rect({{0, 0, 64, 64}, true, true, false, {0, 0, 1, 1}, 0});
      // The snapshot is dropped at the end of this block and nothing samples it; what counts is
      // the cost of recording it.
      gfx::ResolvedTargets snapshot;
      gfx::resolve_pass({true, false, false}, snapshot);
    }
  }
  gfx::DisplayCopyArgs copy;
  // The whole EFB, at the size run() gives efb::initialize.
  copy.source = {0, 0, 640, 480};
  copy.lines = 480;
  gfx::copy_disp(copy);
}

void run(ZezedoBackend backend, const char* name, int runs) {
  // Both back ends run in one process, so the configuration, and further down the GX state, are
  // reset to keep the first run's settings out of the second.
  zezedo::g_config = ZezedoInitParams{};
  zezedo::g_config.surface.type = ZEZEDO_SURFACE_HEADLESS;
  zezedo::g_config.logLevel = ZEZEDO_LOG_ERROR;
  zezedo::g_config.msaa = 1;
  if (!zezedo::webgpu::initialize(backend, true)) {
    std::printf("%-6s no device\n", name);
    return;
  }
  zezedo::gx::g_gxState = {};
  gfx::efb::initialize({ZEZEDO_SURFACE_HEADLESS, 640, 480, 1, nullptr});
  gfx::initialize();
  wgpu::TextureDescriptor td;
  td.size = {128, 128, 1};
  // Known only once webgpu::initialize has run.
  td.format = zezedo::webgpu::g_efbFormat;
  td.usage = wgpu::TextureUsage::CopyDst | wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment;
  g_copyTarget = std::make_shared<gfx::TextureObject>();
  g_copyTarget->width = g_copyTarget->height = 128;
  g_copyTarget->texture = zezedo::webgpu::g_device.CreateTexture(&td);
  g_copyTarget->view = g_copyTarget->texture.CreateView();
  g_copyTarget->attachmentView = g_copyTarget->texture.CreateView();

  // Times record_frame and finish on this thread; begin_frame and end_frame stay outside the
  // recording figure but count in the process one.
  auto frame = [](double* recordCpu) {
    if (!gfx::begin_frame()) return;
    const double t0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    record_frame();
    gfx::finish();
    *recordCpu += seconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    gfx::end_frame(gfx::submit_frame);
  };
  // Twenty frames whose time is thrown away, so that first-use costs stay out of the figures. The
  // synchronize after them keeps their leftover encoding from being charged to the first run.
  double warm = 0;
  for (int i = 0; i < 20; ++i) frame(&warm);
  gfx::synchronize();

  constexpr int kFrames = 50;
  std::vector<double> record, total;
  for (int r = 0; r < runs; ++r) {
    double cpu = 0;
    const double t0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < kFrames; ++i) frame(&cpu);
    // Must come before the clock is read, or encoding still under way would be missed and fall
    // into the next run.
    gfx::synchronize();
    // Seconds for 50 frames become microseconds for one: 0.1 s gives 2000 us.
    total.push_back((seconds(CLOCK_PROCESS_CPUTIME_ID) - t0) / kFrames * 1e6);
    record.push_back(cpu / kFrames * 1e6);
  }
  const Stats rs = stats(record), ts = stats(total);
  std::printf("%-6s recording: min %8.1f us  median %8.1f us per frame (recording thread CPU)\n", name, rs.min,
              rs.median);
  std::printf("%-6s with encoding: min %8.1f us  median %8.1f us per frame (process CPU)\n", name, ts.min, ts.median);
  // The order is the reverse of the set-up: the texture goes first, then the recorder, then the
  // device.
  g_copyTarget.reset();
  gfx::shutdown();
  zezedo::webgpu::shutdown();
}

}  // namespace

int main() {
  const char* env = std::getenv("QV_BENCH_RUNS");
  // Unset, zero, negative or non-numeric values all give 7, so stats() never gets an empty list.
  const int runs = env && std::atoi(env) > 0 ? std::atoi(env) : 7;
  std::printf("recorder_bench: %d runs of 50 frames each\n", runs);
  // One after the other, as both use the same globals.
  run(ZEZEDO_BACKEND_OPENGL, "GL", runs);
  run(ZEZEDO_BACKEND_NULL, "Null", runs);
  return 0;
}
