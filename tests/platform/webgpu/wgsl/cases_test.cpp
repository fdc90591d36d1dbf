// The construct table: each case under cases/ is WGSL that Tint must accept,
// that we translate, that glslangValidator and llvmpipe's compiler and linker
// accept, and that draws (or computes) the same on our output as on Dawn's
// own OpenGL back end, within the case's declared tolerance.
//
// Case header lines ("// key: value", see dawn_ref.mjs): kind render|compute,
// tolerance (per 8-bit channel), vertices, instances, first_instance,
// blend none|dual, depth none|less, words, dispatch, expect (compute words
// whose value WGSL defines and Dawn's GL back end does not follow), run no
// (through Tint, the translator, glslang and GL's compiler and linker only,
// for shapes whose inputs the harness does not provide), samples (a
// multisampled target), expect_pixel (every pixel, where Dawn's
// compatibility mode cannot draw the case).
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "gl_harness.h"
#include "webgpu/wgsl/wgsl.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> header(const std::string& src) {
  std::map<std::string, std::string> h = {{"kind", "render"}, {"tolerance", "0"},      {"vertices", "3"},
                                          {"instances", "1"}, {"first_instance", "0"}, {"blend", "none"},
                                          {"depth", "none"},  {"words", "64"},         {"dispatch", "1"}};
  std::istringstream in(src);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("// ", 0) != 0) continue;
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(3, colon - 3);
    if (key.find(' ') != std::string::npos) continue;
    h[key] = line.substr(colon + 2);
  }
  return h;
}

struct RefResult {
  bool ok = false;
  std::string error;
  std::vector<uint64_t> data;
};

RefResult parseJson(const std::string& j) {
  RefResult r;
  r.ok = j.find("\"ok\":true") != std::string::npos;
  size_t e = j.find("\"error\":\"");
  if (e != std::string::npos) r.error = j.substr(e + 9, j.find('"', e + 9) - e - 9);
  size_t d = j.find("\"data\":[");
  if (d != std::string::npos) {
    std::istringstream in(j.substr(d + 8));
    uint64_t v;
    char sep;
    while (in >> v) {
      r.data.push_back(v);
      if (!(in >> sep) || sep != ',') break;
    }
  }
  return r;
}

RefResult dawn(const std::string& mode, const fs::path& c) {
  fs::path out = fs::path(WORK_DIR) / mode;
  fs::create_directories(out);
  fs::path json = out / (c.stem().string() + ".json");
  fs::remove(json);
  std::string cmd = "EGL_PLATFORM=surfaceless '" NODE "' '" SCRIPT "' '" NPM_WEBGPU "' " + mode + " '" + out.string() +
                    "' '" + c.string() + "' > '" + out.string() + "/" + c.stem().string() + ".log' 2>&1";
  int rc = std::system(cmd.c_str());
  RefResult r;
  if (rc != 0 || !fs::exists(json)) {
    r.error = "node failed: " + readFile(out / (c.stem().string() + ".log"));
    return r;
  }
  return parseJson(readFile(json));
}

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(CASES_DIR))
    if (e.path().extension() == ".wgsl") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Cases : public ::testing::TestWithParam<std::string> {};

TEST_P(Cases, TintTranslatorGlslangAndBothRenderersAgree) {
  fs::path c = fs::path(CASES_DIR) / (GetParam() + ".wgsl");
  std::string src = readFile(c);
  auto h = header(src);
  ASSERT_NE(std::string(NPM_WEBGPU), "") << "npm webgpu is not installed";

  RefResult tint = dawn("validate", c);
  ASSERT_TRUE(tint.ok) << "Tint refuses the case: " << tint.error;

  wgsl::Result r = wgsl::translate(src);
  ASSERT_TRUE(r.ok) << r.error.line << ":" << r.error.column << ": " << r.error.message;

  fs::path dir = fs::path(WORK_DIR) / "glsl";
  fs::create_directories(dir);
  std::vector<std::pair<unsigned, std::string>> stages;
  for (auto& ep : r.entryPoints) {
    const char* ext = ep.stage == wgsl::Stage::Vertex ? "vert" : ep.stage == wgsl::Stage::Fragment ? "frag" : "comp";
    fs::path f = dir / (GetParam() + "." + ep.name + "." + ext);
    std::ofstream(f) << ep.glsl;
    std::string cmd = "'" GLSLANG "' '" + f.string() + "' > '" + f.string() + ".log' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "glslangValidator refuses " << f << ":\n"
                                           << readFile(f.string() + ".log") << "\n"
                                           << ep.glsl;
    unsigned type = ep.stage == wgsl::Stage::Vertex     ? GL_VERTEX_SHADER
                    : ep.stage == wgsl::Stage::Fragment ? GL_FRAGMENT_SHADER
                                                        : GL_COMPUTE_SHADER;
    stages.emplace_back(type, ep.glsl);
  }

  std::string err;
  ASSERT_TRUE(glh::init(err)) << err;
  // Link the stages that make one pipeline: every vertex entry with the
  // first fragment entry (or the compute entry) is enough for GL's checks,
  // and each further fragment entry is linked with the first vertex entry.
  std::vector<std::pair<unsigned, std::string>> pipeline;
  std::vector<std::pair<unsigned, std::string>> extraFragments;
  for (auto& st : stages) {
    bool frag = st.first == GL_FRAGMENT_SHADER;
    bool haveFrag = false;
    for (auto& q : pipeline) haveFrag |= q.first == GL_FRAGMENT_SHADER;
    if (frag && haveFrag)
      extraFragments.push_back(st);
    else
      pipeline.push_back(st);
  }
  for (auto& f : extraFragments) {
    std::vector<std::pair<unsigned, std::string>> other;
    for (auto& q : pipeline)
      if (q.first == GL_VERTEX_SHADER) other.push_back(q);
    other.push_back(f);
    glh::Program q = glh::link(other);
    EXPECT_TRUE(q.ok) << q.log;
    glh::destroy(q);
  }
  glh::Program p = glh::link(pipeline);
  ASSERT_TRUE(p.ok) << p.log;
  if (h["run"] == "no") {
    glh::destroy(p);
    return;
  }

  // "expect_pixel: R G B A": every pixel, for what Dawn's compatibility
  // mode cannot draw.
  RefResult ref;
  if (h.count("expect_pixel")) {
    std::istringstream ex(h["expect_pixel"]);
    std::vector<uint64_t> rgba(4);
    for (auto& v : rgba) ex >> v;
    for (int i = 0; i < 8 * 8; ++i) ref.data.insert(ref.data.end(), rgba.begin(), rgba.end());
    ref.ok = true;
  } else {
    ref = dawn("run", c);
  }
  ASSERT_TRUE(ref.ok) << "Dawn: " << ref.error;

  int tolerance = std::stoi(h["tolerance"]);
  if (h["kind"] == "compute") {
    size_t words = std::stoul(h["words"]);
    auto out = glh::dispatch(p, r, std::stoi(h["dispatch"]), words, err);
    ASSERT_TRUE(err.empty()) << err;
    ASSERT_EQ(ref.data.size(), words);
    // "expect: WORD=VALUE ..." replaces Dawn where it departs from WGSL.
    std::istringstream ex(h["expect"]);
    std::string item;
    while (ex >> item) {
      size_t eq = item.find('=');
      size_t w = std::stoul(item.substr(0, eq));
      ASSERT_LT(w, words);
      ref.data[w] = std::stoul(item.substr(eq + 1), nullptr, 0);
    }
    for (size_t i = 0; i < words; ++i)
      EXPECT_EQ(out[i], ref.data[i]) << "word " << i << " (ours 0x" << std::hex << out[i] << ", Dawn 0x" << ref.data[i]
                                     << std::dec << ")";
  } else {
    glh::Draw d;
    d.vertices = std::stoi(h["vertices"]);
    d.instances = std::stoi(h["instances"]);
    d.firstInstance = std::stoi(h["first_instance"]);
    d.dualSource = h["blend"] == "dual";
    d.depthLess = h["depth"] == "less";
    if (h.count("samples")) d.samples = std::stoi(h["samples"]);
    auto px = glh::render(p, r, d, err);
    ASSERT_TRUE(err.empty()) << err;
    ASSERT_EQ(ref.data.size(), px.size());
    int bad = 0;
    for (size_t i = 0; i < px.size() && bad < 8; ++i) {
      int diff = std::abs(static_cast<int>(px[i]) - static_cast<int>(ref.data[i]));
      if (diff > tolerance) {
        ++bad;
        ADD_FAILURE() << "pixel " << i / 4 % d.size << "," << i / 4 / d.size << " channel " << i % 4 << ": ours "
                      << int(px[i]) << ", Dawn " << ref.data[i];
      }
    }
  }
  glh::destroy(p);
}

INSTANTIATE_TEST_SUITE_P(Wgsl, Cases, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
