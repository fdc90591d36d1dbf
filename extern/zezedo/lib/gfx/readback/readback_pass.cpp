/*
 * Brings GPU results back to the CPU without stalling the frame: textures packed into tiled bytes,
 * EFB rectangles gathered as words, or a colour texture copied as it is. encode_job records the
 * GPU work into a staging buffer and queues map_job on the packet's afterSubmit list; the mapping
 * callback then completes, publishes or fails the job and returns the buffer to a pool. Both
 * compute routes write to one shared scratch buffer first and need initialize to have turned
 * support on, while colour captures need neither. Mapping callbacks may arrive on another thread,
 * so the pool sits behind a mutex.
 */
#include "zezedo/lib/gfx/readback/readback_pass.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <list>
#include <mutex>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/frame/frame.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/lib/webgpu/gpu_prof.hpp"

namespace zezedo::gfx::readback {

namespace {

constexpr Module Log{"zezedo::gfx::readback"};

// Both shaders begin with these, so a colour reads the same in either.
constexpr const char* kShared = R"(fn unorm8(c: vec4f) -> vec4u {
    return vec4u(clamp(c, vec4f(0.0), vec4f(1.0)) * 255.0 + vec4f(0.5));
}

fn efb_quantize_rgba6(v: vec4u) -> vec4u {
    return (v & vec4u(0xFCu)) | (v >> vec4u(6u));
}

fn efb_quantize(v: vec4u, pixelFormat: u32) -> vec4u {
    if (pixelFormat == 1u) {
        return efb_quantize_rgba6(v);
    }
    if (pixelFormat == 2u) {
        return vec4u((v.r & 0xF8u) | (v.r >> 5u), (v.g & 0xFCu) | (v.g >> 6u), (v.b & 0xF8u) | (v.b >> 5u), 255u);
    }
    return vec4u(v.rgb, 255u);
}

)";

// Each invocation builds one 32-bit word from four consecutive output bytes, lowest address in the
// low bits. pack_byte turns a byte offset into tile, texel and component: with family 2, tileBytes
// 32, tileWidth 4 and tilesX 2, byte 37 is tile 1, byte 5 within it, so texel (6, 0), component 1,
// the low half of a 16-bit value, since the high byte comes first. Texels past width or height
// read as zero and pad partial tiles. texel samples at centres: 4 logical texels over 8 source
// ones put x = 1 at 3 * 8 / 8 = 3. outWord gives each copy its own stretch of the output.
constexpr const char* kCopyPack = R"(struct Params {
    family: u32,
    encoding: u32,
    tileWidth: u32,
    tileHeight: u32,
    tileBytes: u32,
    tilesX: u32,
    width: u32,
    height: u32,
    srcWidth: u32,
    srcHeight: u32,
    wordCount: u32,
    outWord: u32,
    quantizeRgba6: u32,
    _pad0: u32,
    _pad1: u32,
    _pad2: u32,
};

@group(0) @binding(0) var copy_texture: texture_2d<f32>;
@group(0) @binding(1) var<uniform> params: Params;
@group(0) @binding(2) var<storage, read_write> out_words: array<u32>;

// The copy texture's texel nearest the centre of logical texel (x, y).
fn texel(x: u32, y: u32) -> vec4u {
    if (x >= params.width || y >= params.height) {
        return vec4u(0u);
    }
    let sx = min(((2u * x + 1u) * params.srcWidth) / (2u * params.width), params.srcWidth - 1u);
    let sy = min(((2u * y + 1u) * params.srcHeight) / (2u * params.height), params.srcHeight - 1u);
    let c = unorm8(textureLoad(copy_texture, vec2u(sx, sy), 0));
    if (params.quantizeRgba6 != 0u) {
        return efb_quantize_rgba6(c);
    }
    return c;
}

fn nibble(v: u32) -> u32 {
    return (v * 15u + 127u) / 255u;
}

fn pair_byte(v: u32, component: u32) -> u32 {
    if (component == 0u) {
        return v >> 8u;
    }
    return v & 0xFFu;
}

fn pack_byte(o: u32) -> u32 {
    let tile = o / params.tileBytes;
    let within = o % params.tileBytes;
    var x = (tile % params.tilesX) * params.tileWidth;
    var y = (tile / params.tilesX) * params.tileHeight;
    var component = 0u;
    switch (params.family) {
        case 0u: {
            x = x + (within % 4u) * 2u;
            y = y + within / 4u;
        }
        case 1u: {
            x = x + within % 8u;
            y = y + within / 8u;
        }
        case 2u: {
            let t = within / 2u;
            x = x + t % 4u;
            y = y + t / 4u;
            component = within % 2u;
        }
        default: {
            let t = (within % 32u) / 2u;
            x = x + t % 4u;
            y = y + t / 4u;
            component = (within / 32u) * 2u + within % 2u;
        }
    }
    let c = texel(x, y);
    switch (params.encoding) {
        case 0u: {
            return c.r;
        }
        case 1u: {
            return (nibble(c.r) << 4u) | nibble(texel(x + 1u, y).r);
        }
        case 2u: {
            return (nibble(c.a) << 4u) | nibble(c.r);
        }
        case 3u: {
            return select(c.r, c.a, component == 0u);
        }
        case 4u: {
            return pair_byte(((c.r >> 3u) << 11u) | ((c.g >> 2u) << 5u) | (c.b >> 3u), component);
        }
        case 5u: {
            var v = ((c.a >> 5u) << 12u) | ((c.r >> 4u) << 8u) | ((c.g >> 4u) << 4u) | (c.b >> 4u);
            if (c.a >= 224u) {
                v = 0x8000u | ((c.r >> 3u) << 10u) | ((c.g >> 3u) << 5u) | (c.b >> 3u);
            }
            return pair_byte(v, component);
        }
        default: {
            let argb = array<u32, 4>(c.a, c.r, c.g, c.b);
            return argb[component & 3u];
        }
    }
}

@compute @workgroup_size(64, 1, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3u, @builtin(num_workgroups) groups: vec3u) {
    let word = id.y * groups.x * 64u + id.x;
    if (word >= params.wordCount) {
        return;
    }
    let o = word * 4u;
    out_words[params.outWord + word] =
        pack_byte(o) | (pack_byte(o + 1u) << 8u) | (pack_byte(o + 2u) << 16u) | (pack_byte(o + 3u) << 24u);
}
)";

// Depth runs backwards here: 1.0 gives 0, 0.5 gives 0x800000 and 0.0 gives 0xFFFFFF. The min is
// needed because 16777215.5 does not fit a 32-bit float and can round up to 16777216, one past 24
// bits.
constexpr const char* kZ24FromDepth = R"(fn gx_z24_from_depth(depth: f32) -> u32 {
    return min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0xFFFFFFu);
}

)";

// One dispatch serves every rectangle. The binary search needs jobs sorted by outWord with the
// first at 0: for starts 0, 12 and 20, word 15 settles on the second entry at offset 3, which in a
// rectangle 2 wide is column 1, row 1. target_texel scales the centre of a coordinate and clamps
// it to the target: 10 at a scale of 3/2 gives 63 / 4 = 15. Depth entries yield a 24-bit value;
// colour entries yield alpha in the top byte, then red, green and blue, with alphaMode 0 forcing
// alpha to 0 and 1 forcing it to 255.
constexpr const char* kEfbGather = R"(struct Params {
    jobCount: u32,
    totalWords: u32,
    _pad0: u32,
    _pad1: u32,
    scaleNumX: u32,
    scaleDenX: u32,
    scaleNumY: u32,
    scaleDenY: u32,
    targetWidth: u32,
    targetHeight: u32,
    _pad2: u32,
    _pad3: u32,
};

struct Job {
    x: u32,
    y: u32,
    width: u32,
    height: u32,
    outWord: u32,
    color: u32,
    alphaMode: u32,
    pixelFormat: u32,
};

@group(0) @binding(0) var efb_depth: texture_depth_2d;
@group(0) @binding(1) var efb_color: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> jobs: array<Job>;
@group(0) @binding(3) var<uniform> params: Params;
@group(0) @binding(4) var<storage, read_write> out_words: array<u32>;

fn target_texel(v: u32, num: u32, den: u32, size: u32) -> u32 {
    return min(((2u * v + 1u) * num) / (2u * den), size - 1u);
}

@compute @workgroup_size(64, 1, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3u, @builtin(num_workgroups) groups: vec3u) {
    let word = id.y * groups.x * 64u + id.x;
    if (word >= params.totalWords) {
        return;
    }
    // The last entry that starts at or before this word.
    var lo = 0u;
    var hi = params.jobCount;
    while (hi - lo > 1u) {
        let mid = (lo + hi) / 2u;
        if (jobs[mid].outWord <= word) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    let job = jobs[lo];
    let at = word - job.outWord;
    let x = job.x + at % job.width;
    let y = job.y + at / job.width;
    let coord = vec2u(target_texel(x, params.scaleNumX, params.scaleDenX, params.targetWidth),
                      target_texel(y, params.scaleNumY, params.scaleDenY, params.targetHeight));
    if (job.color == 0u) {
        out_words[word] = gx_z24_from_depth(textureLoad(efb_depth, coord, 0));
        return;
    }
    let c = efb_quantize(unorm8(textureLoad(efb_color, coord, 0)), job.pixelFormat);
    var alpha = c.a;
    if (job.alphaMode == 0u) {
        alpha = 0u;
    } else if (job.alphaMode == 1u) {
        alpha = 255u;
    }
    out_words[word] = (alpha << 24u) | (c.r << 16u) | (c.g << 8u) | c.b;
}
)";

// The layout stays beside its pipeline because bind groups are built from it anew for each job.
// Both handles are null until gpu::initialize succeeds and again after shutdown.
struct Pass {
  wgpu::ComputePipeline pipeline;
  wgpu::BindGroupLayout bindGroupLayout;
};
Pass g_copyPack;
Pass g_efbGather;

// Only the render worker (and start-up and shutdown) touch these.
wgpu::Buffer g_scratch;
// Zero while there is no scratch buffer, so the first job with any bytes creates one.
uint64_t g_scratchBytes = 0;

// Guards the free list and its byte count together. The render worker takes buffers while mapping
// callbacks give them back, possibly from other threads.
std::mutex g_poolMutex;
// Each entry pairs a size class with an unmapped buffer of exactly that size.
std::list<std::pair<uint64_t, wgpu::Buffer>> g_freeBuffers;
// Sum of the size classes in g_freeBuffers, adjusted with each insertion and removal;
// release_buffer keeps it within PoolLimit.
uint64_t g_freeBytes = 0;

wgpu::BindGroupLayoutEntry texture_entry(uint32_t binding, wgpu::TextureSampleType type) {
  wgpu::BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Compute;
  e.texture.sampleType = type;
  return e;
}

// A minSize of 0 leaves WebGPU to check the bound size at dispatch instead of when the bind group
// is made, which suits storage buffers whose length varies by job.
wgpu::BindGroupLayoutEntry buffer_entry(uint32_t binding, wgpu::BufferBindingType type, uint64_t minSize = 0) {
  wgpu::BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = wgpu::ShaderStage::Compute;
  e.buffer.type = type;
  e.buffer.minBindingSize = minSize;
  return e;
}

// Binding numbers in entries must match those in the WGSL, and the entry point must be called
// cs_main, or pipeline creation fails validation.
Pass build_pass(const char* label, const std::string& code, std::initializer_list<wgpu::BindGroupLayoutEntry> entries) {
  Pass p;
  // Held in a named string because the descriptor only points at the text until
  // CreateBindGroupLayout has read it.
  const std::string layoutLabel = fmt::format("{} Bind Group Layout", label);
  wgpu::BindGroupLayoutDescriptor ld;
  ld.label = layoutLabel;
  ld.entryCount = entries.size();
  ld.entries = entries.begin();
  p.bindGroupLayout = webgpu::g_device.CreateBindGroupLayout(&ld);
  wgpu::ShaderSourceWGSL source;
  source.code = code;
  wgpu::ShaderModuleDescriptor md;
  md.nextInChain = &source;
  md.label = label;
  wgpu::ShaderModule module = webgpu::g_device.CreateShaderModule(&md);
  wgpu::PipelineLayoutDescriptor pld;
  pld.bindGroupLayoutCount = 1;
  pld.bindGroupLayouts = &p.bindGroupLayout;
  wgpu::PipelineLayout layout = webgpu::g_device.CreatePipelineLayout(&pld);
  wgpu::ComputePipelineDescriptor d;
  d.label = label;
  d.layout = &layout;
  d.compute.module = &module;
  d.compute.entryPoint = "cs_main";
  p.pipeline = webgpu::g_device.CreateComputePipeline(&d);
  return p;
}

void initialize_efb_gather() {
  using B = wgpu::BufferBindingType;
  // The uniform minimum of 48 bytes is the twelve u32 fields of the gather shader's Params; it
  // changes with that struct and with the size bound in encode_efb_gather. Textures are
  // unfilterable because the shader only uses textureLoad.
  g_efbGather = build_pass("Readback EFB Gather", gpu::efb_gather_source(),
                           {texture_entry(0, wgpu::TextureSampleType::Depth),
                            texture_entry(1, wgpu::TextureSampleType::UnfilterableFloat),
                            buffer_entry(2, B::ReadOnlyStorage), buffer_entry(3, B::Uniform, 48),
                            buffer_entry(4, B::Storage)});
}
void shutdown_efb_gather() { g_efbGather = {}; }

void initialize_copy_pack() {
  using B = wgpu::BufferBindingType;
  // 64 bytes is the sixteen u32 fields of the pack shader's Params, and encode_copy_pack binds the
  // same size.
  g_copyPack = build_pass("Readback Copy Pack", gpu::copy_pack_source(),
                          {texture_entry(0, wgpu::TextureSampleType::UnfilterableFloat),
                           buffer_entry(1, B::Uniform, 64), buffer_entry(2, B::Storage)});
}
void shutdown_copy_pack() { g_copyPack = {}; }

// words must equal the count in the shader's own parameters: whole workgroups overshoot it, and
// the shader drops the excess by comparing against that count.
void dispatch(const wgpu::ComputePassEncoder& pass, uint32_t words) {
  const gpu::Dispatch d = gpu::dispatch_for(words);
  pass.DispatchWorkgroups(d.x, d.y, 1);
}

// Stores the address of the caller's handle, so that handle has to live until the bind group is
// created. The encoders keep local copies for this.
wgpu::BindGroupEntry texture_binding(uint32_t binding, wgpu::TextureView* view) {
  wgpu::BindGroupEntry e;
  e.binding = binding;
  e.textureView = view;
  return e;
}

wgpu::BindGroupEntry buffer_binding(uint32_t binding, wgpu::Buffer* buffer, uint64_t offset, uint64_t size) {
  wgpu::BindGroupEntry e;
  e.binding = binding;
  e.buffer = buffer;
  e.offset = offset;
  e.size = size;
  return e;
}

wgpu::BindGroup bind_group(const char* label, const Pass& pass, std::span<const wgpu::BindGroupEntry> entries) {
  wgpu::BindGroupDescriptor d;
  d.label = label;
  d.layout = const_cast<wgpu::BindGroupLayout*>(&pass.bindGroupLayout);
  d.entryCount = entries.size();
  d.entries = entries.data();
  return webgpu::g_device.CreateBindGroup(&d);
}

wgpu::ComputePassEncoder begin_pass(const wgpu::CommandEncoder& encoder, const char* label) {
  wgpu::ComputePassDescriptor d;
  d.label = label;
  d.timestampWrites = webgpu::gpu_prof::pass_writes(label);
  return encoder.BeginComputePass(&d);
}

// All sources share one pass but get a bind group and a dispatch each, since their texture and
// parameters differ. Each binds the scratch buffer from 0 to job.size, and the outWord in its
// parameters keeps its output apart from the others.
void encode_copy_pack(const wgpu::CommandEncoder& encoder, const Job& job, wgpu::Buffer& scratch) {
  webgpu::gpu_prof::Zone zone("Readback pack");
  wgpu::Buffer uniforms = gfx::detail::resources().uniformBuffer;
  const wgpu::ComputePassEncoder pass = begin_pass(encoder, "Readback Copy Pack");
  pass.SetPipeline(g_copyPack.pipeline);
  for (const CopySource& source : job.copies) {
    if (!source.texture) continue;
    wgpu::TextureView view = source.texture->view;
    const wgpu::BindGroupEntry entries[] = {texture_binding(0, &view),
                                            buffer_binding(1, &uniforms, source.params.offset, 64),
                                            buffer_binding(2, &scratch, 0, job.size)};
    pass.SetBindGroup(0, bind_group("Readback Copy Pack Bind Group", g_copyPack, entries));
    dispatch(pass, source.wordCount);
  }
  pass.End();
}

// A single dispatch covers the whole job: the rectangles lie in the storage buffer at
// gatherEntries, and the shader finds the one each word belongs to.
void encode_efb_gather(const wgpu::CommandEncoder& encoder, const Job& job, wgpu::Buffer& scratch) {
  webgpu::gpu_prof::Zone zone("Readback gather");
  wgpu::Buffer uniforms = gfx::detail::resources().uniformBuffer;
  wgpu::Buffer storage = gfx::detail::resources().storageBuffer;
  wgpu::TextureView depth = job.depthView, color = job.colorView;
  const wgpu::BindGroupEntry entries[] = {
      texture_binding(0, &depth), texture_binding(1, &color),
      buffer_binding(2, &storage, job.gatherEntries.offset, job.gatherEntries.size),
      buffer_binding(3, &uniforms, job.gatherParams.offset, 48), buffer_binding(4, &scratch, 0, job.size)};
  const wgpu::BindGroup group = bind_group("Readback EFB Gather Bind Group", g_efbGather, entries);
  const wgpu::ComputePassEncoder pass = begin_pass(encoder, "Readback EFB Gather");
  pass.SetPipeline(g_efbGather.pipeline);
  pass.SetBindGroup(0, group);
  dispatch(pass, job.totalWords);
  pass.End();
}

// Moves the staging buffer out of the job, so a second call finds null and does nothing, and a job
// held elsewhere does not keep the buffer alive.
void map_job(const std::shared_ptr<Job>& job) {
  wgpu::Buffer buffer = std::exchange(job->buffer, nullptr);
  const uint64_t sizeClass = job->sizeClass;
  if (!buffer) return;
  // The closure keeps the job and the buffer until the callback has run.
  buffer.MapAsync(
      wgpu::MapMode::Read, 0, sizeClass, wgpu::CallbackMode::AllowSpontaneous,
      [job, buffer, sizeClass](wgpu::MapAsyncStatus status, wgpu::StringView message) {
        // On this path the buffer is not pooled; it is let go with the closure.
        if (status != wgpu::MapAsyncStatus::Success) {
          const std::string reason =
              fmt::format("buffer mapping {}: {}", wgpu::ToString(status), std::string_view(message));
          return fail_job(*job, reason.c_str());
        }
        const auto* data = static_cast<const uint8_t*>(buffer.GetConstMappedRange(0, sizeClass));
        if (!data) {
          fail_job(*job, "mapped range unavailable");
        } else if (job->kind == JobKind::ColorTarget) {
          // Rows arrive bytesPerRow apart and leave tightly packed as RGBA, with red and blue
          // swapped for a BGRA8Unorm source.
          copy_color_rows(job->packet->bytes.data(), data, job->width, job->height, job->bytesPerRow,
                          job->format == uint32_t(wgpu::TextureFormat::BGRA8Unorm));
          publish_job(job);
        } else {
          // The span stops at job->size, not at the size class, because a reused buffer can hold
          // an earlier job's bytes beyond it. It is valid only until the Unmap below, so the data
          // must be consumed within this call.
          complete_job(job, std::span(data, job->size));
        }
        // Unmapping comes before pooling: WebGPU rejects a submit that uses a mapped buffer, and
        // the next job may take this one at once.
        buffer.Unmap();
        gpu::release_buffer(buffer, sizeClass);
      });
}

// Gives the job a staging buffer of the class its bytes need.
void take_buffer(Job& job, uint64_t bytes) {
  // The class is kept on the job because mapping and pooling both go by it rather than by the
  // exact byte count.
  job.sizeClass = gpu::size_class(bytes);
  job.buffer = gpu::acquire_buffer(job.sizeClass);
}

// Mapping has to wait for the submit, as a buffer with a pending map cannot be used by submitted
// commands. The closure keeps the job alive until then.
void after_submit(gfx::detail::FramePacket& packet, const std::shared_ptr<Job>& job) {
  packet.afterSubmit.emplace_back([job] { map_job(job); });
}

}  // namespace

// Removes row padding. At width 100 a row is 400 bytes; with a sourceStride of 512, row 1 is read
// at 512 and written at 400. The destination needs width * height * 4 bytes, and sourceStride must
// be at least one row.
void copy_color_rows(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                     uint32_t sourceStride, bool swapRedBlue) {
  if (width == 0 || height == 0) return;
  const size_t row = size_t(width) * 4;
  // With no padding and no swap, as at width 64 with a stride of 256, the image is one contiguous
  // block.
  if (!swapRedBlue && sourceStride == row) {
    std::memcpy(destination, source, row * height);
    return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* from = source + size_t(y) * sourceStride;
    uint8_t* to = destination + row * y;
    if (swapRedBlue)
      copy_bgra_to_rgba(to, from, width);
    else
      std::memcpy(to, from, row);
  }
}

void copy_bgra_to_rgba(uint8_t* destination, const uint8_t* source, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i) {
    const uint8_t* s = source + i * 4;
    uint8_t* d = destination + i * 4;
    // All four bytes are read before any is written, so converting a buffer in place also works.
    const uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
  }
}

void initialize() {
  detail::clear_streams();
  gpu::initialize();
}

void shutdown() {
  // The GPU side goes first, so clear_streams runs with support off and the release hook removed.
  gpu::shutdown();
  detail::clear_streams();
}

namespace gpu {

std::string copy_pack_source() { return std::string(kShared) + kCopyPack; }
std::string efb_gather_source() { return std::string(kShared) + kZ24FromDepth + kEfbGather; }

// Either early return leaves the pipelines unbuilt; encode_job then fails compute jobs while
// colour captures still go through.
void initialize() {
  if (!webgpu::g_hasCoreFeatures) {
    Log.info("Asynchronous readback is unavailable without core WebGPU features");
    return;
  }
  // The gather shader declares single-sample textures, and WebGPU does not let a multisampled view
  // bind to those.
  if (webgpu::g_graphicsConfig.msaaSamples >= 2) {
    Log.info("Asynchronous readback is unavailable with MSAA");
    return;
  }
  initialize_efb_gather();
  initialize_copy_pack();
  detail::set_release_buffer(release_buffer);
  // Set last, once the pipelines and the release hook are in place.
  set_supported(true);
}

void shutdown() {
  if (supported()) {
    // Support goes off before the pipelines do, so mapping callbacks that finish later drop their
    // buffers instead of refilling the pool.
    set_supported(false);
    shutdown_efb_gather();
    shutdown_copy_pack();
  }
  detail::set_release_buffer(nullptr);
  g_scratch = nullptr;
  g_scratchBytes = 0;
  // Declared before the lock and therefore destroyed after it, so the buffers are released once
  // the mutex is free.
  std::list<std::pair<uint64_t, wgpu::Buffer>> dropped;
  std::lock_guard lock(g_poolMutex);
  dropped.swap(g_freeBuffers);
  g_freeBytes = 0;
}

// Rounds up to a power of two, at least 256: 0 gives 256, 300 gives 512, and 512 stays 512. Coarse
// classes let jobs of similar size share buffers.
uint64_t size_class(uint64_t bytes) { return bytes <= 256 ? 256 : std::bit_ceil(bytes); }

// Reuses a pooled buffer only on an exact class match, never a larger one. The lock ends before
// CreateBuffer, so callbacks returning buffers do not wait on the device.
wgpu::Buffer acquire_buffer(uint64_t sizeClass) {
  {
    std::lock_guard lock(g_poolMutex);
    auto it = std::find_if(g_freeBuffers.begin(), g_freeBuffers.end(),
                           [&](const auto& entry) { return entry.first == sizeClass; });
    if (it != g_freeBuffers.end()) {
      wgpu::Buffer buffer = std::move(it->second);
      g_freeBuffers.erase(it);
      g_freeBytes -= sizeClass;
      return buffer;
    }
  }
  wgpu::BufferDescriptor d;
  d.label = "Readback Staging Buffer";
  d.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
  d.size = sizeClass;
  return webgpu::g_device.CreateBuffer(&d);
}

// The buffer must already be unmapped. One that would push the pool past PoolLimit is dropped
// rather than displacing an older one.
void release_buffer(wgpu::Buffer buffer, uint64_t sizeClass) {
  if (!buffer || !supported()) return;
  std::lock_guard lock(g_poolMutex);
  if (g_freeBytes + sizeClass > PoolLimit) return;
  g_freeBuffers.emplace_back(sizeClass, std::move(buffer));
  g_freeBytes += sizeClass;
}

uint64_t pooled_bytes() {
  std::lock_guard lock(g_poolMutex);
  return g_freeBytes;
}

// Rounds words up to workgroups and folds them into rows when they exceed the limit for one
// dimension; the shaders rebuild the index from id.y and the group count in x. WorkgroupSize has
// to agree with the 64 in their @workgroup_size: 1000 words then take 16 groups. Zero words still
// give 1 by 1, where the shader writes nothing. The 64-bit sum keeps counts near the 32-bit
// maximum from wrapping.
Dispatch dispatch_for(uint32_t words) {
  const uint32_t groups = uint32_t((uint64_t(words) + WorkgroupSize - 1) / WorkgroupSize);
  return {std::min(std::max(groups, 1u), MaxGroupsPerDimension),
          groups == 0 ? 1u : (groups + MaxGroupsPerDimension - 1) / MaxGroupsPerDimension};
}

void encode_job(const wgpu::CommandEncoder& encoder, gfx::detail::FramePacket& packet, const std::shared_ptr<Job>& job) {
  if (!job) return;
  // A colour capture is a plain texture copy, so it is handled before the supported() check and
  // uses neither pipeline nor scratch buffer.
  if (job->kind == JobKind::ColorTarget) {
    if (!job->sourceTexture) return fail_job(*job, "the colour capture has no source texture");
    take_buffer(*job, uint64_t(job->height) * job->bytesPerRow);
    wgpu::Texture texture = job->sourceTexture;
    wgpu::TexelCopyTextureInfo src;
    src.texture = &texture;
    wgpu::TexelCopyBufferInfo dst;
    dst.buffer = &job->buffer;
    // WebGPU requires a multiple of 256 here when copying several rows, which is why
    // copy_color_rows has padding to remove.
    dst.layout.bytesPerRow = job->bytesPerRow;
    dst.layout.rowsPerImage = job->height;
    const wgpu::Extent3D size{job->width, job->height, 1};
    encoder.CopyTextureToBuffer(&src, &dst, &size);
    after_submit(packet, job);
    return;
  }
  if (!supported()) return fail_job(*job, "readback GPU resources are not initialized");
  // A job of size 0 still gets a 256-byte buffer, so there is something to map.
  take_buffer(*job, job->size);
  if (job->size == 0) {
    // Nothing to compute: the mapping alone completes the empty result.
    after_submit(packet, job);
    return;
  }
  if (job->size > g_scratchBytes) {
    // Grows in size classes, so a run of slightly larger jobs reuses it.
    wgpu::BufferDescriptor d;
    d.label = "Readback Pack Buffer";
    d.usage = wgpu::BufferUsage::Storage | wgpu::BufferUsage::CopySrc;
    d.size = size_class(job->size);
    g_scratch = webgpu::g_device.CreateBuffer(&d);
    g_scratchBytes = d.size;
  }
  if (job->kind == JobKind::EfbGather)
    encode_efb_gather(encoder, *job, g_scratch);
  else
    encode_copy_pack(encoder, *job, g_scratch);
  {
    webgpu::gpu_prof::Zone zone("Readback transfer");
    // The detour through the scratch buffer is needed because WebGPU lets a MapRead buffer be only
    // a copy destination, not shader storage. Commands run in recorded order, so each job's result
    // is copied out before the next overwrites the scratch from offset 0. job->size must be a
    // multiple of 4 for this copy.
    encoder.CopyBufferToBuffer(g_scratch, 0, job->buffer, 0, job->size);
  }
  after_submit(packet, job);
}

}  // namespace gpu
}  // namespace zezedo::gfx::readback
