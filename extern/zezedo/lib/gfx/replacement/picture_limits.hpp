#pragma once
// What one replacement picture may be, and a reader's answer with its
// reason: a pack file is refused by name before it can make the device fail
// or the loader ask for more memory than any texture may have.

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>

#include "zezedo/lib/gfx/decode/device_caps.hpp"
#include "zezedo/lib/gfx/decode/texture_convert.hpp"
#include "zezedo/lib/gfx/replacement/decode_gate.hpp"
#include "zezedo/lib/gfx/replacement/texture_replacement_limits.hpp"

namespace zezedo::gfx {

struct PictureLimits {
  uint32_t maxDimension = UINT32_MAX;  // either side of level 0
  uint64_t maxBytes = UINT64_MAX;      // every level, decoded
  DecodeGate* gate = nullptr;          // entered before the picture's memory is taken
};

// The device's 2-D limit and the replacement cache's budget.
inline PictureLimits replacement_picture_limits() {
  return {webgpu::g_maxTextureDimension2D, texture_replacement::kReplacementCacheBudget};
}

// Empty when a picture of this size fits.
inline std::string picture_size_problem(uint32_t width, uint32_t height, uint64_t bytes, const PictureLimits& limits) {
  if (width > limits.maxDimension || height > limits.maxDimension)
    return fmt::format("{}x{} is beyond the device's limit of {} texels a side", width, height, limits.maxDimension);
  if (bytes > limits.maxBytes)
    return fmt::format("{}x{} needs {} bytes, more than the {} a replacement may take", width, height, bytes,
                       limits.maxBytes);
  return {};
}

// Stopped: the gate closed while the reader waited for room.
enum class PictureProblem : uint32_t { None, Header, Size, Data, Stopped };

struct PictureRead {
  std::optional<ConvertedTexture> texture;
  PictureProblem problem = PictureProblem::None;
  std::string reason;  // why there is no texture
  uint32_t width = 0, height = 0;  // of a refused picture, when its header was read
  DecodeGate::Pass memory;         // the texture's place in the gate

  static PictureRead refused(PictureProblem problem, std::string reason) {
    return {std::nullopt, problem, std::move(reason), 0, 0, {}};
  }
};

}  // namespace zezedo::gfx
