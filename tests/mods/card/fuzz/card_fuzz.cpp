// libFuzzer target: any bytes as a card image and as a GCI file. Nothing
// may crash or read out of bounds; what a card lists is a valid GCI that
// goes back on the card and lists the same; a valid GCI that fits goes on a
// new card and comes back the same; a failed put leaves the image as it was.
// Built with clang apart from the main build (run.sh). With one argument,
// writes the seed corpus into that folder instead.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mods/card/card.h"

namespace {

using namespace rt;
using Bytes = card::Bytes;

[[noreturn]] void fail() { __builtin_trap(); }

// The GCI as the card holds it: header, first block as the card gave it,
// then exactly its blocks.
Bytes trimmed(const Bytes& gci) {
  const u32 n = u32(gci[0x38]) << 8 | gci[0x39];
  return Bytes(gci.begin(), gci.begin() + card::kEntryBytes + size_t(n) * card::kBlockBytes);
}

bool sameButFirstBlock(Bytes a, Bytes b) {
  if (a.size() != b.size() || a.size() < card::kEntryBytes) return false;
  a[0x36] = b[0x36];
  a[0x37] = b[0x37];
  return a == b;
}

bool listedBack(const Bytes& image, const Bytes& gci) {
  std::vector<Bytes> files;
  std::string why;
  if (!card::listFiles(image, files, why)) fail();
  for (const Bytes& f : files)
    if (sameButFirstBlock(f, gci)) return true;
  return false;
}

void asCard(const Bytes& image) {
  card::isFormatted(image);
  std::vector<Bytes> files;
  std::string why;
  if (!card::listFiles(image, files, why)) return;
  for (const Bytes& f : files) {
    if (!card::validGci(f, why)) fail();
    card::info(f.data());
  }
  // Each listed file put back replaces itself (once at most: the first).
  if (files.empty()) return;
  Bytes copy = image;
  if (card::putFile(copy, files[0], why) && !listedBack(copy, files[0])) fail();
}

void asGci(const Bytes& gci) {
  std::string why;
  Bytes fresh(card::kNewCardBytes, 0);
  card::format(fresh, 1);
  const Bytes before = fresh;
  const bool valid = card::validGci(gci, why);
  const bool put = card::putFile(fresh, gci, why);
  if (put != (valid && card::info(gci.data()).blocks <= 59)) fail();
  if (!put) {
    if (fresh != before) fail();
    return;
  }
  if (!listedBack(fresh, trimmed(gci))) fail();
}

Bytes seedGci(const char* id, const char* name, u32 blocks) {
  Bytes g(card::kEntryBytes + size_t(blocks) * card::kBlockBytes, 0x5A);
  for (int i = 0; i < 6; ++i) g[i] = u8(id[i]);
  std::fill(g.begin() + 8, g.begin() + 40, 0);
  for (int i = 0; name[i]; ++i) g[8 + i] = u8(name[i]);
  g[0x38] = 0;
  g[0x39] = u8(blocks);
  return g;
}

void write(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(b.data(), 1, b.size(), f) != b.size()) fail();
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes(data, data + size);
  asCard(bytes);
  asGci(bytes);
  return 0;
}

// Seeds: small formatted cards with files on them, and GCI files.
int writeSeeds(const std::string& dir) {
  std::string why;
  Bytes small(9 * card::kBlockBytes, 0);
  card::format(small, 30509265600000000ull);
  card::putFile(small, seedGci("GKVE7Q", "caldrith", 2), why);
  card::putFile(small, seedGci("GXXE01", "other", 1), why);
  write(dir + "/card-9-blocks.raw", small);
  card::putFile(small, seedGci("GKVE7Q", "caldrith", 1), why);  // replaced, counters on
  write(dir + "/card-replaced.raw", small);
  Bytes empty(6 * card::kBlockBytes, 0);
  card::format(empty, 0);
  write(dir + "/card-empty.raw", empty);
  write(dir + "/one-block.gci", seedGci("GKVE7Q", "one", 1));
  write(dir + "/two-blocks.gci", seedGci("GKVE7Q", "two", 2));
  return 0;
}
