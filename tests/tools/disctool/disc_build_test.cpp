// The build configured with -DQUORVANE_DISC: a disc made from the integer
// test program, with a test configuration in place of config/GKVE7Q, is read,
// checked and extracted at configure time and translated as the default build
// translates the program; images it cannot use stop the configure step. The
// demo disc, the same way, gives the translation the default build boots.
#include <gtest/gtest.h>

#include <filesystem>

#include "container.h"
#include "discs.h"

namespace fs = std::filesystem;
using qvtest::run;
using qvtest::slurp;
using qvtest::spill;

namespace {

// A configuration directory like config/GKVE7Q, for the test program's disc.
std::string configDir(const std::string& id, int revision, const std::string& modules) {
  std::string dir = qvtest::tempDir();
  spill(dir + "/game.txt", "id = " + id + "\nrevision = " + std::to_string(revision) + "\n");
  spill(dir + "/symbols.txt", slurp(GUEST_SYMBOLS));
  spill(dir + "/recomp.json",
        "{\n"
        "  \"dol\": \"main.dol\",\n"
        "  \"symbols\": \"symbols.txt\",\n"
        "  \"hooks\": [\"c_hooked\"],\n"
        "  \"idleLoops\": [{\"function\": \"c_idle\", \"head\": \"c_idle_head\"}],\n"
        "  \"entries\": []" +
            (modules.empty() ? "" : ",\n  \"modules\": [" + modules + "]") + "\n}\n");
  return dir;
}

std::string moduleRow(const std::string& path, const std::string& file = "kvro.rel") {
  return "{\"path\": \"" + path + "\", \"file\": \"" + file + "\", \"load\": \"0x7F008000\", \"bss\": \"0x80400000\"}";
}

qvtest::Ran configure(const std::string& build, const std::string& image, const std::string& config) {
  return run({CMAKE, "-S", SOURCE_DIR, "-B", build, "-G", "Ninja", "-DCMAKE_CXX_COMPILER=" CXX_COMPILER,
              "-DCMAKE_C_COMPILER=" C_COMPILER, "-DQV_TESTS=OFF", "-DQUORVANE_DISC=" + image,
              "-DQUORVANE_CONFIG_DIR=" + config},
             true);
}

}  // namespace

TEST(DiscBuildConfigure, ImagesItCannotUseStopTheConfigureStep) {
  qvtest::TestDiscs discs = qvtest::makeTestDiscs();
  qvtest::TestDiscs foreign = qvtest::makeTestDiscs("GQVX01");
  std::string cut = discs.dir + "/cut.rvz";
  std::string rvz = slurp(discs.rvz);
  spill(cut, rvz.substr(0, rvz.size() / 2));
  std::string cutRecord = discs.dir + "/cut-record.rvz";
  spill(cutRecord, rvz.substr(0, 100));
  std::string plain = configDir("GQVT01", 0, "");
  struct Case {
    const char* name;
    std::string image, config;
    std::vector<std::string> says;
  };
  std::vector<Case> cases = {
      {"another ID",
       foreign.rvz,
       plain,
       {"QUORVANE_DISC: not the disc this build is configured for.", "    image: " + foreign.rvz + "\n",
        "it holds \"Quorvane disctool test\", ID GQVX01, revision 0;",
        "the build needs ID GQVT01, revision 0 (" + plain + "/game.txt)"}},
      {"another revision",
       discs.iso,
       configDir("GQVT01", 1, ""),
       {"ID GQVT01, revision 0;", "the build needs ID GQVT01, revision 1"}},
      {"a truncated RVZ",
       cut,
       plain,
       {"QUORVANE_DISC: cannot use this image.", "    image: " + cut + "\n",
        "the container is cut short: its data runs to byte " + std::to_string(rvz.size()),
        "(its header reads ID GQVT01, revision 0)"}},
      {"an RVZ cut inside its disc record",
       cutRecord,
       plain,
       {"    image: " + cutRecord + "\n", "bad disc struct (its header reads ID GQVT01, revision 0)"}},
      {"a directory", discs.dir, plain, {"cannot open " + discs.dir + ": it is a directory"}},
      {"a module the disc lacks",
       discs.rvz,
       configDir("GQVT01", 0, moduleRow("shared/absent.rel")),
       {"QUORVANE_DISC: cannot use this image.", "    image: " + discs.rvz + "\n",
        "shared/absent.rel is not on the disc"}},
      {"a module placed outside the build tree",
       discs.rvz,
       configDir("GQVT01", 0, moduleRow("shared/kvro.rel", "../../kvro.rel")),
       {"QUORVANE_DISC: a module would be extracted outside the build tree.",
        "/recomp.json: \"../../kvro.rel\" must be a relative path inside the configuration directory"}},
  };
  // One build tree for all: the reader is built once, and each refusal must
  // hold however the tree was configured before.
  std::string build = qvtest::tempDir();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qvtest::Ran r = configure(build, k.image, k.config);
    EXPECT_NE(r.status, 0) << r.out;
    for (const std::string& s : k.says) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\nin:\n" << r.out;
    EXPECT_FALSE(fs::exists(build + "/build.ninja") && r.out.find("Generating done") != std::string::npos);
  }
}

TEST(DiscBuildConfigure, TranslatesTheDiscAsTheDefaultBuildDoes) {
  qvtest::TestDiscs discs = qvtest::makeTestDiscs();
  std::string build = qvtest::tempDir();
  std::string withModule = configDir("GQVT01", 0, moduleRow("shared/kvro.rel"));

  // The executable and the module the configuration names, from the RVZ.
  qvtest::Ran r = configure(build, discs.rvz, withModule);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(
      r.out.find("Translating from " + discs.rvz + ": \"Quorvane disctool test\" (GQVT01, revision 0, disc 1, RVZ)"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("module shared/kvro.rel -> " + build + "/disc/kvro.rel"), std::string::npos) << r.out;
  EXPECT_TRUE(slurp(build + "/disc/main.dol") == slurp(GUEST_DOL));
  EXPECT_TRUE(slurp(build + "/disc/kvro.rel") == discs.disc.files[0].data);
  EXPECT_EQ(slurp(build + "/disc/recomp.json"), slurp(withModule + "/recomp.json"));
  EXPECT_NE(slurp(build + "/CMakeCache.txt").find("QV_GAME_ID:STRING=GQVT01"), std::string::npos);

  // Translated from the disc with the configuration, as the build's own
  // command runs it (without the module row: this disc's module is not a
  // REL).
  std::string plain = configDir("GQVT01", 0, "");
  r = configure(build, discs.rvz, plain);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string ninja = slurp(build + "/build.ninja");
  std::string args = " --config " + build + "/disc/recomp.json --out " + build + "/gen --depfile " + build +
                     "/gen/recomp.d --dol " + build + "/disc/main.dol --symbols " + plain + "/symbols.txt";
  ASSERT_NE(ninja.find("/recomp" + args + " "), std::string::npos) << "no such translation step in build.ninja";
  std::string gen = qvtest::tempDir();
  qvtest::Ran t = run({RECOMP, "--config", build + "/disc/recomp.json", "--out", gen, "--dol", build + "/disc/main.dol",
                       "--symbols", plain + "/symbols.txt"},
                      true);
  ASSERT_EQ(t.status, 0) << t.out;
  int files = 0;
  for (const auto& e : fs::directory_iterator(GEN_DIR)) {
    std::string name = e.path().filename().string();
    if (name == "recomp.d") continue;  // names the build's own paths
    EXPECT_TRUE(slurp(gen + "/" + name) == slurp(e.path().string())) << name << " differs from the default build's";
    ++files;
  }
  EXPECT_EQ(files, 98);  // 96 units, the tables and the report
}

// The demo disc as a player's disc: its RVZ, with the demo's configuration in
// place of config/GKVE7Q, gives the translation the default build boots.
TEST(DiscBuildConfigure, TheDemoDiscTranslatesAsTheDefaultBuild) {
#ifndef DEMO_IS_DEFAULT
  GTEST_SKIP() << "this build does not translate the demo by default";
#endif
  std::string work = qvtest::tempDir();
  std::string rvz = work + "/demo.rvz";
  qvtest::Ran c = run({"env", "HOME=" + work, "QT_QPA_PLATFORM=offscreen", DOLPHIN_TOOL, "convert", "-u",
                       work + "/user", "-i", DEMO_ISO, "-o", rvz, "-f", "rvz", "-b", "131072", "-c", "zstd", "-l", "5"},
                      true);
  ASSERT_EQ(c.status, 0) << c.out;

  // The demo's configuration, with its files named as a disc's would be.
  std::string config = qvtest::tempDir();
  spill(config + "/game.txt", std::string("id = ") + GAME_ID + "\nrevision = " + std::to_string(GAME_REVISION) + "\n");
  spill(config + "/symbols.txt", slurp(DEMO_SYMBOLS));
  std::string json = slurp(DEMO_CONFIG);
  size_t file = json.find("\"file\": \"");
  ASSERT_NE(file, std::string::npos) << json;
  size_t value = file + 9;
  json.replace(value, json.find('"', value) - value, "demo.rel");
  json.insert(json.find('{') + 1, "\n  \"dol\": \"main.dol\",\n  \"symbols\": \"symbols.txt\",");
  spill(config + "/recomp.json", json);

  std::string build = qvtest::tempDir();
  qvtest::Ran r = configure(build, rvz, config);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(slurp(build + "/disc/main.dol") == slurp(DEMO_DOL));
  EXPECT_TRUE(slurp(build + "/disc/demo.rel") == slurp(DEMO_REL));
  std::string args = " --config " + build + "/disc/recomp.json --out " + build + "/gen --depfile " + build +
                     "/gen/recomp.d --dol " + build + "/disc/main.dol --symbols " + config + "/symbols.txt";
  ASSERT_NE(slurp(build + "/build.ninja").find("/recomp" + args + " "), std::string::npos)
      << "no such translation step in build.ninja";
  // quorvane_interp: the hook stubs of the same executable.
  std::string interp = " --config " + build + "/disc/recomp.json --out " + build + "/gen_interp --depfile " + build +
                       "/gen_interp/recomp.d --hooks-only --dol " + build + "/disc/main.dol --symbols " + config +
                       "/symbols.txt";
  EXPECT_NE(slurp(build + "/build.ninja").find("/recomp" + interp + " "), std::string::npos)
      << "the interpreted program is not built from the disc's executable";

  std::string gen = qvtest::tempDir();
  qvtest::Ran t = run({RECOMP, "--config", build + "/disc/recomp.json", "--out", gen, "--dol", build + "/disc/main.dol",
                       "--symbols", config + "/symbols.txt"},
                      true);
  ASSERT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("and 1 module(s)"), std::string::npos) << t.out;
  int files = 0;
  for (const auto& e : fs::directory_iterator(DEMO_GEN_DIR)) {
    std::string name = e.path().filename().string();
    if (name == "recomp.d") continue;
    EXPECT_TRUE(slurp(gen + "/" + name) == slurp(e.path().string())) << name << " differs from the default build's";
    ++files;
  }
  EXPECT_EQ(files, 98);  // 96 units, the tables and the report
}
