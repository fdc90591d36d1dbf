#pragma once
// GX draws on 4x4 targets through the product's pipeline builder on
// llvmpipe, and the same draws on Dawn's OpenGL back end: the harness the
// pixel tests share.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "device_fixture.hpp"
#include "recording_frame.hpp"
#include "shader_configs.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_cache.hpp"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_counters.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/pipeline/pipeline.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/gx/shader/uniform.hpp"

namespace shaderpix {

namespace fs = std::filesystem;
using namespace zezedo::gx;
namespace zw = zezedo::webgpu;

constexpr uint32_t kSize = 4;
using Pixels = std::vector<uint8_t>;
using Rgba = std::array<float, 4>;

// The bytes of one draw, as the frame hands them to the encoder.
struct DrawInput {
  std::vector<uint8_t> vbuf, abuf, ubuf;
  std::array<uint32_t, 16> imm{};
  Pixels texels;
  PipelineConfig config;
  bool allMaps = false;  // the texels on every map, not map 0 alone
};

inline void put_be32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void put_be_f32(std::vector<uint8_t>& b, float f) { put_be32(b, std::bit_cast<uint32_t>(f)); }

// A 4x4 texture with values spread over 0..255 in every channel.
inline Pixels texture_pattern() {
  Pixels p(kSize * kSize * 4);
  for (uint32_t i = 0; i < kSize * kSize; ++i)
    for (uint32_t c = 0; c < 4; ++c) p[i * 4 + c] = uint8_t((i * 17 + c * 61 + (i * c) * 7) % 256);
  return p;
}

// The state every draw starts from: one stage, identity transforms, a
// 4x4 viewport, a position and one texture coordinate per vertex, the
// coordinate mapping pixel centres onto texel centres.
inline void base_state() {
  GXState& s = g_gxState;
  s = GXState{};
  s.proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  s.pnMtx[0].pos = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.logicalViewport = {0, 0, float(kSize), float(kSize), 0, 1};
  s.renderViewport = s.logicalViewport;
  s.cullMode = 0;
  s.pixelFmt = 1;
  s.alphaUpdate = 1;
  s.colorUpdate = 1;
  s.dstAlpha = kNoDstAlpha;  // alpha comes from the shader
  s.vtxDesc = {};
  s.vtxDesc[GX_VA_POS] = 1;
  s.vtxFmts[0][GX_VA_POS] = {1, 4, 0};
  s.vtxDesc[GX_VA_TEX0] = 1;
  s.vtxFmts[0][GX_VA_TEX0] = {1, 4, 0};
  s.numTexGens = 1;
  s.tcgs[0] = {1, 4, 60, 125, false, 0};
  s.numTevStages = 1;
  s.textures[0].width = kSize;
  s.textures[0].height = kSize;
  // Coordinate 0 sized for the map, as the console's library sets it.
  s.texCoordScales[0].scaleS = kSize - 1;
  s.texCoordScales[0].scaleT = kSize - 1;
}

// Corners of one triangle covering the target, and their coordinates.
constexpr float kPos[3][2] = {{-1, 1}, {3, 1}, {-1, -3}};
constexpr float kUv[3][2] = {{0, 0}, {2, 0}, {0, 2}};

// Vertices with big-endian float position (at depth `z`) and coordinate,
// plus `extra` bytes per vertex after them (attributes that follow in the
// format).
inline std::vector<uint8_t> plain_vertices(const std::function<void(std::vector<uint8_t>&, uint32_t)>& extra = {},
                                           float z = 0) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < 3; ++i) {
    put_be_f32(v, kPos[i][0]);
    put_be_f32(v, kPos[i][1]);
    put_be_f32(v, z);
    if (extra) extra(v, i);
    put_be_f32(v, kUv[i][0]);
    put_be_f32(v, kUv[i][1]);
  }
  return v;
}

// The configuration and uniform block of the current state, through the
// product's builders.
inline void finish(DrawInput& d, uint32_t primitive = GX_TRIANGLES, bool uber = false) {
  populate_pipeline_config(d.config, primitive, 0);
  zezedo::gfx::RecordingFrame frame;
  zezedo::gfx::set_current_frame(&frame);
  const ShaderInfo info = build_shader_info(d.config.shaderConfig);
  const zezedo::gfx::Range r = uber ? build_uber_uniform(d.config.shaderConfig, info) : build_uniform(info);
  if (uber) d.config = uber_pipeline_config(d.config);
  const auto& bytes = frame.bytes(zezedo::gfx::Buffer::Uniform);
  d.ubuf.assign(bytes.begin() + r.offset, bytes.begin() + r.offset + r.size);
  d.ubuf.resize(std::max(info.uniformSize, r.size) + 256);
  zezedo::gfx::set_current_frame(nullptr);
  if (d.abuf.empty()) d.abuf.resize(16);
  while (d.vbuf.size() % 4) d.vbuf.push_back(0);
  while (d.abuf.size() % 4) d.abuf.push_back(0);
  if (d.texels.empty()) d.texels = texture_pattern();
}

// The same draw for the uber pipeline: the state's uber block.
inline DrawInput as_uber(const DrawInput& d) {
  DrawInput u = d;
  u.config = {};
  finish(u, GX_TRIANGLES, true);
  return u;
}

class ShaderPixels : public zezedo_test::Device {
 protected:
  wgpu::Buffer storage(const std::vector<uint8_t>& bytes, wgpu::BufferUsage usage) {
    wgpu::BufferDescriptor bd;
    bd.size = (bytes.size() + 3) / 4 * 4;
    bd.usage = usage | wgpu::BufferUsage::CopyDst;
    wgpu::Buffer b = zw::g_device.CreateBuffer(&bd);
    zw::g_queue.WriteBuffer(b, 0, bytes.data(), bytes.size());
    return b;
  }

  // Draws through create_pipeline, which builds the generated module.
  Pixels draw(const DrawInput& d) { return draw_all({d}, false); }

  // Draws in order into one pass, each with its own pipeline set issued as
  // the frame issues it; with `depth`, over a depth target cleared to far.
  Pixels draw_all(const std::vector<DrawInput>& draws, bool depth) {
    zezedo::gfx::RenderTargetLayout layout;
    layout.hash = depth ? 0x41 : 0x40;
    layout.colorCount = 1;
    layout.colors[0] = {zezedo::gfx::AttachmentKind::Color, uint32_t(wgpu::TextureFormat::RGBA8Unorm), kSize, kSize};
    layout.sampleCount = 1;
    if (depth) layout.depthFormat = uint32_t(wgpu::TextureFormat::Depth32Float);

    const zw::TextureWithSampler target = zw::create_render_texture(kSize, kSize, false);
    wgpu::TextureDescriptor dd;
    dd.size = {kSize, kSize, 1};
    dd.format = wgpu::TextureFormat::Depth32Float;
    dd.usage = wgpu::TextureUsage::RenderAttachment;
    const wgpu::Texture depthTexture = depth ? zw::g_device.CreateTexture(&dd) : wgpu::Texture();
    const zw::TextureWithSampler empty = upload(1, 1, Pixels(4, 0));
    wgpu::SamplerDescriptor sd;  // nearest, clamped
    const wgpu::Sampler nearest = zw::g_device.CreateSampler(&sd);

    const wgpu::CommandEncoder encoder = zw::g_device.CreateCommandEncoder();
    wgpu::RenderPassColorAttachment color;
    wgpu::TextureView view = target.view;
    color.view = &view;
    color.loadOp = wgpu::LoadOp::Clear;
    color.storeOp = wgpu::StoreOp::Store;
    color.clearValue = {0, 0, 0, 0};
    wgpu::RenderPassDepthStencilAttachment ds;
    wgpu::TextureView depthView = depth ? depthTexture.CreateView() : wgpu::TextureView();
    if (depth) {
      ds.view = &depthView;
      ds.depthLoadOp = wgpu::LoadOp::Clear;
      ds.depthStoreOp = wgpu::StoreOp::Store;
      ds.depthClearValue = 0;  // depth is reversed: far is 0
    }
    wgpu::RenderPassDescriptor rp;
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &color;
    rp.depthStencilAttachment = depth ? &ds : nullptr;
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&rp);
    zezedo::gfx::detail::forget_bound_pipeline();
    // Everything a draw binds lives until the pass is submitted.
    std::vector<wgpu::Buffer> buffers;
    std::vector<zw::TextureWithSampler> textures;
    std::vector<wgpu::BindGroup> groups;
    std::vector<zezedo::gfx::CompiledPipeline> pipelines;
    for (const DrawInput& d : draws) {
      const zezedo::gfx::CompiledPipeline p = create_pipeline(d.config, layout);
      if (!p.pipeline) {
        ADD_FAILURE() << "no pipeline";
        pass.End();
        return {};
      }
      pipelines.push_back(p);
      const zw::TextureWithSampler tex = upload(kSize, kSize, d.texels);
      textures.push_back(tex);
      wgpu::Buffer vbuf = storage(d.vbuf, wgpu::BufferUsage::Storage);
      wgpu::Buffer abuf = storage(d.abuf, wgpu::BufferUsage::Storage);
      wgpu::Buffer ubuf = storage(d.ubuf, wgpu::BufferUsage::Uniform);
      buffers.insert(buffers.end(), {vbuf, abuf, ubuf});
      wgpu::BindGroupEntry statics[2];
      statics[0].binding = 0;
      statics[0].buffer = &vbuf;
      statics[0].size = vbuf.GetSize();
      statics[1].binding = 1;
      statics[1].buffer = &abuf;
      statics[1].size = abuf.GetSize();
      wgpu::BindGroupEntry uniform;
      uniform.binding = 0;
      uniform.buffer = &ubuf;
      uniform.size = d.ubuf.size() - 256;
      wgpu::TextureView views[8];
      wgpu::Sampler samplers[8];
      wgpu::BindGroupEntry maps[16];
      for (uint32_t m = 0; m < 8; ++m) {
        views[m] = m == 0 || d.allMaps ? tex.view : empty.view;
        samplers[m] = nearest;
        maps[2 * m].binding = 2 * m;
        maps[2 * m].textureView = &views[m];
        maps[2 * m + 1].binding = 2 * m + 1;
        maps[2 * m + 1].sampler = &samplers[m];
      }
      auto group = [&](uint32_t index, const wgpu::BindGroupEntry* entries, size_t count) {
        wgpu::BindGroupDescriptor gd;
        wgpu::BindGroupLayout l = p.pipeline.GetBindGroupLayout(index);
        gd.layout = &l;
        gd.entryCount = count;
        gd.entries = entries;
        return zw::g_device.CreateBindGroup(&gd);
      };
      groups.insert(groups.end(), {group(0, statics, 2), group(1, &uniform, 1), group(2, maps, 16)});
      pass.SetBindGroup(0, groups[groups.size() - 3]);
      const uint32_t offset = 0;
      pass.SetBindGroup(1, groups[groups.size() - 2], 1, &offset);
      pass.SetBindGroup(2, groups.back());
      Immediate imm;
      static_assert(sizeof imm == sizeof d.imm);
      std::memcpy(&imm, d.imm.data(), sizeof imm);
      issue_passes(p, imm, pass, [&] { pass.Draw(3); });
    }
    pass.End();
    submit(encoder);
    return read(target.texture, kSize, kSize, wgpu::TextureAspect::All, 120'000'000'000ull);
  }
};

inline std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  for (uint8_t v : b) s += fmt::format("{:02x}", v);
  return s;
}

inline std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

// The same draws on Dawn's OpenGL back end, in one node process.
inline std::vector<Pixels> dawn_draws(const std::vector<DrawInput>& draws) {
  // A folder per test: CTest runs them side by side.
  const fs::path dir = fs::path(WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::create_directories(dir);
  std::ofstream list(dir / "draws.txt");
  for (size_t i = 0; i < draws.size(); ++i) {
    const DrawInput& d = draws[i];
    const fs::path wgsl = dir / fmt::format("draw{}.wgsl", i);
    std::ofstream(wgsl) << build_shader_source(d.config.shaderConfig, DstAlphaMode::None, kNoNormalTarget);
    std::vector<uint8_t> imm(64);
    std::memcpy(imm.data(), d.imm.data(), 64);
    std::vector<uint8_t> ubuf(d.ubuf.begin(), d.ubuf.end() - 256);
    list << wgsl.string() << " " << hex(d.vbuf) << " " << hex(d.abuf) << " " << hex(ubuf) << " " << hex(imm) << " "
         << hex(d.texels) << "\n";
  }
  list.close();
  const std::string cmd = fmt::format("EGL_PLATFORM=surfaceless '{}' '{}' '{}' '{}'", QV_NODE, SHADER_DRAW_JS,
                                      QV_NPM_WEBGPU, (dir / "draws.txt").string());
  std::string output;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, p)) > 0) output.append(chunk, got);
    pclose(p);
  }
  std::vector<Pixels> out;
  std::istringstream words(output);
  for (std::string w; words >> w;) out.push_back(unhex(w));
  return out;
}

inline uint8_t unorm8(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Every pixel against the expected colour, within `tolerance` steps.
inline ::testing::AssertionResult pixels_match(const Pixels& got,
                                               const std::function<Rgba(uint32_t x, uint32_t y)>& want,
                                               int tolerance = 1) {
  if (got.size() != kSize * kSize * 4) return ::testing::AssertionFailure() << "no pixels (" << got.size() << ")";
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const Rgba w = want(x, y);
      for (uint32_t c = 0; c < 4; ++c) {
        const int g = got[(y * kSize + x) * 4 + c], e = unorm8(w[c]);
        if (std::abs(g - e) > tolerance)
          return ::testing::AssertionFailure()
                 << "pixel " << x << "," << y << " channel " << c << ": got " << g << ", want " << e;
      }
    }
  return ::testing::AssertionSuccess();
}

// ---- Vertex fetches ---------------------------------------------------

// Colour of each GX colour format from its bytes (big-endian order).
inline Rgba decode_color(uint32_t type, const uint8_t* b) {
  const uint32_t v16 = uint32_t(b[0]) << 8 | b[1], v24 = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
  switch (type) {
    case 0:
      return {float(v16 >> 11) / 31, float((v16 >> 5) & 63) / 63, float(v16 & 31) / 31, 1};
    case 1:
    case 2:
      return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, 1};
    case 3:
      return {float(v16 >> 12) / 15, float((v16 >> 8) & 15) / 15, float((v16 >> 4) & 15) / 15, float(v16 & 15) / 15};
    case 4:
      return {float(v24 >> 18) / 63, float((v24 >> 12) & 63) / 63, float((v24 >> 6) & 63) / 63, float(v24 & 63) / 63};
    default:
      return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
  }
}

// The stage passes the rasterised colour and alpha through.
inline void pass_raster_colour() {
  TevStage& t = g_gxState.tevStages[0];
  t.colorIn = {15, 15, 15, 10};
  t.alphaIn = {7, 7, 7, 5};
  t.channelId = 4;  // GX_COLOR0A0
  t.texMapId = 255;
  g_gxState.colorChannelConfig[0] = {1, 0, 0, 2, false};
  g_gxState.colorChannelConfig[2] = {1, 0, 0, 2, false};
}

}  // namespace shaderpix
