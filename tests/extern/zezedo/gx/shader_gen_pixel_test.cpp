// Generated GX pipelines drawn on llvmpipe through the product's pipeline
// builder: vertex fetches of every component type and byte order (also
// through the uber pipeline), and TEV operations on 4x4 targets, against
// the formulas computed here, and the same draws on Dawn's OpenGL back end;
// random configurations drawn with their own pipeline and with the uber
// pipeline.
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
#include "zezedo/lib/gfx/pipeline_cache/pipeline_counters.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/pipeline/pipeline.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/gx/shader/uniform.hpp"

namespace fs = std::filesystem;
using namespace zezedo::gx;
namespace zw = zezedo::webgpu;

namespace {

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

void put_be32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void put_be_f32(std::vector<uint8_t>& b, float f) { put_be32(b, std::bit_cast<uint32_t>(f)); }

// A 4x4 texture with values spread over 0..255 in every channel.
Pixels texture_pattern() {
  Pixels p(kSize * kSize * 4);
  for (uint32_t i = 0; i < kSize * kSize; ++i)
    for (uint32_t c = 0; c < 4; ++c) p[i * 4 + c] = uint8_t((i * 17 + c * 61 + (i * c) * 7) % 256);
  return p;
}

// The state every draw starts from: one stage, identity transforms, a
// 4x4 viewport, a position and one texture coordinate per vertex, the
// coordinate mapping pixel centres onto texel centres.
void base_state() {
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
}

// Corners of one triangle covering the target, and their coordinates.
constexpr float kPos[3][2] = {{-1, 1}, {3, 1}, {-1, -3}};
constexpr float kUv[3][2] = {{0, 0}, {2, 0}, {0, 2}};

// Vertices with big-endian float position and coordinate, plus `extra`
// bytes per vertex after them (attributes that follow in the format).
std::vector<uint8_t> plain_vertices(const std::function<void(std::vector<uint8_t>&, uint32_t)>& extra = {}) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < 3; ++i) {
    put_be_f32(v, kPos[i][0]);
    put_be_f32(v, kPos[i][1]);
    put_be_f32(v, 0);
    if (extra) extra(v, i);
    put_be_f32(v, kUv[i][0]);
    put_be_f32(v, kUv[i][1]);
  }
  return v;
}

// The configuration and uniform block of the current state, through the
// product's builders.
void finish(DrawInput& d, uint32_t primitive = GX_TRIANGLES, bool uber = false) {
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
DrawInput as_uber(const DrawInput& d) {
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
  Pixels draw(const DrawInput& d) {
    zezedo::gfx::RenderTargetLayout layout;
    layout.hash = 0x40;
    layout.colorCount = 1;
    layout.colors[0] = {zezedo::gfx::AttachmentKind::Color, uint32_t(wgpu::TextureFormat::RGBA8Unorm), kSize, kSize};
    layout.sampleCount = 1;
    const zezedo::gfx::CompiledPipeline p = create_pipeline(d.config, layout);
    if (!p.pipeline) {
      ADD_FAILURE() << "no pipeline";
      return {};
    }

    const zw::TextureWithSampler target = zw::create_render_texture(kSize, kSize, false);
    const zw::TextureWithSampler tex = upload(kSize, kSize, d.texels);
    const zw::TextureWithSampler empty = upload(1, 1, Pixels(4, 0));
    wgpu::SamplerDescriptor sd;  // nearest, clamped
    const wgpu::Sampler nearest = zw::g_device.CreateSampler(&sd);

    wgpu::Buffer vbuf = storage(d.vbuf, wgpu::BufferUsage::Storage);
    wgpu::Buffer abuf = storage(d.abuf, wgpu::BufferUsage::Storage);
    wgpu::Buffer ubuf = storage(d.ubuf, wgpu::BufferUsage::Uniform);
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
    wgpu::BindGroupEntry textures[16];
    for (uint32_t m = 0; m < 8; ++m) {
      views[m] = m == 0 || d.allMaps ? tex.view : empty.view;
      samplers[m] = nearest;
      textures[2 * m].binding = 2 * m;
      textures[2 * m].textureView = &views[m];
      textures[2 * m + 1].binding = 2 * m + 1;
      textures[2 * m + 1].sampler = &samplers[m];
    }
    auto group = [&](uint32_t index, const wgpu::BindGroupEntry* entries, size_t count) {
      wgpu::BindGroupDescriptor gd;
      wgpu::BindGroupLayout l = p.pipeline.GetBindGroupLayout(index);
      gd.layout = &l;
      gd.entryCount = count;
      gd.entries = entries;
      return zw::g_device.CreateBindGroup(&gd);
    };
    const wgpu::BindGroup g0 = group(0, statics, 2), g1 = group(1, &uniform, 1), g2 = group(2, textures, 16);

    const wgpu::CommandEncoder encoder = zw::g_device.CreateCommandEncoder();
    wgpu::RenderPassColorAttachment color;
    wgpu::TextureView view = target.view;
    color.view = &view;
    color.loadOp = wgpu::LoadOp::Clear;
    color.storeOp = wgpu::StoreOp::Store;
    color.clearValue = {0, 0, 0, 0};
    wgpu::RenderPassDescriptor rp;
    rp.colorAttachmentCount = 1;
    rp.colorAttachments = &color;
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&rp);
    pass.SetPipeline(p.pipeline);
    pass.SetBindGroup(0, g0);
    const uint32_t offset = 0;
    pass.SetBindGroup(1, g1, 1, &offset);
    pass.SetBindGroup(2, g2);
    pass.SetImmediates(0, d.imm.data(), sizeof d.imm);
    pass.Draw(3);
    pass.End();
    submit(encoder);
    return read(target.texture, kSize, kSize, wgpu::TextureAspect::All, 120'000'000'000ull);
  }
};

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  for (uint8_t v : b) s += fmt::format("{:02x}", v);
  return s;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

// The same draws on Dawn's OpenGL back end, in one node process.
std::vector<Pixels> dawn_draws(const std::vector<DrawInput>& draws) {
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

uint8_t unorm8(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Every pixel against the expected colour, within `tolerance` steps.
::testing::AssertionResult pixels_match(const Pixels& got, const std::function<Rgba(uint32_t x, uint32_t y)>& want,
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
Rgba decode_color(uint32_t type, const uint8_t* b) {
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
void pass_raster_colour() {
  TevStage& t = g_gxState.tevStages[0];
  t.colorIn = {15, 15, 15, 10};
  t.alphaIn = {7, 7, 7, 5};
  t.channelId = 4;  // GX_COLOR0A0
  t.texMapId = 255;
  g_gxState.colorChannelConfig[0] = {1, 0, 0, 2, false};
  g_gxState.colorChannelConfig[2] = {1, 0, 0, 2, false};
}

TEST_F(ShaderPixels, ColourFetchesOfEveryFormatAndByteOrder) {
  static constexpr uint8_t kBytes[] = {0xB5, 0x3C, 0x96, 0xE1};
  static constexpr uint8_t kSizes[] = {2, 3, 4, 2, 3, 4};
  std::vector<DrawInput> draws, ubers;
  std::vector<Rgba> wants;
  for (uint32_t type = 0; type < 6; ++type)
    for (uint32_t kind : {1u, 2u, 3u}) {
      for (bool le : {false, true}) {
        if (kind == 1 && le) continue;  // direct data is always big-endian
        base_state();
        pass_raster_colour();
        GXState& s = g_gxState;
        s.vtxDesc[GX_VA_CLR0] = kind;
        s.vtxFmts[0][GX_VA_CLR0] = {1, type, 0};
        s.arrays[GX_VA_CLR0].stride = 8;
        s.arrays[GX_VA_CLR0].littleEndian = le;
        DrawInput d;
        const uint32_t n = kSizes[type];
        // The value in memory order for big-endian; an array flagged
        // little-endian holds the same 16- or 24-bit value reversed.
        std::vector<uint8_t> memory(kBytes, kBytes + n);
        const bool swaps = le && (type == 0 || type == 3 || type == 4);
        if (swaps) std::reverse(memory.begin(), memory.end());
        d.vbuf = plain_vertices([&](std::vector<uint8_t>& v, uint32_t) {
          if (kind == 1) v.insert(v.end(), memory.begin(), memory.end());
          if (kind == 2) v.push_back(1);  // element 1 of the array
          if (kind == 3) v.insert(v.end(), {0, 1});
        });
        d.abuf.resize(32, 0xEE);
        std::copy(memory.begin(), memory.end(), d.abuf.begin() + 8 + 4);
        d.imm[4 + 2] = 4;  // array_start0.z: GX_VA_CLR0's array at byte 4
        finish(d);
        draws.push_back(d);
        ubers.push_back(as_uber(d));
        wants.push_back(decode_color(type, kBytes));
      }
    }
  std::vector<Pixels> dawn = dawn_draws(draws);
  ASSERT_EQ(dawn.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const Pixels ours = draw(draws[i]);
    EXPECT_TRUE(pixels_match(ours, [&](uint32_t, uint32_t) { return wants[i]; })) << "case " << i;
    EXPECT_EQ(ours, dawn[i]) << "case " << i;
    EXPECT_TRUE(pixels_match(draw(ubers[i]), [&](uint32_t, uint32_t) { return wants[i]; })) << "uber, case " << i;
  }
}

TEST_F(ShaderPixels, CoordinateFetchesOfEveryComponentTypeAndByteOrder) {
  // The coordinates pick the texels: a wrong fetch shows as another pattern.
  const Pixels texels = texture_pattern();
  auto texel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &texels[(y * kSize + x) * 4];
    return Rgba{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  };
  std::vector<DrawInput> draws, ubers;
  for (uint32_t type = 0; type < 5; ++type)
    for (uint32_t kind : {1u, 2u, 3u})
      for (bool le : {false, true}) {
        if (kind == 1 && le) continue;
        const uint8_t frac = type == 4 ? 0 : uint8_t(type < 2 ? 5 : 12);
        base_state();
        GXState& s = g_gxState;
        TevStage& t = s.tevStages[0];
        t.colorIn = {15, 15, 15, 8};
        t.alphaIn = {7, 7, 7, 4};
        t.texMapId = 0;
        t.texCoordId = 0;
        s.vtxDesc[GX_VA_TEX0] = kind;
        s.vtxFmts[0][GX_VA_TEX0] = {1, type, frac};
        s.arrays[GX_VA_TEX0].stride = 16;
        s.arrays[GX_VA_TEX0].littleEndian = le;
        auto component = [&](std::vector<uint8_t>& out, float f) {
          const int32_t fixed = int32_t(std::lround(std::ldexp(f, frac)));
          uint8_t b[4];
          uint32_t n = type <= 1 ? 1 : type <= 3 ? 2 : 4;
          const uint32_t raw = type == 4 ? std::bit_cast<uint32_t>(f) : uint32_t(fixed);
          for (uint32_t k = 0; k < n; ++k) b[k] = uint8_t(raw >> (8 * (n - 1 - k)));
          if (le) std::reverse(b, b + n);
          out.insert(out.end(), b, b + n);
        };
        DrawInput d;
        std::vector<uint8_t> array(16 * 4, 0xEE);
        for (uint32_t i = 0; i < 3; ++i) {
          put_be_f32(d.vbuf, kPos[i][0]);
          put_be_f32(d.vbuf, kPos[i][1]);
          put_be_f32(d.vbuf, 0);
          std::vector<uint8_t> uv;
          component(uv, kUv[i][0]);
          component(uv, kUv[i][1]);
          if (kind == 1) {
            // Direct data is big-endian whatever the array says.
            d.vbuf.insert(d.vbuf.end(), uv.begin(), uv.end());
          } else {
            if (kind == 2) d.vbuf.push_back(uint8_t(i + 1));
            if (kind == 3) d.vbuf.insert(d.vbuf.end(), {0, uint8_t(i + 1)});
            std::copy(uv.begin(), uv.end(), array.begin() + 16 * (i + 1));
          }
        }
        d.abuf.assign(8, 0);
        d.abuf.insert(d.abuf.end(), array.begin(), array.end());
        d.imm[8] = 8;  // array_start1.x: GX_VA_TEX0's array
        finish(d);
        draws.push_back(d);
        ubers.push_back(as_uber(d));
      }
  std::vector<Pixels> dawn = dawn_draws(draws);
  ASSERT_EQ(dawn.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const Pixels ours = draw(draws[i]);
    EXPECT_TRUE(pixels_match(ours, texel, 0)) << "case " << i;
    EXPECT_EQ(ours, dawn[i]) << "case " << i;
    EXPECT_TRUE(pixels_match(draw(ubers[i]), texel, 0)) << "uber, case " << i;
  }
}

// ---- TEV operations ---------------------------------------------------

struct OpCase {
  uint32_t op, bias, scale;
  bool clamp;
};

// The operation on one component as the console defines it, in 0..1
// units; compares take the stage's whole inputs.
float tev_formula(const OpCase& k, uint32_t comp, const Rgba& a, const Rgba& b, const Rgba& c, const Rgba& d) {
  auto r8 = [](float v) { return std::nearbyint(v * 255.0f); };
  float v;
  if (k.op <= 1) {
    const float m = a[comp] * (1 - c[comp]) + b[comp] * c[comp];
    v = (k.op ? -m : m) + d[comp];
    v += k.bias == 1 ? 0.5f : k.bias == 2 ? -0.5f : 0.0f;
    v *= k.scale == 1 ? 2.0f : k.scale == 2 ? 4.0f : k.scale == 3 ? 0.5f : 1.0f;
  } else {
    bool hit;
    if (k.op >= 14) {
      hit = k.op == 14 ? r8(a[comp]) > r8(b[comp]) : r8(a[comp]) == r8(b[comp]);
    } else {
      auto value = [&](const Rgba& x) {
        const uint32_t n = (k.op - 8) / 2 + 1;  // r, rg, rgb
        double sum = 0;
        for (uint32_t i = 0; i < n; ++i) sum += r8(x[i]) * std::pow(256.0, i);
        return sum;
      };
      hit = k.op % 2 == 0 ? value(a) > value(b) : value(a) == value(b);
    }
    v = (hit ? c[comp] : 0.0f) + d[comp];
  }
  v = k.clamp ? std::clamp(v, 0.0f, 1.0f) : std::clamp(v, -4.0f, 4.0f);
  if (!k.clamp) {
    // The unclamped result wraps to 8 bits at the end.
    const float q = v * 255.0f;
    v = (q - std::floor(q / 256.0f) * 256.0f) / 255.0f;
  }
  return v;
}

TEST_F(ShaderPixels, TevOperationsEqualTheirFormulas) {
  static constexpr OpCase kOps[] = {
      {0, 0, 0, true},  {0, 1, 1, true},  {0, 2, 0, true},  {0, 0, 3, true},  {1, 0, 0, true},  {1, 1, 2, true},
      {0, 1, 1, false}, {1, 0, 0, false}, {0, 0, 2, false}, {8, 0, 0, true},  {9, 0, 0, true},  {10, 0, 0, true},
      {11, 0, 0, true}, {12, 0, 0, true}, {13, 0, 0, true}, {14, 0, 0, true}, {15, 0, 0, true}, {14, 0, 0, false},
  };
  // Texels equal to konst in red, red-green and all channels, so the
  // equality compares hold somewhere.
  Pixels texels = texture_pattern();
  const uint8_t konstBytes[4] = {64, 128, 191, 153};
  std::copy_n(konstBytes, 4, &texels[5 * 4]);
  std::copy_n(konstBytes, 4, &texels[6 * 4]);
  texels[6 * 4 + 2] = 7;
  std::copy_n(konstBytes, 1, &texels[9 * 4]);
  const Rgba konst{64 / 255.0f, 128 / 255.0f, 191 / 255.0f, 153 / 255.0f};
  const Rgba reg0{0.4f, 0.1f, 0.9f, 0.3f};
  const Rgba reg2{0.05f, 0.2f, 0.35f, 0.15f};
  std::vector<DrawInput> draws;
  for (const OpCase& k : kOps) {
    base_state();
    GXState& s = g_gxState;
    s.kcolors[0] = {konst[0], konst[1], konst[2], konst[3]};
    s.colorRegs[1] = {reg0[0], reg0[1], reg0[2], reg0[3]};
    s.colorRegs[3] = {reg2[0], reg2[1], reg2[2], reg2[3]};
    TevStage& t = s.tevStages[0];
    t.texMapId = 0;
    t.texCoordId = 0;
    // A texture, B konst, C register 0, D register 2.
    t.colorIn = {8, 14, 2, 6};
    t.alphaIn = {4, 6, 1, 3};
    t.kcSel = 12;
    t.kaSel = 28;
    t.colorOp = {k.op, k.bias, k.scale, 0, uint8_t(k.clamp)};
    t.alphaOp = t.colorOp;
    DrawInput d;
    d.vbuf = plain_vertices();
    d.texels = texels;
    finish(d);
    draws.push_back(d);
  }
  std::vector<Pixels> dawn = dawn_draws(draws);
  ASSERT_EQ(dawn.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const OpCase& k = kOps[i];
    const Pixels ours = draw(draws[i]);
    auto want = [&](uint32_t x, uint32_t y) {
      const uint8_t* p = &texels[(y * kSize + x) * 4];
      const Rgba a{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
      Rgba out;
      for (uint32_t c = 0; c < 3; ++c) out[c] = tev_formula(k, c, a, konst, reg0, reg2);
      // Alpha compares 8-13 look at the colour inputs A and B.
      const Rgba aa{a[3], a[3], a[3], a[3]}, ka{konst[3], konst[3], konst[3], konst[3]};
      const Rgba ca{reg0[3], reg0[3], reg0[3], reg0[3]}, da{reg2[3], reg2[3], reg2[3], reg2[3]};
      if (k.op >= 8 && k.op <= 13) {
        out[3] = tev_formula(k, 0, a, konst, ca, da);
      } else {
        out[3] = tev_formula(k, 0, aa, ka, ca, da);
      }
      return out;
    };
    EXPECT_TRUE(pixels_match(ours, want))
        << "op " << k.op << " bias " << k.bias << " scale " << k.scale << " clamp " << k.clamp;
    EXPECT_EQ(ours, dawn[i]) << "op " << k.op;
  }
}

TEST_F(ShaderPixels, AnUnclampedRegisterWrapsAsAnInputButNotAsD) {
  // Stage 0 writes 1.5 unclamped into register 0; stage 1 reads it once
  // as A (wrapped to 8 bits) and once as D (as it is).
  const float wrapped = (382.5f - 256.0f) / 255.0f;
  struct Case {
    bool asD;
    float want;
  };
  for (const Case k : {Case{false, wrapped}, Case{true, 1.0f}}) {
    base_state();
    GXState& s = g_gxState;
    s.numTevStages = 2;
    for (TevStage& t : s.tevStages) t.texMapId = 255;
    TevStage& t0 = s.tevStages[0];
    t0.colorIn = {15, 15, 15, 12};  // 1.0
    t0.colorOp = {0, 1, 0, 1, 0};   // + 0.5, register 0, unclamped
    t0.alphaIn = {7, 7, 7, 7};
    TevStage& t1 = s.tevStages[1];
    t1.colorIn = k.asD ? std::array<uint32_t, 4>{15, 15, 15, 2} : std::array<uint32_t, 4>{2, 15, 15, 15};
    t1.colorOp = {0, 0, 0, 0, 1};
    t1.alphaIn = {7, 7, 7, 7};
    t1.alphaOp = {0, 0, 0, 0, 1};
    DrawInput d;
    d.vbuf = plain_vertices();
    finish(d);
    EXPECT_TRUE(pixels_match(draw(d), [&](uint32_t, uint32_t) {
      return Rgba{k.want, k.want, k.want, 0};
    })) << (k.asD ? "as D" : "as A");
  }
}

// A stage that writes one half of a register leaves the other half as the
// register held it before the draw; so does a stage that reads the alpha
// of the register it writes. Stage 1 shows that alpha, in every channel.
TEST_F(ShaderPixels, AHalfNotWrittenKeepsTheRegistersValue) {
  const Rgba prev0{0.9f, 0.1f, 0.3f, 0.6f}, reg0{0.2f, 0.4f, 0.6f, 0.8f};
  struct Case {
    const char* what;
    uint32_t colorOut, alphaOut, alphaRead;  // stage 0's outputs; its alpha input D
    uint32_t showColor, showAlpha;           // stage 1's inputs D
    float want;
  };
  for (const Case& k : {
           Case{"colour only into register 0", 1, 0, 7, 3, 1, reg0[3]},
           Case{"colour only into previous", 0, 1, 7, 1, 0, prev0[3]},
           Case{"both halves, its own alpha read", 1, 1, 1, 3, 1, reg0[3]},
       }) {
    base_state();
    GXState& s = g_gxState;
    s.numTevStages = 2;
    s.colorRegs[0] = {prev0[0], prev0[1], prev0[2], prev0[3]};
    s.colorRegs[1] = {reg0[0], reg0[1], reg0[2], reg0[3]};
    for (TevStage& t : s.tevStages) t.texMapId = 255;
    TevStage& t0 = s.tevStages[0];
    t0.colorIn = {15, 15, 15, 12};
    t0.colorOp = {0, 0, 0, k.colorOut, 1};
    t0.alphaIn = {7, 7, 7, k.alphaRead};
    t0.alphaOp = {0, 0, 0, k.alphaOut, 1};
    TevStage& t1 = s.tevStages[1];
    t1.colorIn = {15, 15, 15, k.showColor};
    t1.colorOp = {0, 0, 0, 0, 1};
    t1.alphaIn = {7, 7, 7, k.showAlpha};
    t1.alphaOp = {0, 0, 0, 0, 1};
    DrawInput d;
    d.vbuf = plain_vertices();
    finish(d);
    auto want = [&](uint32_t, uint32_t) { return Rgba{k.want, k.want, k.want, k.want}; };
    EXPECT_TRUE(pixels_match(draw(d), want)) << k.what;
    EXPECT_TRUE(pixels_match(draw(as_uber(d)), want)) << "uber, " << k.what;
  }
}

// ---- The uber shader against the generated ones -----------------------

// A random configuration on a fixed vertex format, with random values for
// everything the uniform blocks carry.
void random_draw_state(shadercfg::Random& r) {
  uint32_t primitive;
  shadercfg::random_state(r, g_gxState, primitive);
  GXState& s = g_gxState;
  auto unit = [&] { return float(r.pick(256)) / 255.0f; };
  auto vec4 = [&] { return Vec4{unit(), unit(), unit(), unit()}; };
  s.proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (PnMtx& m : s.pnMtx) {
    m.pos = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    m.nrm = {{{0.8f, 0.6f, 0, 0}, {-0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}}};
  }
  for (Mtx34& m : s.texMtxs) m = {{{0.5f, 0, 0, 0.25f}, {0, 0.5f, 0, 0.25f}, {0, 0, 1, 0}}};
  for (Mtx34& m : s.ptTexMtxs) m = {{{1, 0, 0, 0.125f}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  s.logicalViewport = {0, 0, float(kSize), float(kSize), 0, 1};
  s.renderViewport = s.logicalViewport;
  s.cullMode = 0;
  s.pixelFmt = 1;
  s.alphaUpdate = s.colorUpdate = 1;
  s.dstAlpha = kNoDstAlpha;
  s.depthCompare = s.depthUpdate = false;
  s.blendMode = 0;
  s.zFreeze = false;
  s.fog.rangeEnabled = false;
  s.fog = {s.fog.type, 0.5f + unit(), 2.0f, unit() * 0.5f, vec4()};
  for (uint32_t i = 0; i < 4; ++i) {
    s.kcolors[i] = vec4();
    s.colorRegs[i] = vec4();
    s.colorChannelState[i] = {vec4(), vec4(), r.pick(256)};
  }
  for (Light& l : s.lights)
    l = {{unit() * 4 - 2, unit() * 4 - 2, 1 + unit(), 0}, {0, 0, 1, 0}, vec4(), {1, 0, 0, 0}, {1, unit(), 0, 0}};
  for (IndTexMtx& m : s.indTexMtxs)
    m = {{{{unit() - 0.5f, unit() - 0.5f}, {unit() - 0.5f, unit() - 0.5f}, {0, 0}}}, -7, 0};
  s.nbtCache = {Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}};
  for (GXTexObj_& t : s.textures) t.width = t.height = kSize;
  for (TexCoordScale& t : s.texCoordScales) t.scaleS = t.scaleT = kSize - 1;

  // Position, normal, two colours, two coordinates, all direct.
  s.vtxDesc = {};
  for (uint32_t a : {uint32_t(GX_VA_POS), uint32_t(GX_VA_NRM), uint32_t(GX_VA_CLR0), uint32_t(GX_VA_CLR1),
                     uint32_t(GX_VA_TEX0), uint32_t(GX_VA_TEX0 + 1)})
    s.vtxDesc[a] = 1;
  s.vtxFmts[0][GX_VA_POS] = {1, 4, 0};
  s.vtxFmts[0][GX_VA_NRM] = {0, 4, 0};
  s.vtxFmts[0][GX_VA_CLR0] = {1, 5, 0};
  s.vtxFmts[0][GX_VA_CLR1] = {1, 5, 0};
  s.vtxFmts[0][GX_VA_TEX0] = {1, 4, 0};
  s.vtxFmts[0][GX_VA_TEX0 + 1] = {1, 4, 0};
  for (TcgConfig& t : s.tcgs) {
    if (t.src >= 6 && t.src <= 11) t.src = 4 + t.src % 2;
    t.mtx = r.chance(2) ? 60 : 30 + 3 * r.pick(10);
  }
  shadercfg::drop_unused_copies(s, GX_TRIANGLES);
}

std::vector<uint8_t> random_vertices(shadercfg::Random& r) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < 3; ++i) {
    for (float f : {kPos[i][0], kPos[i][1], 0.0f}) put_be_f32(v, f);
    for (float f : {0.6f, 0.0f, 0.8f}) put_be_f32(v, f);
    for (uint32_t k = 0; k < 8; ++k) v.push_back(uint8_t(r.pick(256)));
    for (float f : {kUv[i][0], kUv[i][1], kUv[i][1], kUv[i][0]}) put_be_f32(v, f);
  }
  return v;
}

TEST_F(ShaderPixels, RandomConfigurationsDrawTheSameWithTheUberPipeline) {
  shadercfg::Random r(122);
  uint32_t compared = 0;
  for (uint32_t n = 0; n < 60; ++n) {
    random_draw_state(r);
    const std::vector<uint8_t> vertices = random_vertices(r);
    DrawInput own, uber;
    own.vbuf = uber.vbuf = vertices;
    own.allMaps = uber.allMaps = true;
    finish(own);
    finish(uber, GX_TRIANGLES, true);
    const Pixels a = draw(own), b = draw(uber);
    ASSERT_EQ(a.size(), kSize * kSize * 4) << "case " << n;
    ASSERT_EQ(b.size(), a.size()) << "case " << n;
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1)
          << "case " << n << " byte " << i << " " << int(a[i]) << " " << int(b[i]) << "\n"
          << describe_texturing(own.config.shaderConfig, g_gxState.numTexGens);
    ++compared;
  }
  EXPECT_EQ(compared, 60u);
}

}  // namespace
