// Writes the fuzz target's seed corpus: small discs from our builder, plain
// and in the containers our reader takes.
#include <cstdio>
#include <string>

#include "container.h"
#include "discbuild.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: disc_fuzz_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  discbuild::Disc d;
  d.header.title = "seed";
  d.dol = std::string(0x100, '\0') + "code";
  d.dol[2] = 1;     // text 0 at 0x100
  d.dol[0x93] = 4;  // of 4 bytes
  d.files = {{"a.txt", "hello"}, {"dir/b.bin", std::string(3000, 'b')}};
  d.size = 0x30000;
  d.align = 0x20;
  discbuild::Result r = discbuild::build(d, dir + "/disc.iso");
  if (!r.ok) {
    fprintf(stderr, "disc_fuzz_seeds: %s\n", r.error.c_str());
    return 1;
  }
  auto iso = qvtest::readWhole(dir + "/disc.iso");
  qvtest::writeFile(dir + "/zstd.rvz", qvtest::writeContainer(qvtest::containerOf(iso, true, 5, 0x8000)));
  qvtest::writeFile(dir + "/none.rvz", qvtest::writeContainer(qvtest::containerOf(iso, true, 0, 0x10000)));
  qvtest::writeFile(dir + "/none.wia", qvtest::writeContainer(qvtest::containerOf(iso, false, 0, 0x10000)));
  // A packed group: data, junk, and a cut-off seed.
  qvtest::Container c = qvtest::containerOf(iso, true, 5, 0x8000);
  std::vector<uint8_t> packed, seed(68, 0x5A);
  qvtest::packData(packed, std::vector<uint8_t>(iso.begin() + 0x8000, iso.begin() + 0x8100));
  qvtest::packJunk(packed, seed.data(), 0x7000);
  qvtest::packJunk(packed, seed.data(), 0x100, 20);
  c.groups[1].stored = qvtest::zstd(packed);
  c.groups[1].compressedFlag = true;
  c.groups[1].packedSize = uint32_t(packed.size());
  qvtest::writeFile(dir + "/packed.rvz", qvtest::writeContainer(c));
  return 0;
}
