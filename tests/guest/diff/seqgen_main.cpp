// seqgen SEED COUNT int|fp|ps OUT.S: writes the differential sequences' assembly.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "seqgen.h"

int main(int argc, char** argv) {
  // Any argument count other than five leaves kind empty, so the one check below rejects it like
  // an unknown kind, before argv[1] or argv[4] is used.
  std::string kind = argc == 5 ? argv[3] : "";
  if (kind != "int" && kind != "fp" && kind != "ps") {
    fprintf(stderr, "usage: seqgen SEED COUNT int|fp|ps OUT.S\n");
    return 2;
  }
  // Base 0 takes decimal, hex or octal: "16", "0x10" and "020" give the same seed.
  std::string text = seqgen::assembly(strtoull(argv[1], nullptr, 0), unsigned(strtoul(argv[2], nullptr, 0)),
                                      kind == "int"  ? seqgen::Kind::Int
                                      : kind == "fp" ? seqgen::Kind::Fp
                                                     : seqgen::Kind::Ps);
  FILE* f = fopen(argv[4], "w");
  // fclose is checked too, as buffered output may fail only there.
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    fprintf(stderr, "seqgen: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
