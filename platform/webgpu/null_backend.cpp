// The Null back end: nothing is drawn, but buffers hold their bytes, so
// writes, buffer copies and mappings behave as on a GPU.
#include <cstring>

#include "internal.h"

namespace wgpu::detail {
namespace {

// Stands in for a GPU by keeping each buffer's bytes in its shadow array, which writeBuffer and
// submit change in place. Submit replays only buffer-to-buffer copies from the recorded command
// lists; other commands, texture writes and shader compilation have no effect. The methods that
// take a done callback call it before they return, so callers must be ready to be re-entered from
// inside the call.
struct NullBackend final : Backend {
  AdapterFacts facts() override {
    AdapterFacts f;
    f.backend = BackendType::Null;
    f.type = AdapterType::CPU;
    f.vendor = "quorvane";
    f.architecture = "null";
    f.device = "Null back end";
    f.description = "validates and records; draws nothing";
    Limits& L = f.limits;
    L.maxTextureDimension1D = L.maxTextureDimension2D = L.maxTextureDimension3D = 16384;
    L.maxTextureArrayLayers = 2048;
    L.maxBindGroups = 4;
    L.maxBindGroupsPlusVertexBuffers = 24;
    L.maxBindingsPerBindGroup = 1000;
    L.maxDynamicUniformBuffersPerPipelineLayout = 8;
    L.maxDynamicStorageBuffersPerPipelineLayout = 4;
    L.maxSampledTexturesPerShaderStage = 16;
    L.maxSamplersPerShaderStage = 16;
    L.maxStorageBuffersPerShaderStage = 8;
    L.maxStorageTexturesPerShaderStage = 4;
    L.maxUniformBuffersPerShaderStage = 12;
    L.maxUniformBufferBindingSize = 65536;
    // The shift counts in MiB: 128u << 20 is 134217728 bytes, half of the 268435456 that
    // maxBufferSize gives below.
    L.maxStorageBufferBindingSize = 128u << 20;
    L.minUniformBufferOffsetAlignment = 256;
    L.minStorageBufferOffsetAlignment = 256;
    L.maxVertexBuffers = 8;
    L.maxBufferSize = 256u << 20;
    L.maxVertexAttributes = 16;
    L.maxVertexBufferArrayStride = 2048;
    L.maxInterStageShaderVariables = 16;
    L.maxColorAttachments = 8;
    L.maxColorAttachmentBytesPerSample = 32;
    L.maxComputeWorkgroupStorageSize = 16384;
    L.maxComputeInvocationsPerWorkgroup = 256;
    L.maxComputeWorkgroupSizeX = L.maxComputeWorkgroupSizeY = 256;
    L.maxComputeWorkgroupSizeZ = 64;
    L.maxComputeWorkgroupsPerDimension = 65535;
    L.maxImmediateSize = 64;
    // Both stages get the same numbers as the general per-stage limits above, 8 storage buffers
    // and 4 storage textures.
    f.compat.maxStorageBuffersInVertexStage = f.compat.maxStorageBuffersInFragmentStage = 8;
    f.compat.maxStorageTexturesInVertexStage = f.compat.maxStorageTexturesInFragmentStage = 4;
    f.features = {FeatureName::CoreFeaturesAndLimits, FeatureName::TextureCompressionBC, FeatureName::DualSourceBlending,
                  FeatureName::TextureComponentSwizzle, FeatureName::Float32Filterable};
    return f;
  }
  void writeBuffer(BufferObj* b, uint64_t offset, std::vector<uint8_t> data) override {
    // No range check here: offset plus the data size must already lie within the shadow.
    std::memcpy(b->shadow.data() + offset, data.data(), data.size());
  }
  void writeTexture(const TextureRegion&, std::vector<uint8_t>, TexelCopyBufferLayout, Extent3D) override {}
  void submit(std::vector<Ref<CommandBufferObj>> buffers) override {
    // Copies run in submission order, then recording order, so a later copy sees the bytes an
    // earlier one wrote. memmove keeps the result right when source and destination are
    // overlapping ranges of one buffer.
    for (auto& cb : buffers)
      for (auto& c : cb->list.commands)
        if (auto* copy = std::get_if<CmdCopyBufferToBuffer>(&c))
          std::memmove(copy->dst->shadow.data() + copy->dstOffset, copy->src->shadow.data() + copy->srcOffset, size_t(copy->size));
  }
  void mapForRead(BufferObj*, uint64_t, uint64_t, std::function<void()> done) override { done(); }
  void afterWork(std::function<void()> done) override { done(); }
  void flushWrite(BufferObj*, uint64_t, uint64_t) override {}
  std::string compile(PipelineBase*) override { return ""; }
  // done runs inside this call, so whatever the callback needs must be set up before compileAsync
  // is called.
  void compileAsync(Ref<PipelineBase>, std::function<void(std::string)> done) override { done(""); }
  void dispose(Kind, uint32_t) override {}
};

}  // namespace

std::unique_ptr<Backend> makeNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace wgpu::detail
