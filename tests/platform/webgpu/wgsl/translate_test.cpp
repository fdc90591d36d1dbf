// What the translator reports to the WebGPU layer, and what it refuses.
// The meaning of the output is checked by cases_test against Dawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "webgpu/wgsl/wgsl.h"

namespace {

using wgsl::translate;

// Returns a pointer into r, so r must outlive it, or null when no entry point has that name.
const wgsl::EntryPoint* entry(const wgsl::Result& r, const std::string& name) {
  for (auto& e : r.entryPoints)
    if (e.name == name) return &e;
  return nullptr;
}

// One module the translator must turn down, with the position and text of the error it must give.
// The same table feeds two tests: one runs each entry through the translator, the other hands the
// entries marked invalid to Dawn.
struct Refusal {
  const char* what;
  // Null asks the test to build the source itself, which the nesting case uses because its text
  // would be too long to write here.
  const char* wgsl;
  // Both count from 1. In "const x = 012;" the literal's first digit is the eleventh character,
  // hence column 11. A column of 0 means the column is not checked.
  uint32_t line, column;
  const char* message;  // a part of the message
  bool invalid = false;  // WGSL forbids it: Dawn's compiler refuses it too
};

// Each must fail at its line and column with a message that says what.
const Refusal kRefusals[] = {
    {"syntax", "fn f( {\n}", 1, 7, "expected a parameter name"},
    {"unterminated comment", "/* a\n/* b */\nfn f() {}", 1, 1, "unterminated block comment"},
    {"bad character", "fn f() { let x = 1 $ 2; }", 1, 20, "unexpected character"},
    {"non-ASCII", "fn f() { let \xc3\xa9 = 1; }", 1, 14, "non-ASCII"},
    {"leading zero", "const x = 012;", 1, 11, "leading zero"},
    {"f16", "enable f16;\n", 1, 8, "not supported: enable f16"},
    {"override", "override k: u32 = 1u;", 1, 1, "not supported: override"},
    {"atomic", "var<workgroup> a: atomic<u32>;\n@compute @workgroup_size(1) fn c() {}", 1, 19,
     "not supported: atomic types"},
    {"atomic builtin", "@compute @workgroup_size(1) fn c() {\n  atomicAdd(1, 2);\n}", 2, 3,
     "not supported: the built-in function atomicAdd"},
    {"storage texture", "@group(0) @binding(0) var t: texture_storage_2d<rgba8unorm, write>;", 1, 30,
     "not supported: texture_storage_2d"},
    {"comparison sampling",
     "@group(0) @binding(0) var t: texture_depth_2d;\n@group(0) @binding(1) var s: sampler_comparison;\n"
     "@fragment fn f() -> @location(0) vec4f {\n  return vec4f(textureSampleCompare(t, s, vec2f(0.0), 0.5));\n}",
     4, 16, "not supported: the built-in function textureSampleCompare"},
    {"continue with a continuing block that uses the body's names",
     "@compute @workgroup_size(1) fn c() {\n  var i = 0;\n  loop {\n    let j = i;\n    if j == 2 { continue; }\n"
     "    continuing {\n      i = j + 1;\n      break if i > 4;\n    }\n  }\n}",
     3, 3, "not supported: continue in a loop whose continuing block uses the body's declarations"},
    {"matCx2 in a uniform buffer",
     "struct U { m: mat2x2f }\n@group(0) @binding(0) var<uniform> u: U;\n"
     "@fragment fn f() -> @location(0) vec4f { return vec4f(u.m[0], 0.0, 1.0); }",
     1, 12, "not supported: mat2x2<f32> in a uniform buffer"},
    {"scalar array in a uniform buffer",
     "struct U { a: array<f32, 4> }\n@group(0) @binding(0) var<uniform> u: U;\n"
     "@fragment fn f() -> @location(0) vec4f { return vec4f(u.a[1]); }",
     1, 12, "not supported: array stride 4"},
    {"binding past the default scheme",
     "@group(1) @binding(20) var<storage, read> b: array<u32>;\n"
     "@compute @workgroup_size(1) fn c() { _ = b[0]; }",
     1, 43, "binding 20 past the default scheme"},
    {"pointer into part of a buffer",
     "@group(0) @binding(0) var<storage, read> b: array<u32>;\nfn g(p: ptr<storage, u32, read>) -> u32 { return *p; }\n"
     "@compute @workgroup_size(1) fn c() { _ = g(&b[3]); }",
     3, 44, "not supported: a pointer into a buffer"},
    {"built-in input of the wrong type",
     "@vertex fn v(@builtin(vertex_index) i: f32) -> @builtin(position) vec4f { return vec4f(i); }", 1, 37,
     "@builtin(vertex_index) must be u32, not f32"},
    {"built-in member of the wrong type",
     "struct In { @builtin(front_facing) ff: u32 }\n"
     "@fragment fn f(i: In) -> @location(0) vec4f { return vec4f(f32(i.ff)); }",
     1, 36, "@builtin(front_facing) must be bool, not u32"},
    {"built-in output of the wrong type", "@vertex fn v() -> @builtin(position) vec3f { return vec3f(); }", 1, 12,
     "@builtin(position) must be vec4<f32>, not vec3<f32>"},
    {"sampling in a helper of a vertex shader",
     "@group(0) @binding(2) var t: texture_2d<f32>;\n@group(0) @binding(3) var s: sampler;\n"
     "fn look() -> vec4f { return textureSample(t, s, vec2f(0.5)); }\n"
     "@vertex fn v() -> @builtin(position) vec4f { return look(); }",
     3, 29, "textureSample outside a fragment shader"},
    {"barrier in a helper of a fragment shader",
     "fn wait() { workgroupBarrier(); }\n@fragment fn f() -> @location(0) vec4f { wait(); return vec4f(); }", 1, 13,
     "barrier outside a compute shader"},
    {"derivative in a vertex shader", "@vertex fn v() -> @builtin(position) vec4f { return vec4f(dpdx(1.0)); }", 1, 59,
     "dpdx outside a fragment shader"},
    {"no entry point", "fn f() {}", 1, 1, "no entry point"},
    {"unknown name", "@compute @workgroup_size(1) fn c() { let x = y; }", 1, 46, "unknown identifier 'y'"},
    {"matrix of no WGSL size", "@compute @workgroup_size(1) fn c() { let m = mat9x9(); }", 1, 46,
     "unknown type 'mat9x9'"},
    {"type mismatch", "@compute @workgroup_size(1) fn c() { let x: u32 = 1.5; }", 1, 51, "type mismatch"},
    {"huge variable",
     "var<private> a: array<array<u32, 65536>, 65536>;\n@compute @workgroup_size(1) fn c() { a[0][0] = 1u; }", 1, 14,
     "not supported: a variable of more than 4096 scalars"},
    {"huge value", "@compute @workgroup_size(1) fn c() { let a = array<vec4u, 2048>(); }", 1, 46,
     "not supported: a value of more than 4096 scalars"},
    {"nesting", nullptr, 1, 0, "nesting too deep"},
    {"discard in compute", "@compute @workgroup_size(1) fn c() { discard; }", 1, 32,
     "discard outside a fragment shader", true},
    {"two variables on one binding",
     "@group(0) @binding(0) var<storage, read> a: array<u32>;\n@group(0) @binding(0) var<storage, read> b: array<u32>;\n"
     "@group(0) @binding(1) var<storage, read_write> o: array<u32>;\n"
     "@compute @workgroup_size(1) fn c() { o[0] = a[0] + b[0]; }",
     2, 42, "two variables on @group(0) @binding(0) in one entry point", true},
    {"a repeated @location",
     "struct O { @builtin(position) p: vec4f, @location(1) a: vec4f, @location(1) b: vec4f }\n"
     "@vertex fn v() -> O { return O(); }",
     1, 77, "@location(1) used twice", true},
    {"an integer vertex output without flat",
     "struct O { @builtin(position) p: vec4f, @location(0) i: u32 }\n@vertex fn v() -> O { return O(); }", 1, 54,
     "an integer vertex output needs @interpolate(flat)", true},
    {"a vertex stage without position", "@vertex fn v() -> @location(0) vec4f { return vec4f(); }", 1, 12,
     "a vertex shader must return @builtin(position)", true},
    {"a false const_assert", "const_assert 1 > 2;\n@compute @workgroup_size(1) fn c() {}", 1, 16,
     "const_assert failed", true},
    {"a false const_assert in a function", "@compute @workgroup_size(1) fn c() { const_assert 2 < 1; }", 1, 53,
     "const_assert failed", true},
    {"a result-returning function that can end without return",
     "fn g(x: i32) -> i32 {\n  if x > 0 { return 1; }\n}\n@compute @workgroup_size(1) fn c() { _ = g(1); }", 1, 4,
     "missing return at the end of function 'g'", true},
    {"a return only in the else branch of an else-if",
     "fn g(x: i32) -> i32 {\n  if x > 0 { return 1; } else if x < 0 { return 2; }\n}\n"
     "@compute @workgroup_size(1) fn c() { _ = g(1); }",
     1, 4, "missing return at the end of function 'g'", true},
    {"a loop with a break before the end",
     "fn g(x: i32) -> i32 {\n  loop { if x > 0 { break; } return 1; }\n}\n"
     "@compute @workgroup_size(1) fn c() { _ = g(1); }",
     1, 4, "missing return at the end of function 'g'", true},
    {"a switch clause that breaks",
     "fn g(x: i32) -> i32 {\n  switch x { case 0: { return 1; } default: { break; } }\n}\n"
     "@compute @workgroup_size(1) fn c() { _ = g(1); }",
     1, 4, "missing return at the end of function 'g'", true},
    {"a while loop whose body returns",
     "fn g(x: i32) -> i32 {\n  while x > 0 { return 1; }\n}\n@compute @workgroup_size(1) fn c() { _ = g(1); }", 1,
     4, "missing return at the end of function 'g'", true},
    {"a break if that leaves the loop",
     "fn g(x: i32) -> i32 {\n  loop { if x > 3 { return 1; } continuing { break if x > 0; } }\n}\n"
     "@compute @workgroup_size(1) fn c() { _ = g(1); }",
     1, 4, "missing return at the end of function 'g'", true},
    {"sampling under a condition on a fragment input",
     "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
     "@fragment fn f(@location(0) uv: vec2f) -> @location(0) vec4f {\n  var c = vec4f();\n"
     "  if uv.x > 0.5 { c = textureSample(t, s, uv); }\n  return c;\n}",
     5, 23, "textureSample must only be called from uniform control flow", true},
    {"a barrier under a condition on the invocation",
     "@compute @workgroup_size(64) fn c(@builtin(local_invocation_index) i: u32) {\n"
     "  let first = i == 0u;\n  if first { workgroupBarrier(); }\n}",
     3, 14, "workgroupBarrier must only be called from uniform control flow", true},
    {"a derivative in a loop on a member of the input",
     "struct In { @builtin(position) p: vec4f, @location(0) n: f32 }\n"
     "@fragment fn f(i: In) -> @location(0) vec4f {\n  var d = 0.0;\n"
     "  for (var k = 0; f32(k) < i.n; k++) { d += dpdx(i.p.x); }\n  return vec4f(d);\n}",
     4, 45, "dpdx must only be called from uniform control flow", true},
    {"an entry point result never returned",
     "@fragment fn f() -> @location(0) vec4f {\n  let v = vec4f();\n}", 1, 14,
     "missing return at the end of function 'f'", true},
};

// Conditions every invocation agrees on: a uniform buffer's value, the
// workgroup's id, a constant.
TEST(WgslTranslate, UniformConditionsMayGuardBarriersAndSampling) {
  // The second module also has a condition that differs between invocations, i == 0u, but its body
  // holds no barrier, and control flow is uniform again after the if, so the last barrier is
  // accepted. The fourth does take a derivative under a varying condition and passes only because
  // its diagnostic directive turns that check off.
  const char* const kModules[] = {
      "@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
      "struct U { k: f32 }\n@group(0) @binding(2) var<uniform> u: U;\n"
      "@fragment fn f(@location(0) uv: vec2f) -> @location(0) vec4f {\n"
      "  if u.k > 0.5 { return textureSample(t, s, uv); }\n  return vec4f();\n}",
      "@compute @workgroup_size(64) fn c(@builtin(workgroup_id) w: vec3u, @builtin(local_invocation_index) i: u32) {\n"
      "  if w.x == 0u { workgroupBarrier(); }\n  if i == 0u { let x = 1; }\n  workgroupBarrier();\n}",
      "@fragment fn f(@location(0) v: f32) -> @location(0) vec4f {\n  var d = 0.0;\n"
      "  for (var k = 0; k < 4; k++) { d += dpdx(v); }\n  return vec4f(d);\n}",
      "diagnostic(off, derivative_uniformity);\n"
      "@fragment fn f(@location(0) v: f32) -> @location(0) vec4f {\n  if v > 0.0 { return vec4f(dpdx(v)); }\n"
      "  return vec4f();\n}",
  };
  // EXPECT rather than ASSERT, so one refused module does not hide the result of the ones after
  // it; the module's text is printed to tell which it was.
  for (const char* m : kModules) {
    const wgsl::Result r = translate(m);
    EXPECT_TRUE(r.ok) << m << "\n" << r.error.message;
  }
}

// Every path ends in a return, so each is accepted as it stands.
TEST(WgslTranslate, AFunctionWhoseEveryPathReturnsIsAccepted) {
  // The loops here cannot be left except by return: they have no condition, no break if, and no
  // break of their own. In the body with a switch inside a loop, the break leaves only the switch,
  // so control still reaches the return. An empty loop never ends, so the branch that holds it
  // needs no return, and statements after a return do not bring back the need for one.
  const char* const kBodies[] = {
      "if x > 0 { return 1; } else { return 2; }",
      "if x > 0 { return 1; } else if x < 0 { return 2; } else { return 3; }",
      "loop { if x > 0 { return 1; } }",
      "for (;;) { return 1; }",
      "switch x { case 0: { return 1; } case 1, default: { return 2; } }",
      "{ return 1; }",
      "return 1; let y = 2;",
      "loop { switch x { default: { break; } } return 1; }",
      "if x > 0 { loop { } } else { return 2; }",
  };
  for (const char* body : kBodies) {
    // c calls g and serves as the entry point, since a module without one is refused for that
    // reason alone and would say nothing about the body.
    const std::string src = std::string("fn g(x: i32) -> i32 {\n  ") + body +
                            "\n}\n@compute @workgroup_size(1) fn c() { _ = g(1); }";
    const wgsl::Result r = translate(src);
    EXPECT_TRUE(r.ok) << body << ": " << r.error.message;
  }
}

// Checks the whole error of each entry, and also that a failed translation carries no entry points
// or resources, so a caller cannot pick up half a result.
TEST(WgslTranslate, RefusesWithLineColumnAndWhat) {
  for (const Refusal& c : kRefusals) {
    // The generated source nests 5000 parentheses around a 1. It must be stopped by a depth limit
    // with an ordinary error, as a recursive parser without one could run out of stack.
    std::string src = c.wgsl ? c.wgsl : "const x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
    wgsl::Result r = translate(src);
    // Adds the entry's name to any failure below, which the bare numbers would not identify.
    SCOPED_TRACE(c.what);
    // Ends the test at the first module that is wrongly accepted, because the error fields checked
    // next mean nothing on success.
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.line, c.line);
    // The nesting case gives 0 here, so where exactly the limit strikes can change without
    // breaking the test.
    if (c.column) {
      EXPECT_EQ(r.error.column, c.column);
    }
    // Only a part of the message is compared, so wording around it may change freely.
    EXPECT_NE(r.error.message.find(c.message), std::string::npos) << r.error.message;
    EXPECT_TRUE(r.entryPoints.empty());
    EXPECT_TRUE(r.resources.empty());
  }
}

// The invalid uses are refused by Dawn's compiler as well: a module ours
// refuses that Tint accepts (or the other way round) shows here.
TEST(WgslTranslate, InvalidUsesAreRefusedByDawnToo) {
  // Missing tools fail the test instead of skipping it, so a machine without them cannot pass
  // unnoticed. The failure macro also returns, so nothing below runs.
  if (std::string(QV_NPM_WEBGPU).empty() || std::string(QV_NODE).empty()) GTEST_FAIL() << "npm webgpu or node missing";
  // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/qv_wgsl_invalid_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<std::pair<std::string, const Refusal*>> files;
  for (const Refusal& c : kRefusals) {
    // Entries without the mark are left out; several of them, such as override and atomic types,
    // are valid WGSL that only this translator does not support. The entry with a null source is
    // unmarked too, so c.wgsl is never null below this line.
    if (!c.invalid) continue;
    // The number is the count of files written so far, not the index in the table: the first
    // marked entry becomes 0.wgsl wherever it stands.
    const std::string file = std::string(dir) + "/" + std::to_string(files.size()) + ".wgsl";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // other process opens it.
    std::ofstream(file) << c.wgsl;
    // Keeps the path beside its entry, so a missing refusal can be reported by the entry's name.
    // The pointer stays valid because the table is static.
    files.emplace_back(file, &c);
  }
  // All files go to one run of the script, as arguments after the package path, which saves
  // starting node once for each module.
  std::string command = std::string(QV_NODE) + " " + TINT_CHECK_JS + " " + QV_NPM_WEBGPU;
  for (const auto& f : files) command += " " + f.first;
  std::string out;
  // If the process cannot be started, out stays empty and each expectation below fails, so that
  // case is not taken for agreement.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    // The output is read to its end before pclose, in pieces of up to 4096 bytes; fread returning
    // 0 ends the loop.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  // A refusal is recognised by the file's path followed by a colon in the output. As the full path
  // is searched, 0.wgsl is not mistaken for the tail of 10.wgsl.
  for (const auto& [file, c] : files) EXPECT_NE(out.find(file + ":"), std::string::npos) << c->what << ": Dawn accepts it";
  std::filesystem::remove_all(dir);
}

// One module with all three stages, shared by several tests below, which depend on its exact
// names, groups and bindings. abuf is read by two stages, tex2 is sampled through two samplers and
// lut is only loaded, so that stage masks and combined samplers each have more than one case to
// show. A change here means recomputing the numbers in those tests.
const char* kPipeline = R"(
enable dual_source_blending;
struct Imm { a: u32, b: u32, c: vec2u, d: vec4f }
var<immediate> imm: Imm;
struct U { proj: mat4x4f, tint: vec4f }
@group(1) @binding(0) var<uniform> ubuf: U;
@group(0) @binding(1) var<storage, read> abuf: array<u32>;
@group(0) @binding(2) var<storage, read_write> obuf: array<u32>;
@group(2) @binding(4) var tex2: texture_2d<f32>;
@group(2) @binding(5) var tex2_samp: sampler;
@group(2) @binding(7) var tex3_samp: sampler;
@group(3) @binding(0) var lut: texture_2d<i32>;
struct VOut {
  @builtin(position) pos: vec4f,
  @location(0) color: vec4f,
  @location(3) @interpolate(linear, centroid) uv: vec2f,
  @location(1) @interpolate(flat) id: u32,
}
@vertex fn vs_main(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> VOut {
  var o: VOut;
  o.pos = vec4f(f32(vi), f32(abuf[vi]), 0.0, 1.0) * ubuf.proj;
  o.color = ubuf.tint;
  o.uv = vec2f(f32(imm.a), 0.0);
  o.id = ii;
  return o;
}
struct FOut {
  @location(0) @blend_src(0) color: vec4f,
  @location(0) @blend_src(1) factor: vec4f,
  @builtin(frag_depth) depth: f32,
}
@fragment fn fs_main(in: VOut) -> FOut {
  var o: FOut;
  o.color = textureSample(tex2, tex2_samp, in.uv) + textureSample(tex2, tex3_samp, in.uv);
  o.factor = vec4f(textureLoad(lut, vec2i(0), 0)) + in.color;
  o.depth = in.pos.z;
  return o;
}
@compute @workgroup_size(64, 2) fn cs_main(@builtin(global_invocation_id) id: vec3u) {
  obuf[id.x] = abuf[id.x] + imm.b;
}
)";

// Translates the module with default options and checks the report against values worked out by
// hand from the source.
TEST(WgslTranslate, ReportsEntryPointsResourcesAndBindings) {
  wgsl::Result r = translate(kPipeline);
  ASSERT_TRUE(r.ok) << r.error.line << ":" << r.error.column << ": " << r.error.message;
  ASSERT_EQ(r.entryPoints.size(), 3u);
  const wgsl::EntryPoint* vs = entry(r, "vs_main");
  const wgsl::EntryPoint* fs = entry(r, "fs_main");
  const wgsl::EntryPoint* cs = entry(r, "cs_main");
  // Stops here if a name was not found, since the pointers are dereferenced from now on.
  ASSERT_TRUE(vs && fs && cs);
  EXPECT_EQ(vs->stage, wgsl::Stage::Vertex);
  // The source gives only two sizes, 64 and 2; the third defaults to 1 in WGSL.
  EXPECT_EQ(cs->workgroupSize, (std::array<uint32_t, 3>{64, 2, 1}));
  EXPECT_NE(cs->glsl.find("layout(local_size_x = 64, local_size_y = 2, local_size_z = 1) in;"), std::string::npos);
  EXPECT_TRUE(fs->dualSourceBlending);
  EXPECT_TRUE(fs->writesFragDepth);
  EXPECT_FALSE(vs->dualSourceBlending);
  // Both blend sources share location 0, so GLSL can tell them apart only by index.
  EXPECT_NE(fs->glsl.find("layout(location = 0, index = 1) out vec4"), std::string::npos);
  // WebGPU's instance_index counts from the draw's first instance, while gl_InstanceID starts at
  // 0, so the base has to be added. With a first instance of 5, the second instance must read 1 +
  // 5 = 6.
  EXPECT_NE(vs->glsl.find("gl_InstanceID + gl_BaseInstanceARB"), std::string::npos);

  // Outputs of the vertex stage in declaration order, with qualifiers.
  ASSERT_EQ(vs->outputs.size(), 3u);
  // Index 1 is uv, declared second but at location 3; sorting by location would put id there. The
  // position built-in is not counted, which is why four members give three outputs.
  EXPECT_EQ(vs->outputs[1].location, 3u);
  EXPECT_EQ(vs->outputs[1].interpolation, wgsl::Interpolation::Linear);
  EXPECT_EQ(vs->outputs[1].sampling, wgsl::Sampling::Centroid);
  EXPECT_EQ(vs->outputs[2].interpolation, wgsl::Interpolation::Flat);
  // WGSL's linear interpolation ignores perspective, which GLSL spells noperspective.
  EXPECT_NE(vs->glsl.find("layout(location = 3) noperspective centroid out vec2"), std::string::npos);
  EXPECT_NE(vs->glsl.find("layout(location = 1) flat out uint"), std::string::npos);
  // The struct has three members, but frag_depth is a built-in and is reported by a flag, not as
  // an output.
  ASSERT_EQ(fs->outputs.size(), 2u);
  EXPECT_EQ(fs->outputs[1].blendSrc, 1u);

  // Resources with the default scheme: group * 16 + binding per namespace.
  auto find = [&](const char* name) -> const wgsl::Resource* {
    // Looks a resource up by its WGSL name; the result points into r.
    for (auto& res : r.resources)
      if (res.name == name) return &res;
    return nullptr;
  };
  const wgsl::Resource* u = find("ubuf");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->kind, wgsl::ResourceKind::UniformBuffer);
  EXPECT_EQ(u->space, wgsl::GlSpace::UniformBlock);
  // Group 1, binding 0 gives 1 * 16 + 0 = 16.
  EXPECT_EQ(u->glBinding, 16u);
  // The matrix takes 64 bytes and the vec4f after it 16.
  EXPECT_EQ(u->minSize, 80u);
  // The mask has one bit for each stage, shifted by the enumerator's value. Only vs_main reads
  // ubuf, so a single bit is set.
  EXPECT_EQ(u->stages, 1u << static_cast<int>(wgsl::Stage::Vertex));
  const wgsl::Resource* a = find("abuf");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, wgsl::ResourceKind::ReadOnlyStorageBuffer);
  EXPECT_EQ(a->glBinding, 1u);
  // Both vs_main and cs_main read abuf, so two bits are set and the fragment bit is not.
  EXPECT_EQ(a->stages, (1u << static_cast<int>(wgsl::Stage::Vertex)) | (1u << static_cast<int>(wgsl::Stage::Compute)));
  EXPECT_EQ(find("obuf")->kind, wgsl::ResourceKind::StorageBuffer);
  // Follows from the i32 in texture_2d<i32>; an integer texture needs a different sampler type in
  // GLSL than a float one.
  EXPECT_EQ(find("lut")->sampleType, wgsl::SampleType::Sint);
  EXPECT_EQ(find("tex3_samp")->kind, wgsl::ResourceKind::Sampler);

  // One texture with two samplers: two combined samplers; the texture's
  // slot goes to the first, the second takes a unit past the groups.
  ASSERT_EQ(r.combinedSamplers.size(), 3u);
  // The texture is at group 2, binding 4, so its own slot is 36.
  EXPECT_EQ(r.combinedSamplers[0].glUnit, 2u * 16 + 4);
  EXPECT_EQ(r.combinedSamplers[0].samplerBinding, 5u);
  EXPECT_EQ(r.combinedSamplers[1].samplerBinding, 7u);
  // Four groups of 16 slots fill units 0 to 63, so 64 is the first that no default texture slot
  // can claim.
  EXPECT_GE(r.combinedSamplers[1].glUnit, 64u);
  EXPECT_FALSE(r.combinedSamplers[2].samplerBinding.has_value());  // textureLoad only
  EXPECT_EQ(r.combinedSamplers[2].glUnit, 3u * 16);
  // fs_main does all the texture work of the module, so it lists the three pairs and the vertex
  // stage none.
  EXPECT_EQ(fs->combinedSamplers.size(), 3u);
  EXPECT_TRUE(vs->combinedSamplers.empty());

  // The immediate block: WGSL's size, the default binding.
  EXPECT_EQ(r.immediate.size, 32u);
  EXPECT_EQ(r.immediate.glBinding, wgsl::kDefaultImmediateBinding);
  EXPECT_TRUE(vs->usesImmediates);
  // The flag is kept for each entry point: vs_main reads imm.a, while fs_main never touches the
  // block.
  EXPECT_FALSE(fs->usesImmediates);
}

TEST(WgslTranslate, BindingOverridesAndEntryPointChoice) {
  wgsl::Options o;
  // Each triple is group, binding and the GL binding to use instead: ubuf moves from 16 to 3, abuf
  // from 1 to 7 and tex2 from unit 36 to 9.
  o.bindings = {{1, 0, 3}, {0, 1, 7}, {2, 4, 9}};
  o.immediateBinding = 5;
  // Named in another order than the source declares them, and without cs_main, which must then be
  // absent from the result.
  o.entryPoints = {"fs_main", "vs_main"};
  wgsl::Result r = translate(kPipeline, o);
  ASSERT_TRUE(r.ok) << r.error.message;
  EXPECT_EQ(r.entryPoints.size(), 2u);
  EXPECT_EQ(entry(r, "cs_main"), nullptr);
  for (auto& res : r.resources) {
    if (res.name == "ubuf") {
      EXPECT_EQ(res.glBinding, 3u);
    } else if (res.name == "abuf") {
      EXPECT_EQ(res.glBinding, 7u);
    }
  }
  // Overriding the texture's binding moves the combined unit of its first sampler pair, as GL
  // binds texture and sampler at one unit.
  EXPECT_EQ(r.combinedSamplers[0].glUnit, 9u);
  EXPECT_EQ(r.immediate.glBinding, 5u);
  // The report and the GLSL text have to agree, or the buffer would be bound where the shader does
  // not look.
  EXPECT_NE(entry(r, "vs_main")->glsl.find("binding = 5) uniform imm_block"), std::string::npos);

  // A name the module does not declare makes the translation fail instead of yielding a result
  // without it.
  o.entryPoints = {"nope"};
  EXPECT_FALSE(translate(kPipeline, o).ok);
}

// Member offsets in WGSL can be moved by @align and @size, which the GLSL block must reproduce
// with explicit filler words, or the shader would read the wrong bytes.
TEST(WgslTranslate, PadsBlocksWhereGlPacksTighterThanWgsl) {
  const char* src = R"(
struct U { a: u32, @align(16) b: u32, @size(32) c: vec2f, d: vec3f, e: f32 }
@group(0) @binding(0) var<uniform> u: U;
@fragment fn f() -> @location(0) vec4f { return vec4f(f32(u.a + u.b), u.c, u.e + u.d.x); }
)";
  wgsl::Result r = translate(src);
  ASSERT_TRUE(r.ok) << r.error.message;
  const std::string& g = r.entryPoints[0].glsl;
  // b at 16 (three words of padding after a); c at 24 with @size(32), so
  // d at 64 (eight words after c's eight bytes); size 80.
  size_t block = g.find("uniform u_block");
  ASSERT_NE(block, std::string::npos);
  // Cuts out the block up to its first closing brace, so the matches below cannot come from other
  // parts of the shader.
  std::string body = g.substr(block, g.find('}', block) - block);
  // a ends at byte 4 and b starts at 16, which leaves 12 bytes, or three words. The numbering of
  // the fillers runs on through the block.
  EXPECT_NE(body.find("uint a;\n  uint _qv_pad0;\n  uint _qv_pad1;\n  uint _qv_pad2;\n  uint b;"), std::string::npos)
      << body;
  // No filler stands between b and c, because b ends at 20 and a vec2 moves to 24 by itself in
  // GLSL too. e follows d directly at 76, since a vec3 occupies only 12 bytes.
  EXPECT_NE(
      body.find("vec2 c;\n  uint _qv_pad3;\n  uint _qv_pad4;\n  uint _qv_pad5;\n  uint _qv_pad6;\n  uint _qv_pad7;\n  "
                "uint _qv_pad8;\n  uint _qv_pad9;\n  uint _qv_pad10;\n  vec3 d;\n  float e;"),
      std::string::npos)
      << body;
  // e ends at 76 + 4 = 80, already a multiple of 16, so nothing is added at the end.
  EXPECT_EQ(r.resources[0].minSize, 80u);
}

// The module uses names that are fine in WGSL but taken in GLSL: a built-in function, keywords,
// the gl_ prefix and a double underscore. Each has to change in the text, together with its uses.
TEST(WgslTranslate, RenamesWhatGlslReserves) {
  const char* src = R"(
fn texture(input: f32, sample: f32) -> f32 { let gl_x = input; let output__y = sample; return gl_x + output__y; }
@fragment fn main(@location(0) filter: f32) -> @location(0) vec4f { return vec4f(texture(filter, 1.0)); }
)";
  wgsl::Result r = translate(src);
  ASSERT_TRUE(r.ok) << r.error.message;
  const std::string& g = r.entryPoints[0].glsl;
  // The leading space confines the search to words that begin with these letters, so a new name
  // may contain them further in but not start with them.
  EXPECT_EQ(g.find(" input"), std::string::npos);
  EXPECT_EQ(g.find("gl_x"), std::string::npos);
  EXPECT_EQ(g.find("__"), std::string::npos);
  // The reported name stays the one from the WGSL source, since that is how a caller asks for the
  // entry point.
  EXPECT_EQ(r.entryPoints[0].name, "main");
  // The first and the last match are at the same place, so main is not defined twice although the
  // WGSL function has that name too.
  EXPECT_EQ(g.find("void main() {"), g.rfind("void main() {"));
}

TEST(WgslTranslate, NeverCrashesOnTruncatedModules) {
  std::string src = kPipeline;
  // Starts with the empty module and grows by 7 characters, so many cuts fall inside a token, a
  // struct or a function body.
  for (size_t n = 0; n < src.size(); n += 7) {
    wgsl::Result r = translate(std::string_view(src).substr(0, n));
    // Success is allowed, because a cut can fall where a whole entry point has already ended; only
    // a failure without a message is wrong.
    if (!r.ok) {
      EXPECT_FALSE(r.error.message.empty());
    }
  }
}

// A struct may hold arrays of a struct declared after it; the sizes are
// WGSL's (hand computed: B is 32 bytes, aligned 16).
TEST(WgslTranslate, LaysOutArraysOfStructsDeclaredLater) {
  // A uses B before it is declared, so its size can be worked out only once B's is known, also
  // through the nested array in grid.
  const char* src = R"(
struct A { items: array<B, 3>, grid: array<array<B, 2>, 2>, n: u32 }
struct B { x: vec4f, y: f32 }
@group(0) @binding(0) var<storage, read> a: A;
@group(0) @binding(1) var<storage, read_write> o: array<f32>;
@compute @workgroup_size(1) fn c() { o[0] = a.items[2].y + a.grid[1][1].x.w + f32(a.n); }
)";
  wgsl::Result r = translate(src);
  ASSERT_TRUE(r.ok) << r.error.line << ":" << r.error.column << ": " << r.error.message;
  // For o, whose array has no fixed length, the least size is that of one f32 element, hence the 4
  // below.
  ASSERT_EQ(r.resources.size(), 2u);
  // items 96 bytes, grid 128 at 96, n at 224: 228 rounded up to 16.
  for (const wgsl::Resource& res : r.resources) EXPECT_EQ(res.minSize, res.name == "a" ? 240u : 4u) << res.name;
}

// Guards that llvmpipe would not show missing (it rounds half to even and
// survives INT_MIN / -1 anyway): the GLSL text must hold them.
TEST(WgslTranslate, RoundingAndDivisionGuardsAreInTheGlsl) {
  // Operands come from a storage buffer, so the translator cannot fold the expressions to
  // constants and has to write the operations out.
  wgsl::Result r = translate(R"(
@group(0) @binding(0) var<storage, read_write> o: array<i32>;
@compute @workgroup_size(1) fn c() {
  o[0] = o[1] / o[2];
  o[3] = o[4] % o[5];
  o[6] = i32(round(f32(o[7]) + 0.5));
}
)");
  ASSERT_TRUE(r.ok) << r.error.message;
  const std::string& g = r.entryPoints[0].glsl;
  EXPECT_NE(g.find("roundEven("), std::string::npos) << g;
  // roundEven does not match this search, as the bracket must follow the d directly. GLSL leaves
  // the direction of round at a half to the implementation, whereas WGSL asks for the even
  // neighbour: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(g.find("round("), std::string::npos) << "round's halves go to even, not away from zero";
  // Covers the two cases GLSL leaves undefined, division by zero and the quotient 2147483648,
  // which does not fit an int. The smallest int is written as a difference because its magnitude
  // is not a valid positive int literal.
  EXPECT_NE(g.find("b == 0 || (a == (-2147483647 - 1) && b == -1)"), std::string::npos) << g;
  EXPECT_NE(g.find("_qv_div("), std::string::npos);
  EXPECT_NE(g.find("_qv_rem("), std::string::npos);
}

}  // namespace
