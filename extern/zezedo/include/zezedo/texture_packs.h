#pragma once
// Texture packs as the host program drives them: a pack folder loaded as one
// group of replacements, the priority floor that hides groups without
// unloading them, prefetch within a byte budget, and the counts of a frame.
#include <cstdint>
#include <memory>
#include <string>

namespace zezedo::texture {

// The registrations of one loaded folder (defined inside the layer).
struct ReplacementGroup;
using ReplacementGroupRef = std::shared_ptr<const ReplacementGroup>;

// Registers every pack file under `folder` (UTF-8) at `priority`. Never
// null: a folder that cannot be read gives an empty group, with a line.
ReplacementGroupRef load_replacement_group(const std::string& folder, int32_t priority);
// The number of replacement textures in the group.
uint64_t replacement_count(const ReplacementGroup& group);
void unregister_replacements(const ReplacementGroup& group);
// Only replacements at or above the floor are used.
void set_replacement_priority_floor(int32_t floor);
void prefetch_replacements(uint64_t budgetBytes);
void clear_prefetched_replacements();

}  // namespace zezedo::texture

namespace zezedo::gx {

struct ReplacementFrameStats {
  uint64_t resolved = 0;  // textures of the frame being drawn that took a replacement
  // As of the last frame end:
  uint64_t pendingLoads = 0;
  uint64_t published = 0;
  uint64_t publishedBytes = 0;
};
// Processes the GX commands sent so far first, so the frame's count is whole.
// On the thread that sends GX commands.
ReplacementFrameStats replacement_frame_stats();

}  // namespace zezedo::gx
