// The host program's face of the replacement registry (zezedo/texture_packs.h).
#include "zezedo/texture_packs.h"

#include "zezedo/fifo.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"
#include "zezedo/lib/host/io.hpp"

namespace zezedo::texture {

ReplacementGroupRef load_replacement_group(const std::string& folder, int32_t priority) {
  ReplacementOptions options;
  options.priority = priority;
  return std::make_shared<const ReplacementGroup>(load_replacement_directory(io::fs_path_from_string(folder), options));
}

uint64_t replacement_count(const ReplacementGroup& group) { return group.registrations.size(); }

}  // namespace zezedo::texture

namespace zezedo::gx {

ReplacementFrameStats replacement_frame_stats() {
  // The worker counts while it decodes; once drained the record is still.
  fifo::drain();
  const TextureStats& s = *texture_stats();
  return {s.replacementHits, s.streaming.pendingLoads, s.streaming.publishedTextures, s.streaming.publishedBytes};
}

}  // namespace zezedo::gx
