// Test tool: translates a WGSL file and writes each entry point's GLSL to
// OUTDIR/<entry>.<vert|frag|comp>, or prints the error as
// "error LINE:COLUMN: MESSAGE" with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "webgpu/wgsl/wgsl.h"

// Status 2 means bad arguments and status 1 a failed translation, so a caller can tell them apart.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wgsl2glsl IN.wgsl OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  wgsl::Result r = wgsl::translate(ss.str());
  // Errors go to stdout, like the listing, and the return comes before the first output file is
  // opened.
  if (!r.ok) {
    std::printf("error %u:%u: %s\n", r.error.line, r.error.column, r.error.message.c_str());
    return 1;
  }
  for (auto& ep : r.entryPoints) {
    // A stage that is neither Vertex nor Fragment falls through to "comp".
    const char* ext = ep.stage == wgsl::Stage::Vertex ? "vert" : ep.stage == wgsl::Stage::Fragment ? "frag" : "comp";
    std::string path = std::string(argv[2]) + "/" + ep.name + "." + ext;
    // The temporary stream closes at the end of this statement, so the file is flushed before its
    // "entry" line is printed.
    std::ofstream(path) << ep.glsl;
    std::printf("entry %s %s\n", ep.name.c_str(), path.c_str());
  }
  for (auto& res : r.resources)
    std::printf("resource %u %u %s gl %u\n", res.group, res.binding, res.name.c_str(), res.glBinding);
  for (auto& c : r.combinedSamplers) std::printf("sampler %s unit %u\n", c.glslName.c_str(), c.glUnit);
  // A size of zero prints no line.
  if (r.immediate.size) std::printf("immediate %u binding %u\n", r.immediate.size, r.immediate.glBinding);
  return 0;
}
