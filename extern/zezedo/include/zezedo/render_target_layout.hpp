#pragma once
// The attachments a pipeline must be compatible with: what the scene pass,
// a recorded pass or a custom draw renders into. Widths and heights do not
// take part in the hash, so passes differing only in size share pipelines.
#include <array>
#include <cstdint>

namespace zezedo::gfx {

enum class AttachmentKind : uint8_t { Color = 0, Normal = 1, None = 2 };

struct RenderTargetLayout {
  struct Entry {
    AttachmentKind kind = AttachmentKind::None;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
  };
  uint64_t hash = 0;
  uint32_t colorCount = 0;
  std::array<Entry, 8> colors{};
  uint32_t depthFormat = 0;
  uint32_t sampleCount = 0;

  uint32_t width() const { return colors[0].width; }
  uint32_t height() const { return colors[0].height; }
};

}  // namespace zezedo::gfx
