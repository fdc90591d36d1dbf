/*
 * Opens a WebGPU instance, adapter and device for a test and offers helpers for buffers, readback
 * and shader modules. Asynchronous calls are made to look synchronous: each one registers a
 * callback and then waits on its future through the instance. Errors take two paths: uncaptured
 * ones gather in `errors`, while validationOf catches those of one piece of work in an error
 * scope. open() must have succeeded before any helper is used.
 */
#pragma once
// A device on the back end the test binary was built for, with every error
// it reports collected instead of printed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "webgpu/webgpu.h"

namespace wgpu_test {

// Keep it where it was built: the error callback holds a pointer to this object, so a copy or a
// move would leave errors going to the old one.
struct Gpu {
  wgpu::Instance instance;
  wgpu::Adapter adapter;
  wgpu::Device device;
  wgpu::Queue queue;
  std::vector<std::string> errors;

  // With openNow false nothing is created, which lets a derived type call open() itself with a
  // chain of its own.
  explicit Gpu(wgpu::BackendType backend = WGPU_TEST_BACKEND, bool openNow = true) : backend(backend) {
    if (openNow) open(nullptr);
  }
  wgpu::BackendType backend;

  // With `chain` in the device descriptor's chain.
  void open(const wgpu::ChainedStruct* chain) {
    // WaitAny with a timeout above zero needs this instance feature, and each wait in this struct
    // uses one.
    wgpu::InstanceFeatureName timed = wgpu::InstanceFeatureName::TimedWaitAny;
    wgpu::InstanceDescriptor id;
    id.requiredFeatureCount = 1;
    id.requiredFeatures = &timed;
    instance = wgpu::CreateInstance(&id);
    wgpu::RequestAdapterOptions opts;
    opts.backendType = backend;
    opts.featureLevel = wgpu::FeatureLevel::Compatibility;
    // WaitAnyOnly callbacks run inside WaitAny, so this lambda can write to the member by the time
    // the wait returns.
    auto f = instance.RequestAdapter(&opts, wgpu::CallbackMode::WaitAnyOnly,
                                     [&](wgpu::RequestAdapterStatus, wgpu::Adapter a, wgpu::StringView) { adapter = a; });
    // The timeout is in nanoseconds: 5'000'000'000 is 5 seconds.
    EXPECT_EQ(instance.WaitAny(f, 5'000'000'000ull), wgpu::WaitStatus::Success);
    // Without an adapter, device and queue stay null.
    if (!adapter) return;
    wgpu::SupportedFeatures sf;
    adapter.GetFeatures(&sf);
    wgpu::DeviceDescriptor dd;
    dd.nextInChain = chain;
    // Asks for every feature the adapter reports, so tests can use optional ones without a setup
    // of their own.
    dd.requiredFeatureCount = sf.featureCount;
    dd.requiredFeatures = sf.features;
    dd.SetUncapturedErrorCallback([this](const wgpu::Device&, wgpu::ErrorType, wgpu::StringView m) { errors.emplace_back(m.view()); });
    auto g = adapter.RequestDevice(&dd, wgpu::CallbackMode::WaitAnyOnly,
                                   [&](wgpu::RequestDeviceStatus, wgpu::Device d, wgpu::StringView) { device = d; });
    EXPECT_EQ(instance.WaitAny(g, 5'000'000'000ull), wgpu::WaitStatus::Success);
    queue = device.GetQueue();
  }

  wgpu::Buffer buffer(uint64_t size, wgpu::BufferUsage usage, const char* label = nullptr) const {
    wgpu::BufferDescriptor d;
    d.label = label;
    d.size = size;
    d.usage = usage;
    return device.CreateBuffer(&d);
  }

  // Maps for reading and waits; the bytes, or empty when the map failed.
  std::vector<uint8_t> read(const wgpu::Buffer& b, size_t size) {
    // Starts as Error, so a callback that never ran counts as a failed map.
    wgpu::MapAsyncStatus status = wgpu::MapAsyncStatus::Error;
    auto f = b.MapAsync(wgpu::MapMode::Read, 0, size, wgpu::CallbackMode::WaitAnyOnly,
                        [&](wgpu::MapAsyncStatus s, wgpu::StringView) { status = s; });
    EXPECT_EQ(instance.WaitAny(f, 5'000'000'000ull), wgpu::WaitStatus::Success);
    if (status != wgpu::MapAsyncStatus::Success) return {};
    auto* p = static_cast<const uint8_t*>(b.GetConstMappedRange(0, size));
    // Copied out before Unmap, which ends the life of the mapped range.
    std::vector<uint8_t> out(p, p + size);
    b.Unmap();
    return out;
  }

  // Runs `body` and returns the first validation error it caused ("" for none).
  template <typename F>
  std::string validationOf(F&& body) {
    // Push and pop must stay paired around `body`; errors caught by this scope do not reach
    // `errors`.
    device.PushErrorScope(wgpu::ErrorFilter::Validation);
    body();
    std::string msg;
    bool got = false;
    auto f = device.PopErrorScope(wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::PopErrorScopeStatus, wgpu::ErrorType t, wgpu::StringView m) {
      // `got` tells "no error" from "no answer": both leave msg empty, but only the second fails
      // the check below.
      got = true;
      if (t != wgpu::ErrorType::NoError) msg = std::string(m.view());
    });
    instance.WaitAny(f, 5'000'000'000ull);
    EXPECT_TRUE(got);
    return msg;
  }
};

// Builds a shader module from GLSL entry points. The descriptor only points into the two vectors,
// which are taken by value and so live until the module has been created.
inline wgpu::ShaderModule glslModule(const wgpu::Device& d, std::vector<wgpu::GLSLEntryPoint> eps,
                                     std::vector<wgpu::GLSLResource> res = {}, const char* imm = nullptr, uint32_t immSize = 0) {
  wgpu::ShaderSourceGLSL src;
  src.entryPointCount = eps.size();
  src.entryPoints = eps.data();
  src.resourceCount = res.size();
  src.resources = res.data();
  src.immediateBlock = imm;
  src.immediateSize = immSize;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &src;
  return d.CreateShaderModule(&md);
}

}  // namespace wgpu_test
