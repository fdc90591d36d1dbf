// discbuild: makes a GameCube disc image from an executable, an apploader and
// a directory of files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "discbuild.h"

namespace {

const char kUsage[] =
    "usage: discbuild -o OUT.iso --dol MAIN.dol [--apploader FILE] [--root DIR]\n"
    "                 [--id GQVE01] [--disc N] [--revision N] [--title TEXT]\n"
    "                 [--size BYTES] [--align BYTES] [--zeros]\n";

// Only a failed open returns false. An empty file succeeds with an empty string, which for --dol
// ends in the usage text and for --apploader selects the stub.
bool slurp(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Base 0 lets the prefix pick the radix: "32768" and "0x8000" are equal, while "010" is octal 8.
// On failure out keeps its old value.
bool number(const char* text, uint64_t max, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 0);
  // errno catches overflow, end == text a string without digits, and *end trailing characters, as
  // in "32k".
  if (errno != 0 || end == text || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

int usage() {
  fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  discbuild::Disc disc;
  std::string out, root;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--zeros") {
      disc.junk = false;
      continue;
    }
    if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    // Every option from here on takes a value, so it is fetched once; an option with nothing after
    // it gets the usage text.
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    uint64_t n = 0;
    if (a == "-o") {
      out = v;
    } else if (a == "--dol" || a == "--apploader") {
      if (!slurp(v, a == "--dol" ? disc.dol : disc.apploader)) {
        fprintf(stderr, "discbuild: cannot read %s\n", v);
        return 1;
      }
    } else if (a == "--root") {
      root = v;
    } else if (a == "--id") {
      disc.header.id = v;
    } else if (a == "--title") {
      disc.header.title = v;
    } else if (a == "--disc" && number(v, 255, n)) {
      disc.header.discNumber = uint8_t(n);
    } else if (a == "--revision" && number(v, 255, n)) {
      disc.header.revision = uint8_t(n);
    } else if (a == "--size" && number(v, UINT32_MAX, n)) {
      disc.size = n;
    } else if (a == "--align" && number(v, 1u << 30, n)) {
      disc.align = uint32_t(n);
    } else {
      return usage();
    }
  }
  // Checked after the loop because options may come in any order.
  if (out.empty() || disc.dol.empty()) return usage();
  std::string error;
  if (!root.empty() && !discbuild::loadTree(root, disc.files, error)) {
    fprintf(stderr, "discbuild: %s\n", error.c_str());
    return 1;
  }
  discbuild::Result r = discbuild::build(disc, out);
  if (!r.ok) {
    fprintf(stderr, "discbuild: %s\n", r.error.c_str());
    return 1;
  }
  printf("%s: %zu files, executable at 0x%llx, file table at 0x%llx (%u bytes)\n", out.c_str(), r.files.size(),
         (unsigned long long)r.dolOffset, (unsigned long long)r.fstOffset, r.fstSize);
  return 0;
}
