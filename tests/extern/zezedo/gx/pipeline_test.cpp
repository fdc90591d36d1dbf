// GX pipeline creation on the Null back end: the fixed-function states a
// configuration asks for, the three ways of writing a constant destination
// alpha, and each pipeline accepted both by our layer and by Dawn's own
// validation (npm webgpu, Null back end).

#include "zezedo/lib/gx/pipeline/pipeline.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace {

using namespace zezedo::gx;
using wgpu::BlendFactor;
namespace zw = zezedo::webgpu;

// Log lines gathered by the callback below. SetUp clears them, so counts cover one case only.
std::vector<std::string> g_lines;
// Copies the message by its length, so it relies neither on a terminating zero nor on the text
// outliving the call.
void collect(ZezedoLogLevel, const char*, const char* message, uint32_t length) {
  g_lines.emplace_back(message, length);
}
// Counts the lines that contain the text, not its occurrences; a line holding it twice counts
// once.
int logged(const std::string& text) {
  int n = 0;
  for (const std::string& l : g_lines) n += l.find(text) != std::string::npos;
  return n;
}

// Small shaders with every binding of the GX pipeline layout; the
// dual-source one gives its second colour for the blend.
std::string wgsl(DstAlphaMode mode, uint32_t targets) {
  // WGSL wants enable directives ahead of all declarations, so this has to open the module.
  std::string out = mode == DstAlphaMode::DualSource ? "enable dual_source_blending;\n" : "";
  // The entry points use each binding: verts, tables and ubuf in the vertex stage, tex0, samp0 and
  // ubuf in the fragment stage. WebGPU checks only bindings that an entry point uses, so an unused
  // one would let a wrong layout pass.
  out += R"(struct Uniforms { viewport: vec4f, proj: mat4x4f }
@group(0) @binding(0) var<storage, read> verts: array<f32>;
@group(0) @binding(1) var<storage, read> tables: array<f32>;
@group(1) @binding(0) var<uniform> ubuf: Uniforms;
@group(2) @binding(0) var tex0: texture_2d<f32>;
@group(2) @binding(1) var samp0: sampler;
struct VertexOutput { @builtin(position) pos: vec4f }
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> VertexOutput {
  var out: VertexOutput;
  out.pos = vec4f(verts[i], tables[i], 0.0, 1.0) * ubuf.proj;
  return out;
}
)";
  const std::string color = "textureSampleLevel(tex0, samp0, vec2f(0.5), 0.0) * ubuf.viewport";
  // Tested before the target count because dual-source blending works with a single colour target
  // in WebGPU: both outputs share location 0 and differ only in blend_src.
  if (mode == DstAlphaMode::DualSource)
    out +=
        "struct FragmentOutput { @location(0) @blend_src(0) color: vec4f, @location(0) @blend_src(1) blend: vec4f }\n"
        "@fragment fn fs_main() -> FragmentOutput {\n  var out: FragmentOutput;\n  out.color = " +
        color + ";\n  out.blend = vec4f(0.5);\n  return out;\n}\n";
  else if (targets == 2)
    out +=
        "struct FragmentOutput { @location(0) color: vec4f, @location(1) normal: vec4f }\n"
        "@fragment fn fs_main() -> FragmentOutput {\n  var out: FragmentOutput;\n  out.color = " +
        color + ";\n  out.normal = vec4f(0.0);\n  return out;\n}\n";
  else
    out += "@fragment fn fs_main() -> @location(0) vec4f { return " + color + "; }\n";
  return out;
}

// What the module provider was asked for, in order.
std::vector<DstAlphaMode> g_modes;
// Colour outputs the shaders should have. module_for ignores the layout it is given and reads
// this, so a case that builds pipelines keeps it equal to the layout's colorCount.
uint32_t g_targets = 1;

// Stands in for the shader generator: it notes the requested mode, which lets a case check how
// many modules were asked for and in what order, then compiles the small shader for it.
wgpu::ShaderModule module_for(const ShaderConfig&, const zezedo::gfx::RenderTargetLayout&, DstAlphaMode mode) {
  g_modes.push_back(mode);
  // The descriptor chain only points at this string and at `source`, so both must live until
  // CreateShaderModule returns.
  const std::string code = wgsl(mode, g_targets);
  wgpu::ShaderSourceWGSL source;
  source.code = code;
  wgpu::ShaderModuleDescriptor d;
  d.nextInChain = &source;
  return zw::g_device.CreateShaderModule(&d);
}

zezedo::gfx::RenderTargetLayout scene_layout(uint32_t targets) {
  zezedo::gfx::RenderTargetLayout l;
  l.hash = 0x1234;
  // Both attachments are filled in below whatever `targets` is; this count alone decides whether
  // the normal target takes part. It must not exceed 2 here.
  l.colorCount = targets;
  l.colors[0] = {zezedo::gfx::AttachmentKind::Color, uint32_t(wgpu::TextureFormat::RGBA8Unorm), 640, 480};
  l.colors[1] = {zezedo::gfx::AttachmentKind::Normal, uint32_t(wgpu::TextureFormat::RGBA8Unorm), 640, 480};
  l.depthFormat = uint32_t(wgpu::TextureFormat::Depth32Float);
  l.sampleCount = 1;
  return l;
}

// The starting point of the cases: depth tested and written, colour and alpha written, back faces
// culled. Each case then changes just the fields it is about.
PipelineConfig drawn_config() {
  PipelineConfig c;
  default_shader_config(c.shaderConfig);
  c.depthFunc = 3;
  c.cullMode = 2;
  c.depthCompare = c.depthUpdate = c.colorUpdate = c.alphaUpdate = 1;
  return c;
}

// Gives each case a fresh headless device on the Null back end and shader providers of its own.
// Configuration, log limits and providers are globals, so they are set up and restored around each
// case.
class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    zezedo::reset_log_limits();  // each case is a session of its own
    g_lines.clear();
    g_modes.clear();
    g_targets = 1;
    // The reset comes first because it would wipe the callback and surface settings, and those
    // must be in place before initialize.
    zezedo::g_config = {};
    zezedo::g_config.logCallback = collect;
    zezedo::g_config.surface.type = ZEZEDO_SURFACE_HEADLESS;
    zezedo::g_config.msaa = 1;
    ASSERT_TRUE(zw::initialize(ZEZEDO_BACKEND_NULL, false));
    // The second provider hands out an empty module, so a build that wrongly went to it instead of
    // module_for would get no shader and yield no pipeline.
    g_shaderModules = {module_for, [](const PipelineConfig&, const zezedo::gfx::RenderTargetLayout&, DstAlphaMode) {
                         return wgpu::ShaderModule{};
                       }};
  }
  void TearDown() override {
    g_shaderModules = default_shader_modules();
    // The layout is an object of the device, so it is released before shutdown takes the device
    // down.
    release_pipeline_layout();
    zw::shutdown();
    zezedo::g_config = {};
  }
};

TEST_F(Pipeline, FixedFunctionStates) {
  const auto layout = scene_layout(2);
  PipelineConfig c = drawn_config();
  c.depthFunc = 1;  // "less" is "greater" with reversed depth
  c.depthBias = 2.5f;
  c.depthBiasSlope = 1.5f;
  c.depthBiasClamp = 0.25f;
  c.blendMode = 1;
  c.blendFacSrc = 2;
  c.blendFacDst = 3;
  PipelineStates s;
  // The options are the alpha mode, then whether colour, alpha and depth are written. Alpha is off
  // here, so the mask below lacks it although the configuration has alphaUpdate set.
  describe_pipeline(s, c, layout, {DstAlphaMode::None, true, false, true}, false);
  ASSERT_TRUE(s.hasDepth);
  EXPECT_EQ(s.depthStencil.depthCompare, wgpu::CompareFunction::Greater);
  EXPECT_EQ(s.depthStencil.depthWriteEnabled, wgpu::OptionalBool::True);
  // Reversed depth flips the sign of the bias, and halves round away from zero: 2.5 becomes -3,
  // and -2.5 further down becomes 3.
  EXPECT_EQ(s.depthStencil.depthBias, -3);
  EXPECT_EQ(s.depthStencil.depthBiasSlopeScale, -1.5f);
  EXPECT_EQ(s.depthStencil.depthBiasClamp, 0.0f);  // no core features
  // Factors 2 and 3 mean the colour of the other side: as a source factor 2 is the destination
  // colour, as a destination factor 3 is one minus the source colour.
  EXPECT_EQ(s.blend.color.srcFactor, BlendFactor::Dst);
  EXPECT_EQ(s.blend.color.dstFactor, BlendFactor::OneMinusSrc);
  EXPECT_EQ(s.targets[0].writeMask,
            wgpu::ColorWriteMask::Red | wgpu::ColorWriteMask::Green | wgpu::ColorWriteMask::Blue);
  EXPECT_EQ(s.targets[1].writeMask, wgpu::ColorWriteMask::All);  // the normal target, depth written
  EXPECT_EQ(s.targets[1].blend, nullptr);
  EXPECT_EQ(s.primitive.cullMode, wgpu::CullMode::Back);
  EXPECT_EQ(s.primitive.frontFace, wgpu::FrontFace::CW);

  c.depthBias = -2.5f;
  // With the depth test off, depth is not written either, although depthUpdate is still 1. The
  // comparison becomes Always, and the normal target, which follows depth writes, is masked out.
  c.depthCompare = 0;
  describe_pipeline(s, c, layout, {}, true);
  EXPECT_EQ(s.depthStencil.depthBias, 3);
  EXPECT_EQ(s.depthStencil.depthCompare, wgpu::CompareFunction::Always);
  EXPECT_EQ(s.depthStencil.depthWriteEnabled, wgpu::OptionalBool::False);
  EXPECT_EQ(s.depthStencil.depthBiasClamp, 0.25f);
  EXPECT_EQ(s.targets[1].writeMask, wgpu::ColorWriteMask::None);
  // A stored bias out of every range does not overflow.
  c.depthBias = -1e30f;
  describe_pipeline(s, c, layout, {}, true);
  // Negated, the bias is 1e30, far beyond 32 bits. Converting that directly would be undefined in
  // C++, so the result has to be clamped to the largest integer.
  EXPECT_EQ(s.depthStencil.depthBias, std::numeric_limits<int32_t>::max());
}

TEST_F(Pipeline, LogicOperationsAndTheirOneWarning) {
  PipelineConfig c = drawn_config();
  c.blendMode = 2;
  PipelineStates s;
  // Operation 6 is xor, written as s * (1 - d) + d * (1 - s). For full or empty channels that is
  // exact: 1 and 1 give 0, 1 and 0 give 1. Hence no warning is expected.
  c.blendOp = 6;
  describe_pipeline(s, c, scene_layout(1), {}, true);
  EXPECT_EQ(s.blend.color.srcFactor, BlendFactor::OneMinusDst);
  EXPECT_EQ(s.blend.color.dstFactor, BlendFactor::OneMinusSrc);
  c.blendOp = 12;
  // Described twice on purpose: the warning must come once per operation, not once per pipeline.
  // SetUp resets the log limits, so earlier cases cannot have used it up.
  describe_pipeline(s, c, scene_layout(1), {}, true);
  describe_pipeline(s, c, scene_layout(1), {}, true);
  EXPECT_EQ(s.blend.color.srcFactor, BlendFactor::Zero);
  EXPECT_EQ(s.blend.color.dstFactor, BlendFactor::Zero);
  EXPECT_EQ(logged("logic op 12 approximated with blending"), 1);
  EXPECT_EQ(logged("logic op 6"), 0);
  c.blendMode = 3;
  describe_pipeline(s, c, scene_layout(1), {}, true);
  // Reverse subtraction computes destination minus source.
  EXPECT_EQ(s.blend.color.operation, wgpu::BlendOperation::ReverseSubtract);
}

TEST_F(Pipeline, InvalidEnumerationsStop) {
  struct Case {
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*set)(PipelineConfig&);
    const char* text;
  };
  // The blend rows set blendMode along with the bad value, to choose the mode that makes use of
  // that field.
  for (const Case& k : {Case{[](PipelineConfig& c) { c.depthFunc = 8; }, "invalid depth fn 8"},
                        Case{[](PipelineConfig& c) { c.blendMode = 1, c.blendFacSrc = 9; }, "invalid blend factor 9"},
                        Case{[](PipelineConfig& c) { c.blendMode = 2, c.blendOp = 16; }, "invalid logic op 16"},
                        Case{[](PipelineConfig& c) { c.blendMode = 4; }, "unsupported blend mode 4"},
                        Case{[](PipelineConfig& c) { c.cullMode = 4; }, "unsupported cull mode 4"}}) {
    PipelineConfig c = drawn_config();
    k.set(c);
    // describe_pipeline has to end the process, so it runs in a child. Clearing the callback there
    // affects the child only and lets the message reach the standard error, where it is matched.
    EXPECT_DEATH(
        {
          zezedo::g_config.logCallback = nullptr;
          PipelineStates s;
          describe_pipeline(s, c, scene_layout(1), {}, true);
        },
        k.text);
  }
}

// The three destination-alpha cases of one configuration family.
struct AlphaCase {
  const char* label;
  uint32_t dstAlpha, blendMode, targets;
  // What the device is made to claim about dual-source blending while the pipeline is built.
  bool dualSource;
  std::vector<DstAlphaMode> modes;  // asked of the shader provider, in order
  // Whether a second pipeline is expected that writes only the alpha.
  bool prepass;
};

// Without blending, the shader can output the constant as its alpha. With blending, the fragment's
// own alpha is needed as a factor, so the constant goes through the second source if the device
// has one and there is a single target. Otherwise one pipeline writes the constant alpha and
// another the blended colour.
const AlphaCase kAlphaCases[] = {
    {"no constant alpha", kNoDstAlpha, 1, 1, true, {DstAlphaMode::None}, false},
    {"constant alpha 0", 0, 1, 1, true, {DstAlphaMode::None}, false},
    {"constant alpha, no blending", 128, 0, 1, true, {DstAlphaMode::Constant}, false},
    {"constant alpha, dual source", 128, 1, 1, true, {DstAlphaMode::DualSource}, false},
    {"constant alpha, no dual source", 128, 1, 1, false, {DstAlphaMode::Constant, DstAlphaMode::None}, true},
    {"constant alpha, two targets", 128, 1, 2, true, {DstAlphaMode::Constant, DstAlphaMode::None}, true},
};

PipelineConfig alpha_config(const AlphaCase& k) {
  PipelineConfig c = drawn_config();
  c.dstAlpha = k.dstAlpha;
  c.blendMode = k.blendMode;
  // Source alpha and one minus source alpha: the blend depends on the fragment's alpha, which is
  // what rules out simply replacing it with the constant.
  c.blendFacSrc = 4;
  c.blendFacDst = 5;
  return c;
}

// The validation errors our layer reports while `f` runs.
template <typename F>
std::string validation_errors(F f) {
  // Errors raised between this push and the pop below land in the scope. Push and pop must stay
  // paired, or later errors would go to the wrong scope.
  zw::g_device.PushErrorScope(wgpu::ErrorFilter::Validation);
  f();
  std::string out;
  wgpu::Future done = zw::g_device.PopErrorScope(
      wgpu::CallbackMode::WaitAnyOnly, [&](wgpu::PopErrorScopeStatus, wgpu::ErrorType type, wgpu::StringView message) {
        // The message view belongs to the call, so it is copied out. No error leaves `out` empty,
        // which the callers take as success.
        if (type != wgpu::ErrorType::NoError) out = std::string(message.view());
      });
  // The callback runs inside this wait and writes to the local `out`, so the function must not
  // return before it has completed.
  zw::g_instance.WaitAny(done, UINT64_MAX);
  return out;
}

TEST_F(Pipeline, DestinationAlphaModesThroughOurLayer) {
  // The loop overwrites this flag with each row's value, so the device's real answer is checked
  // first.
  ASSERT_TRUE(zw::g_dualSourceBlendingSupported) << "the Null back end offers dual-source blending";
  for (const AlphaCase& k : kAlphaCases) {
    g_modes.clear();
    g_lines.clear();
    g_targets = k.targets;
    // Clearing the flag forces the two-pipeline path on a device that does have the feature. It is
    // set again right after the build, before the checks.
    zw::g_dualSourceBlendingSupported = k.dualSource;
    zezedo::gfx::CompiledPipeline p;
    EXPECT_EQ(validation_errors([&] { p = create_pipeline(alpha_config(k), scene_layout(k.targets)); }), "") << k.label;
    zw::g_dualSourceBlendingSupported = true;
    EXPECT_TRUE(p.pipeline) << k.label;
    EXPECT_EQ(bool(p.prepassPipeline), k.prepass) << k.label;
    EXPECT_EQ(g_modes, k.modes) << k.label;
  }
  // The check sees a wrong pipeline: a depth format as the colour target.
  auto wrong = scene_layout(1);
  wrong.colors[0].format = uint32_t(wgpu::TextureFormat::Depth32Float);
  EXPECT_NE(validation_errors([&] { create_pipeline(alpha_config(kAlphaCases[0]), wrong); }), "");
}

TEST_F(Pipeline, AFailedBuildGivesAnEmptyPair) {
  g_shaderModules.generated = [](const ShaderConfig&, const zezedo::gfx::RenderTargetLayout&, DstAlphaMode) {
    return wgpu::ShaderModule{};
  };
  // Row 4 is the one that needs two pipelines, so this shows that neither half of the pair is left
  // behind when the shaders are missing.
  const zezedo::gfx::CompiledPipeline p = create_pipeline(alpha_config(kAlphaCases[4]), scene_layout(1));
  EXPECT_FALSE(p.pipeline);
  EXPECT_FALSE(p.prepassPipeline);
}

// The JavaScript names of the states, for Dawn.
const char* js(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return "zero";
    case BlendFactor::One:
      return "one";
    case BlendFactor::Src:
      return "src";
    case BlendFactor::OneMinusSrc:
      return "one-minus-src";
    case BlendFactor::SrcAlpha:
      return "src-alpha";
    case BlendFactor::OneMinusSrcAlpha:
      return "one-minus-src-alpha";
    case BlendFactor::Dst:
      return "dst";
    case BlendFactor::OneMinusDst:
      return "one-minus-dst";
    case BlendFactor::DstAlpha:
      return "dst-alpha";
    case BlendFactor::OneMinusDstAlpha:
      return "one-minus-dst-alpha";
    case BlendFactor::Constant:
      return "constant";
    case BlendFactor::Src1Alpha:
      return "src1-alpha";
    case BlendFactor::OneMinusSrc1Alpha:
      return "one-minus-src1-alpha";
    default:
      // Not a WebGPU name, so a factor missing from this list makes Dawn refuse the pipeline
      // instead of passing as some other factor.
      return "?";
  }
}
const char* js(wgpu::BlendOperation o) {
  return o == wgpu::BlendOperation::ReverseSubtract ? "reverse-subtract" : "add";
}
const char* js(wgpu::CompareFunction f) {
  using C = wgpu::CompareFunction;
  switch (f) {
    case C::Never:
      return "never";
    case C::Less:
      return "less";
    case C::Equal:
      return "equal";
    case C::LessEqual:
      return "less-equal";
    case C::Greater:
      return "greater";
    case C::NotEqual:
      return "not-equal";
    case C::GreaterEqual:
      return "greater-equal";
    default:
      // Takes Always and also any value not listed above.
      return "always";
  }
}
// Quotes text for JSON, escaping quotes, backslashes and line breaks. Other control characters
// pass through as they are, so the text must not contain any; the shaders and labels here have
// none.
std::string js_string(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch == '\n')
      out += "\\n";
    else
      out += ch;
  }
  return out + "\"";
}

// Writes one pipeline as a JSON object. The shader text is generated again from mode and targets,
// so both must match the options and layout that `s` was described with.
std::string js_case(const std::string& label, const PipelineStates& s, DstAlphaMode mode, uint32_t targets) {
  std::string t;
  for (uint32_t i = 0; i < s.targetCount; ++i) {
    const wgpu::ColorTargetState& ct = s.targets[i];
    std::string blend;
    // The pointer is null for a target that does not blend, such as the normal target. The key is
    // then left out, which WebGPU reads as blending off.
    if (ct.blend)
      blend = fmt::format(R"(, "blend": {{"color": {{"operation": "{}", "srcFactor": "{}", "dstFactor": "{}"}}, )"
                          R"("alpha": {{"operation": "{}", "srcFactor": "{}", "dstFactor": "{}"}}}})",
                          js(ct.blend->color.operation), js(ct.blend->color.srcFactor), js(ct.blend->color.dstFactor),
                          js(ct.blend->alpha.operation), js(ct.blend->alpha.srcFactor), js(ct.blend->alpha.dstFactor));
    // The mask goes out as a number because the native and JavaScript flags share their bits: red
    // 1, green 2, blue 4, alpha 8, so colour without alpha is 7.
    t +=
        fmt::format(R"({}{{"format": "rgba8unorm", "writeMask": {}{}}})", i ? ", " : "", uint32_t(ct.writeMask), blend);
  }
  const char* cull = s.primitive.cullMode == wgpu::CullMode::Front  ? "front"
                     : s.primitive.cullMode == wgpu::CullMode::Back ? "back"
                                                                    : "none";
  std::string depth = "null";
  if (s.hasDepth)
    depth =
        fmt::format(R"({{"format": "depth32float", "depthWriteEnabled": {}, "depthCompare": "{}", "depthBias": {}, )"
                    R"("depthBiasSlopeScale": {}, "depthBiasClamp": {}}})",
                    s.depthStencil.depthWriteEnabled == wgpu::OptionalBool::True, js(s.depthStencil.depthCompare),
                    s.depthStencil.depthBias, s.depthStencil.depthBiasSlopeScale, s.depthStencil.depthBiasClamp);
  // Doubled braces are literal ones to fmt; the single pairs take the arguments.
  return fmt::format(
      R"({{"label": {}, "wgsl": {}, "dualSource": {}, "targets": [{}], "primitive": {{"cullMode": "{}", )"
      R"("frontFace": "{}"}}, "depthStencil": {}, "sampleCount": {}}})",
      js_string(label), js_string(wgsl(mode, targets)), mode == DstAlphaMode::DualSource, t, cull,
      s.primitive.frontFace == wgpu::FrontFace::CW ? "cw" : "ccw", depth, s.multisample.count);
}

// The same states, for each pipeline of each case, through Dawn.
TEST_F(Pipeline, DestinationAlphaModesThroughDawn) {
  if (std::string(QV_NODE).empty() || std::string(QV_NPM_WEBGPU).empty()) GTEST_SKIP() << "no node or npm webgpu";
  std::string cases;
  for (const AlphaCase& k : kAlphaCases) {
    const PipelineConfig c = alpha_config(k);
    const auto layout = scene_layout(k.targets);
    std::vector<std::pair<std::string, PipelineOptions>> builds;
    // The alpha pipeline's module is asked for first, so the last mode in the list is the main
    // pipeline's.
    const DstAlphaMode main = k.modes.back();
    // Writes alpha alone: neither colour nor depth. Depth written here could make the main
    // pipeline's own depth test fail.
    if (k.prepass) builds.push_back({"alpha", {DstAlphaMode::Constant, false, true, false}});
    // Alpha is written here only if no separate pipeline has done so; otherwise the blended alpha
    // would overwrite the constant.
    builds.push_back({"main", {main, true, !k.prepass, true}});
    for (const auto& [which, options] : builds) {
      PipelineStates s;
      describe_pipeline(s, c, layout, options, true);
      if (!cases.empty()) cases += ",\n";
      cases += js_case(std::string(k.label) + " " + which, s, options.dstAlphaMode, k.targets);
    }
  }
  const std::string path = ::testing::TempDir() + "gx_pipeline_cases.json";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // node reads it.
  std::ofstream(path) << "[" << cases << "]\n";
  // Standard error is merged in so that a failure shows what node printed.
  const std::string command = fmt::format("{} {} {} {} 2>&1", QV_NODE, PIPELINE_CHECK_JS, QV_NPM_WEBGPU, path);
  std::string output;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  // pclose waits for the process and returns its status; the pipe was read to its end first, so
  // the child cannot block on a full one.
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << output;
  // Every pipeline of the table, none skipped (the Null adapter offers dual-source blending).
  std::istringstream lines(output);
  int ok = 0;
  for (std::string l; std::getline(lines, l);) ok += l.starts_with("ok ");
  // Four rows build one pipeline and two rows build two: 4 + 2 * 2 = 8.
  EXPECT_EQ(ok, 8) << output;
}

}  // namespace
