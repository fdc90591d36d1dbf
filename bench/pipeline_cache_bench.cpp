// How long a start takes to have 500 pipelines ready: the first start
// compiles them as they are asked for; the second finds them in
// pipeline_cache.db and their linked programs in dawn_cache.db; a third
// start with the pipeline database alone shows what the program binaries
// add. Each start is a process of its own on GL (llvmpipe), with a fresh
// Mesa shader cache per run so the driver's own cache plays no part.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/gpu_cache.hpp"

using namespace zezedo::gfx;

namespace {

// Ids run from 0 to 499. The 500.0 in the shader text is a separate literal that scales an id to
// between 0 and 0.998.
constexpr uint32_t kPipelines = 500;
constexpr int kRuns = 5;

// The id itself sets the red channel, so no two ids share a source and one compiled program cannot
// serve two pipelines. For id 9 the arguments are 9, 2, 6 and 1: red 9/500, green 2/7, six loop
// turns and a factor of 1.5.
std::string wgsl_for(uint32_t id) {
  char text[1400];
  // The vertex stage needs no buffer: indices 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), one
  // triangle that covers the whole target.
  std::snprintf(text, sizeof text, R"(
struct VOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) color: vec4<f32>,
};
@vertex fn vs(@builtin(vertex_index) i: u32) -> VOut {
  var o: VOut;
  let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  o.pos = vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
  o.color = vec4<f32>(%u.0 / 500.0, %u.0 / 7.0, 0.25, 1.0);
  return o;
}
@fragment fn fs(v: VOut) -> @location(0) vec4<f32> {
  var c = v.color;
  for (var k: i32 = 0; k < %u; k = k + 1) {
    c = fract(c * %u.5 + vec4<f32>(0.1, 0.2, 0.3, 0.0));
  }
  return c;
}
)",
                id, id % 7, 2 + id % 5, 1 + id % 3);
  return text;
}

struct Device {
  wgpu::Instance instance;
  wgpu::Device device;
};

// Leaves the device null if a request fails or takes longer than 10 s; start() tests for that. In
// WaitAnyOnly mode the callbacks run inside WaitAny, so they can write to these locals by
// reference.
Device open_device() {
  Device d;
  // WaitAny with a timeout above zero needs this feature on the instance.
  wgpu::InstanceFeatureName timed = wgpu::InstanceFeatureName::TimedWaitAny;
  wgpu::InstanceDescriptor id;
  id.requiredFeatureCount = 1;
  id.requiredFeatures = &timed;
  d.instance = wgpu::CreateInstance(&id);
  wgpu::RequestAdapterOptions opts;
  opts.backendType = wgpu::BackendType::OpenGL;
  opts.featureLevel = wgpu::FeatureLevel::Compatibility;
  wgpu::Adapter adapter;
  d.instance.WaitAny(
      d.instance.RequestAdapter(&opts, wgpu::CallbackMode::WaitAnyOnly,
                                [&](wgpu::RequestAdapterStatus, wgpu::Adapter a, wgpu::StringView) { adapter = a; }),
      10'000'000'000ull);
  if (!adapter) return d;
  // Connects Dawn's blob cache to the cache store, so compiled programs outlive the process. It is
  // chained to the device descriptor and so must be filled in before RequestDevice.
  wgpu::DawnCacheDeviceDescriptor cache;
  cache.loadDataFunction = [](const void* k, size_t ks, void* v, size_t vs) {
    return zezedo::webgpu::load_from_cache(k, ks, v, vs, nullptr);
  };
  cache.storeDataFunction = [](const void* k, size_t ks, const void* v, size_t vs) {
    zezedo::webgpu::store_to_cache(k, ks, v, vs, nullptr);
  };
  wgpu::DeviceDescriptor dd;
  dd.nextInChain = &cache;
  d.instance.WaitAny(
      adapter.RequestDevice(&dd, wgpu::CallbackMode::WaitAnyOnly,
                            [&](wgpu::RequestDeviceStatus, wgpu::Device dev, wgpu::StringView) { d.device = dev; }),
      10'000'000'000ull);
  return d;
}

// The id fills the first four bytes of an otherwise default configuration, which makes 500
// distinct ones; the GX builder in start() reads it back from the same bytes.
zezedo::gx::PipelineConfig config_of(uint32_t id) {
  zezedo::gx::PipelineConfig c;
  std::memcpy(&config_bytes(c)[0], &id, 4);
  return c;
}

// One start in this process: milliseconds until every pipeline is ready.
int start(bool first, const char* cacheDir) {
  zezedo::g_config.cachePath = cacheDir;
  zezedo::g_config.logLevel = ZEZEDO_LOG_WARNING;
  Device d = open_device();
  if (!d.device) {
    std::fprintf(stderr, "no GL device\n");
    return 1;
  }
  // Set before the cache starts, because a later start makes no find_pipeline call here: its
  // pipelines come from the database once the cache is initialized. The GX builder holds d by
  // reference, so the cache must be shut down before d goes out of scope. The clear builder
  // returns an empty pipeline, as this program requests no clears.
  set_pipeline_builders({
      [](const clear::PipelineConfig&, const RenderTargetLayout&) { return CompiledPipeline{}; },
      [&d](const zezedo::gx::PipelineConfig& c, const RenderTargetLayout&) {
        uint32_t id;
        std::memcpy(&id, &config_bytes(c)[0], 4);
        std::string code = wgsl_for(id);
        wgpu::ShaderSourceWGSL src;
        // The descriptors hold pointers to these locals, so code, src, frag and target must live
        // until the Create calls return.
        src.code = code.c_str();
        wgpu::ShaderModuleDescriptor md;
        md.nextInChain = &src;
        wgpu::ShaderModule m = d.device.CreateShaderModule(&md);
        wgpu::ColorTargetState target;
        target.format = wgpu::TextureFormat::RGBA8Unorm;
        wgpu::FragmentState frag;
        frag.module = &m;
        frag.entryPoint = "fs";
        frag.targetCount = 1;
        frag.targets = &target;
        wgpu::RenderPipelineDescriptor pd;
        pd.vertex.module = &m;
        pd.vertex.entryPoint = "vs";
        pd.fragment = &frag;
        return CompiledPipeline{d.device.CreateRenderPipeline(&pd), {}};
      },
  });
  zezedo::gx::g_uberMode = 0;  // one pipeline per configuration
  // Set by hand, since this process opens its own device instead of calling webgpu::initialize.
  zezedo::webgpu::g_backendType = wgpu::BackendType::OpenGL;
  PipelineCounters& counters = pipeline_counters();

  // The device is already open here, so its start-up is not part of the time.
  auto t0 = std::chrono::steady_clock::now();
  initialize_pipeline_cache();
  if (first) {
    for (uint32_t id = 0; id < kPipelines; id++) {
      stand_in::set_current_frame(id);
      find_pipeline(config_of(id), scene_render_target_layout(), false);
    }
  }
  while (counters.queuedPipelines.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  auto t1 = std::chrono::steady_clock::now();
  uint32_t created = counters.createdPipelines.load();
  shutdown_pipeline_cache();
  zezedo::webgpu::cache_shutdown();
  // A drained queue alone proves nothing: a start that found an empty database would drain at once
  // and look very fast. The count turns that into a failure.
  if (created != kPipelines) {
    std::fprintf(stderr, "%u of %u pipelines built\n", created, kPipelines);
    return 1;
  }
  // The parent parses this number from stdout, so messages go to stderr.
  std::printf("%lld\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count());
  return 0;
}

// Runs this program as one start in a child; its milliseconds, or -1.
long child(const char* self, const char* mode, const std::string& cacheDir, const std::string& mesaDir) {
  // The variable is set for this one command, and the quotes keep paths with spaces whole.
  std::string command = "MESA_SHADER_CACHE_DIR='" + mesaDir + "' '" + self + "' " + mode + " '" + cacheDir + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  long ms = -1;
  if (std::fscanf(p, "%ld", &ms) != 1) ms = -1;
  // A start that returns 1 counts as failed even if a number was read.
  return pclose(p) == 0 ? ms : -1;
}

// Takes a copy to sort and needs at least one value. With five runs the median is index 2; an even
// count would give the upper of the middle two.
void report(const char* name, std::vector<long> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s min %6ld ms   median %6ld ms   (%zu runs)\n", name, ms.front(), ms[ms.size() / 2], ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Two arguments mark a child started by child(); a mode other than "first" relies on what the
  // database holds.
  if (argc == 3) return start(std::strcmp(argv[1], "first") == 0, argv[2]);
  std::vector<long> first, second, databaseOnly;
  for (int run = 0; run < kRuns; run++) {
    // mkdtemp writes the name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/pipeline_cache_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::filesystem::path dir = tmpl;
    std::string cache = (dir / "cache").string(), mesa1 = (dir / "mesa1").string(), mesa2 = (dir / "mesa2").string(),
                mesa3 = (dir / "mesa3").string();
    std::filesystem::create_directories(cache);
    // The order matters: the first start fills the cache directory that the next two read, while
    // each gets a Mesa directory of its own.
    long a = child(argv[0], "first", cache, mesa1);
    long b = child(argv[0], "second", cache, mesa2);
    // The -wal and -shm files belong to the SQLite database and go with it; pipeline_cache.db
    // stays for the third start.
    std::filesystem::remove(dir / "cache" / "dawn_cache.db");
    std::filesystem::remove(dir / "cache" / "dawn_cache.db-wal");
    std::filesystem::remove(dir / "cache" / "dawn_cache.db-shm");
    long c = child(argv[0], "second", cache, mesa3);
    // Comes before the check, so a failed run leaves no directory behind.
    std::filesystem::remove_all(dir);
    if (a < 0 || b < 0 || c < 0) {
      std::fprintf(stderr, "a start failed\n");
      return 1;
    }
    first.push_back(a);
    second.push_back(b);
    databaseOnly.push_back(c);
  }
  std::printf("time to have %u generated pipelines ready\n", kPipelines);
  report("first start (nothing cached)", first);
  report("second start (both caches)", second);
  report("second start without dawn_cache.db", databaseOnly);
  return 0;
}
