/*
 * Builds the disc images the tests read and runs the programs under test through the shell.
 * makeTestDiscs() has the builder write the ISO first, then converts that ISO to RVZ and WIA with
 * run(), so all three hold the same disc. A setup step that fails throws, so no test goes on with
 * half a set of images.
 */
#include "discs.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "container.h"

namespace qvtest {

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  // A quote inside the word closes the quoting, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // The fixed seed gives the same bytes on every run.
  std::mt19937 rng(seed);
  for (auto& c : s) c = char(rng());
  return s;
}

}  // namespace

// A file that cannot be opened reads as an empty string, so a caller that cares must check.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + path);
}

Ran run(const std::vector<std::string>& argv, bool mergeErr) {
  // One folder serves the whole process and each call overwrites its files, so the output is read
  // back before returning and calls must not overlap.
  static const std::string dir = tempDir();
  std::string cmd;
  for (const std::string& a : argv) cmd += quoted(a) + " ";
  cmd += ">" + quoted(dir + "/out") + (mergeErr ? " 2>&1" : " 2>" + quoted(dir + "/err"));
  int st = std::system(cmd.c_str());
  Ran r;
  r.exited = WIFEXITED(st);
  r.status = r.exited ? WEXITSTATUS(st) : -1;
  r.out = slurp(dir + "/out");
  r.err = mergeErr ? "" : slurp(dir + "/err");
  return r;
}

TestDiscs makeTestDiscs(const std::string& id) {
  TestDiscs t;
  t.dir = tempDir();
  t.iso = t.dir + "/test.iso";
  t.rvz = t.dir + "/test.rvz";
  t.disc.header = {id, 0, 0, "Quorvane disctool test"};
  t.disc.dol = slurp(GUEST_DOL);
  if (t.disc.dol.size() < 256) throw std::runtime_error("no test program at " GUEST_DOL);
  t.disc.size = 6u << 20;
  // Each file has its own seed, so mixed-up contents show. music.bin is longer than two
  // 131072-byte RVZ blocks, and empty.bin covers length zero. kvro.rel must stay first: the
  // disc-build test takes files[0] as the module.
  t.disc.files = {
      {"shared/kvro.rel", noise(100003, 1)}, {"audio/music.bin", noise(300000, 2)},
      {"audio/sfx/hit.dsp", noise(4567, 3)}, {"empty.bin", ""},
      {"opening.bnr", noise(6496, 4)},
  };
  t.built = discbuild::build(t.disc, t.iso);
  if (!t.built.ok) throw std::runtime_error(t.built.error);
  t.wia = t.dir + "/test.wia";
  auto convert = [&](const std::string& out, std::vector<std::string> how) {
    std::vector<std::string> argv = {"env",
                                     "HOME=" + t.dir,
                                     "QT_QPA_PLATFORM=offscreen",
                                     DOLPHIN_TOOL,
                                     "convert",
                                     "-u",
                                     t.dir + "/user",
                                     "-i",
                                     t.iso,
                                     "-o",
                                     out};
    argv.insert(argv.end(), how.begin(), how.end());
    Ran c = run(argv, true);
    if (c.status != 0) throw std::runtime_error("dolphin-tool convert failed: " + c.out);
  };
  convert(t.rvz, {"-f", "rvz", "-b", "131072", "-c", "zstd", "-l", "5"});
  convert(t.wia, {"-f", "wia", "-b", "2097152", "-c", "none"});
  return t;
}

}  // namespace qvtest
