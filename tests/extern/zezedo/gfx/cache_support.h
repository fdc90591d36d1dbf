/*
 * Gives each test a temporary cache folder and points the global config at it, with a callback
 * that gathers log lines into one list shared by the whole process. The fixture installs both
 * before a test body runs and takes them away afterwards, while the query functions read the list
 * under the same mutex the callback takes. Shell helpers let a test look into a database from
 * outside the process. A separate struct makes real pipeline handles on a device that renders
 * nothing.
 */
#pragma once
// What the cache tests share: a fresh folder per test, the layer's log
// lines collected, the sqlite3 command's answers, and pipelines on a Null
// device for fake builders to hand out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "webgpu/webgpu.h"
#include "zezedo/lib/core/internal.hpp"

namespace cache_test {

struct LogLine {
  ZezedoLogLevel level;
  std::string module, text;
};

inline std::mutex g_logMutex;
inline std::vector<LogLine> g_log;

// Takes the lock because log lines may come from other threads. The text is built from pointer and
// length, so it need not end in a null; the module name must.
inline void capture(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  std::lock_guard lock(g_logMutex);
  g_log.push_back({level, module, std::string(message, length)});
}

// Counts lines whose whole text matches; the module name is not compared.
inline int count_log(const std::string& text) {
  std::lock_guard lock(g_logMutex);
  int n = 0;
  for (auto& l : g_log) n += l.text == text;
  return n;
}

inline bool log_has_prefix(const std::string& prefix) {
  std::lock_guard lock(g_logMutex);
  for (auto& l : g_log)
    if (l.text.rfind(prefix, 0) == 0) return true;
  return false;
}

inline std::string log_text() {
  std::lock_guard lock(g_logMutex);
  std::string all;
  for (auto& l : g_log) all += l.module + ": " + l.text + "\n";
  return all;
}

// Runs a shell command and returns its standard output.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // A command that could not be started looks the same as one that printed nothing: both give an
  // empty string.
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

inline std::string sqlite3_cmd(const std::filesystem::path& db, const std::string& sql) {
  // The SQL sits inside double quotes for the shell, so it must hold no double quotes, and $ or
  // backticks would be expanded; write SQL strings with single quotes. Error messages join the
  // answer through 2>&1, and the final newline stays.
  return run("sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1");
}

class CacheFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/zezedo_cache_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The config keeps only a raw pointer into this string, so it is a member that lasts as long
    // as the test and must not change while the config is in use.
    dirText = dir.string();
    zezedo::g_config = {};
    zezedo::g_config.cachePath = dirText.c_str();
    zezedo::g_config.logCallback = capture;
    zezedo::g_config.logLevel = ZEZEDO_LOG_DEBUG;
    std::lock_guard lock(g_logMutex);
    g_log.clear();
  }
  void TearDown() override {
    // Drops the callback and the path pointer before the folder goes.
    zezedo::g_config = {};
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::string dirText;
};

// Render pipelines on the Null back end: handles for fake builders.
struct NullPipelines {
  wgpu::Instance instance;
  wgpu::Device device;
  wgpu::RenderPipeline make();
};

inline wgpu::RenderPipeline NullPipelines::make() {
  // The first call sets up the device; later calls reuse it and build only a new pipeline.
  if (!device) {
    // WaitAny with a non-zero timeout needs this feature; the waits below allow 5 seconds, given
    // in nanoseconds.
    wgpu::InstanceFeatureName timed = wgpu::InstanceFeatureName::TimedWaitAny;
    wgpu::InstanceDescriptor id;
    id.requiredFeatureCount = 1;
    id.requiredFeatures = &timed;
    instance = wgpu::CreateInstance(&id);
    wgpu::RequestAdapterOptions opts;
    opts.backendType = wgpu::BackendType::Null;
    opts.featureLevel = wgpu::FeatureLevel::Compatibility;
    wgpu::Adapter adapter;
    auto f =
        instance.RequestAdapter(&opts, wgpu::CallbackMode::WaitAnyOnly,
                                [&](wgpu::RequestAdapterStatus, wgpu::Adapter a, wgpu::StringView) { adapter = a; });
    // With WaitAnyOnly the callback runs inside this call, so capturing the local adapter by
    // reference is sound and it is set before the next request.
    instance.WaitAny(f, 5'000'000'000ull);
    wgpu::DeviceDescriptor dd;
    auto g = adapter.RequestDevice(&dd, wgpu::CallbackMode::WaitAnyOnly,
                                   [&](wgpu::RequestDeviceStatus, wgpu::Device d, wgpu::StringView) { device = d; });
    instance.WaitAny(g, 5'000'000'000ull);
  }
  std::vector<wgpu::GLSLEntryPoint> eps = {
      {"vs", wgpu::ShaderStage::Vertex, "#version 450\nvoid main() { gl_Position = vec4(0.0); }"},
      {"fs", wgpu::ShaderStage::Fragment,
       "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }"},
  };
  wgpu::ShaderSourceGLSL src;
  src.entryPointCount = eps.size();
  src.entryPoints = eps.data();
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &src;
  wgpu::ShaderModule m = device.CreateShaderModule(&md);
  wgpu::ColorTargetState target;
  target.format = wgpu::TextureFormat::RGBA8Unorm;
  wgpu::FragmentState frag;
  frag.module = &m;
  frag.entryPoint = "fs";
  frag.targetCount = 1;
  frag.targets = &target;
  wgpu::RenderPipelineDescriptor d;
  d.vertex.module = &m;
  d.vertex.entryPoint = "vs";
  d.fragment = &frag;
  return device.CreateRenderPipeline(&d);
}

}  // namespace cache_test
