// Generated GX modules over random valid configurations, and every variant
// of the uber shader: equal inputs give equal text, Tint compiles every
// module and Dawn builds its pipeline with the GX layout, and each goes
// through our translator, glslangValidator and a real compile and link on
// llvmpipe.
#include <GL/glcorearb.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gl_harness.h"
#include "shader_configs.hpp"
#include "webgpu/wgsl/wgsl.h"
#include "zezedo/lib/gfx/pipeline_cache/pipeline_counters.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"

namespace fs = std::filesystem;
using namespace zezedo::gx;

namespace {

// The mode follows n % 3, so 2000 modules give 667 each of modes 0 and 1 and 666 of mode 2. The
// uber variants come on top of these.
constexpr uint32_t kCount = 2000;

// Holds what a module is made from, not its text. source() generates the text anew on each call,
// which is what lets the equality test compare a second generation with the file on disk.
struct Module {
  std::string file;
  PipelineConfig config;
  DstAlphaMode mode;
  uint32_t normal;
  bool uber = false;

  std::string source() const {
    return uber ? build_uber_shader_source(config, mode, normal)
                : build_shader_source(config.shaderConfig, mode, normal);
  }
};

// Binary mode keeps the bytes as written, so the result can be compared with generated text. A
// file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the corpus covers, so a change to the random state cannot quietly
// drop a feature.
struct Coverage {
  std::set<uint32_t> colorOps, alphaOps, fogTypes, compares, modes, lineModes, indMtx, indFormats, wraps;
  bool normalTarget = false, zfreeze = false, dualZfreeze = false, bump = false, lit = false, emboss = false;

  // Counts what a random module really uses. Uber modules are left out, since their reduced
  // configuration says nothing about the random state.
  void add(const Module& m) {
    if (m.uber) return;
    const ShaderConfig& c = m.config.shaderConfig;
    for (uint32_t i = 0; i < c.numTevStages; ++i) {
      const TevStage& t = c.tevStages[i];
      colorOps.insert(t.colorOp.op);
      alphaOps.insert(t.alphaOp.op);
      // A stage is indirect only if it names one of the active indirect stages. Otherwise its
      // matrix, format and wrap fields have no effect and would inflate the coverage.
      if (t.indTexStage < c.numIndStages) {
        indMtx.insert(t.indMtxId);
        indFormats.insert(t.indFormat);
        wraps.insert(t.wrapS);
        bump |= t.channelId == 7 || t.channelId == 8;
      }
    }
    fogTypes.insert(c.fogType);
    compares.insert(c.alphaCompare[0]);
    compares.insert(c.alphaCompare[3]);
    modes.insert(uint32_t(m.mode));
    lineModes.insert(c.line_mode());
    // The target alone is not enough: without a normal attribute the module writes a constant
    // there, so only the two together exercise the real path.
    normalTarget |= m.normal != kNoNormalTarget && c.attrs[GX_VA_NRM].type != 0;
    zfreeze |= c.z_freeze();
    dualZfreeze |= c.z_freeze() && m.mode == DstAlphaMode::DualSource;
    // Lights and coordinates come from the generator's own analysis. An emboss coordinate that no
    // stage uses therefore does not count.
    const ShaderInfo info = build_shader_info(c);
    lit |= info.lights;
    for (uint32_t i = 0; i < 8; ++i) emboss |= (info.usedTexCoords >> i & 1) && shadercfg::emboss(c.tcgs[i].type);
  }
};

class Corpus : public ::testing::Test {
 protected:
  // CTest runs the cases side by side: each process writes its own corpus.
  static void SetUpTestSuite() {
    sDir = fs::path(WORK_DIR) / std::to_string(getpid());
    fs::create_directories(sDir);
    sModules.clear();  // a repeated run writes the same corpus afresh
    // One random stream feeds the whole corpus, so one more or one fewer draw changes all later
    // modules. CoversTheFeatures then tells whether the new corpus still reaches everything.
    shadercfg::Random r(QV_SHADER_SEED);
    for (uint32_t n = 0; n < kCount; ++n) {
      Module m;
      m.config.shaderConfig = shadercfg::random_config(r);
      m.mode = DstAlphaMode(n % 3);
      // Dual-source passes have one target; others sometimes a normal target.
      m.normal = m.mode != DstAlphaMode::DualSource && r.chance(3) ? 1 + r.pick(2) : kNoNormalTarget;
      m.file = (sDir / fmt::format("gx_{:04}.wgsl", n)).string();
      // The temporary stream closes at the end of this statement, so the file is complete before a
      // test reads it.
      std::ofstream(m.file, std::ios::binary) << m.source();
      sModules.push_back(m);
    }
    // The uber shader's variants: expansion, z-freeze, mode, normal target.
    for (uint32_t flags : {0u, 1u, 2u, 3u, 8u})
      for (uint32_t mode = 0; mode < 3; ++mode)
        for (uint32_t normal : {kNoNormalTarget, 1u}) {
          // Mode 2 is dual-source and has no room for a normal target. That leaves 2 * 2 + 1 = 5
          // variants for each of the five flag values: 25 uber modules, 2025 in all.
          if (mode == 2 && normal != kNoNormalTarget) continue;
          Module m;
          // The flags go in before the reduction, because uber_pipeline_config derives the variant
          // from them.
          m.config.shaderConfig.flags = uint8_t(flags);
          m.config = uber_pipeline_config(m.config);
          m.mode = DstAlphaMode(mode);
          m.normal = normal;
          m.uber = true;
          m.file = (sDir / fmt::format("uber_{}_{}_{}.wgsl", flags, mode, int(normal))).string();
          std::ofstream(m.file, std::ios::binary) << m.source();
          sModules.push_back(m);
        }
  }
  // The logs go with the directory, so a failing test has to print the log text in its own
  // message.
  static void TearDownTestSuite() { fs::remove_all(sDir); }
  static inline std::vector<Module> sModules;
  static inline fs::path sDir;
};

TEST_F(Corpus, CoversTheFeatures) {
  Coverage c;
  for (const Module& m : sModules) c.add(m);
  // The sets are compared whole, so a value too many fails like a missing one. Op 5, for example,
  // is fatal in the generator and must not turn up here.
  EXPECT_EQ(c.colorOps, (std::set<uint32_t>{0, 1, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(c.alphaOps, (std::set<uint32_t>{0, 1, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(c.fogTypes, (std::set<uint32_t>{0, 2, 4, 5, 6, 7, 10, 12, 13, 14, 15}));
  EXPECT_EQ(c.compares, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(c.modes, (std::set<uint32_t>{0, 1, 2}));
  EXPECT_EQ(c.lineModes, (std::set<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(c.indMtx, (std::set<uint32_t>{0, 1, 2, 3, 5, 6, 7, 9, 10, 11}));
  EXPECT_EQ(c.indFormats, (std::set<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(c.wraps, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(c.normalTarget && c.zfreeze && c.dualZfreeze && c.bump && c.lit && c.emboss);
}

TEST_F(Corpus, EqualConfigurationsGiveEqualText) {
  for (const Module& m : sModules) {
    Module copy = m;
    // A plain copy need not carry the padding bytes over. Copying the bytes makes the two
    // configurations equal in every byte, so any difference in text comes from the generator.
    std::memcpy(static_cast<void*>(&copy.config), &m.config, sizeof copy.config);
    ASSERT_EQ(copy.source(), read_file(m.file)) << m.file;
  }
}

TEST_F(Corpus, TintCompilesEveryModuleAndDawnBuildsItsPipeline) {
  // A machine without the package fails here; the test is not skipped.
  ASSERT_NE(std::string(QV_NPM_WEBGPU), "") << "npm webgpu is not installed";
  const fs::path list = sDir / "list.json";
  {
    // The inner block closes the list before Node is started on it. Doubled braces in the format
    // string come out as single ones, and -1 stands for no normal target.
    std::ofstream out(list);
    out << "[";
    for (size_t i = 0; i < sModules.size(); ++i) {
      const Module& m = sModules[i];
      out << (i ? ",\n" : "")
          << fmt::format(R"({{"file":"{}","dualSource":{},"normal":{},"depth":{}}})", m.file,
                         m.mode == DstAlphaMode::DualSource ? "true" : "false",
                         m.normal == kNoNormalTarget ? -1 : int(m.normal),
                         m.config.shaderConfig.z_freeze() ? "true" : "false");
    }
    out << "]";
  }
  const fs::path log = sDir / "tint.log";
  // Standard error goes into the log too, since the abort message searched for below is printed
  // there.
  const std::string cmd = fmt::format("'{}' '{}' '{}' '{}' > '{}' 2>&1", QV_NODE, SHADER_CHECK_JS, QV_NPM_WEBGPU,
                                      list.string(), log.string());
  int status = std::system(cmd.c_str());
  std::string out = read_file(log);
  // Dawn's Node module itself has aborted once on a loaded machine
  // ("terminate called", std::system_error): the run is made again then.
  if (status != 0 && out.find("terminate called") != std::string::npos) {
    status = std::system(cmd.c_str());
    out = read_file(log);
  }
  EXPECT_EQ(status, 0) << out.substr(0, 4000);
  // An exit status of 0 does not show that the whole list was read, so the reported count must
  // match as well, as in "checked 2025".
  EXPECT_NE(out.find(fmt::format("checked {}", sModules.size())), std::string::npos) << out.substr(0, 4000);
}

// In four parts, which CTest runs side by side.
constexpr uint32_t kShards = 4;
// Part p takes modules p, p + 4, p + 8 and so on. Of 2025 modules part 0 gets 507 and the others
// 506, with random and uber modules in each.
class CorpusPart : public Corpus, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CorpusPart, EveryModuleTranslatesAndLinksOnLlvmpipe) {
  std::string err;
  ASSERT_TRUE(glh::init(err)) << err;
  const fs::path dir = sDir / "glsl";
  fs::create_directories(dir);
  std::vector<std::string> files;
  for (size_t i = GetParam(); i < sModules.size(); i += kShards) {
    const Module& m = sModules[i];
    const wgsl::Result r = wgsl::translate(read_file(m.file));
    ASSERT_TRUE(r.ok) << m.file << ":" << r.error.line << ":" << r.error.column << ": " << r.error.message;
    std::vector<std::pair<unsigned, std::string>> stages;
    for (const auto& ep : r.entryPoints) {
      const bool vertex = ep.stage == wgsl::Stage::Vertex;
      // The index in the whole corpus keeps names unique, and glslangValidator tells the stage
      // from the extension.
      const fs::path f = dir / fmt::format("gx_{:04}.{}", i, vertex ? "vert" : "frag");
      std::ofstream(f) << ep.glsl;
      files.push_back(f.string());
      stages.emplace_back(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, ep.glsl);
    }
    // A module must have one vertex and one fragment entry point; a lost one would otherwise show
    // only as an obscure link error.
    ASSERT_EQ(stages.size(), 2u) << m.file;
    glh::Program p = glh::link(stages);
    ASSERT_TRUE(p.ok) << m.file << ":\n" << p.log;
    glh::destroy(p);
  }
  // glslangValidator takes many files per run, each checked on its own.
  for (size_t at = 0; at < files.size(); at += 200) {
    std::string cmd = fmt::format("'{}'", GLSLANG);
    for (size_t i = at; i < files.size() && i < at + 200; ++i) cmd += " '" + files[i] + "'";
    const fs::path log = dir / "glslang.log";
    cmd += " > '" + log.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(log).substr(0, 4000);
  }
}

// The end of Range is exclusive, so the parts are 0 to 3, as the stepping by kShards needs.
INSTANTIATE_TEST_SUITE_P(Parts, CorpusPart, ::testing::Range(0u, kShards));

}  // namespace
