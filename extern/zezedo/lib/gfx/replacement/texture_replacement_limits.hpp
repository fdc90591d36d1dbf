#pragma once
// Byte limits of texture replacement, shared by the readers and the cache.

#include <cstdint>

namespace zezedo::gfx::texture_replacement {

// Replacement textures held on the GPU, least recently used out first.
inline constexpr uint64_t kReplacementCacheBudget = uint64_t{4} << 30;
// Decoded pictures the loader holds at once, from reading to publishing;
// a separate mip file adds at most a third of its base.
inline constexpr uint64_t kLoaderMemoryBudget = uint64_t{1} << 30;
// Uploads per frame once the frame's first texture is in.
inline constexpr uint64_t kFrameUploadBudget = uint64_t{12} << 20;
// Thumbnails: the mip levels of at most this size either way.
inline constexpr uint32_t kThumbnailDimension = 64;

}  // namespace zezedo::gfx::texture_replacement
