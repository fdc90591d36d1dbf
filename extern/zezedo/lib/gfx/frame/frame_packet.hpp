#pragma once
// Everything one frame records: render passes with their commands, uploads,
// copies, tasks, readbacks, resamples, presents, the ordered operations the
// render worker encodes, and the five staging byte ranges. Record queues are
// double-ended so appending never moves a record that an operation points at.
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "webgpu/webgpu.h"
#include "zezedo/frame.hpp"
#include "zezedo/lib/core/byte_buffer.hpp"
#include "zezedo/lib/gfx/present/efb.hpp"
#include "zezedo/lib/gfx/present/present.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"
#include "zezedo/render_target_layout.hpp"

namespace zezedo::gfx {


// Where a texture copy starts or ends. Holds its texture, unlike the
// layer's plain copy record, so a queued upload keeps its target alive.
struct TextureLocation {
  wgpu::Texture texture;
  uint32_t mipLevel = 0;
  wgpu::Origin3D origin;
  wgpu::TextureAspect aspect = wgpu::TextureAspect::All;

  wgpu::TexelCopyTextureInfo info() const { return {const_cast<wgpu::Texture*>(&texture), mipLevel, origin, aspect}; }
};

// Rows lie bytesPerRow rounded up to this apart in the upload bytes.
constexpr uint32_t UploadRowPitchAlignment = 256;
constexpr uint32_t upload_row_pitch(uint32_t bytesPerRow) {
  return (bytesPerRow + UploadRowPitchAlignment - 1) & ~(UploadRowPitchAlignment - 1);
}

struct TextureUpload {
  // offset: within uploadData, or within buffer when that is set.
  // bytesPerRow: as given; the bytes use upload_row_pitch of it.
  wgpu::TexelCopyBufferLayout layout;
  TextureLocation destination;
  wgpu::Extent3D size;
  wgpu::Buffer buffer;
};

struct ColorPassDescriptor {
  const char* label = nullptr;
  wgpu::TextureView view;
  wgpu::TextureView resolveTarget;
  uint32_t format = 0;
  wgpu::TextureView depthView;
  uint32_t depthFormat = 0;
  wgpu::Extent3D size;
  uint32_t sampleCount = 1;
  wgpu::LoadOp loadOp = wgpu::LoadOp::Undefined;
  wgpu::StoreOp storeOp = wgpu::StoreOp::Store;
  wgpu::Color clearColor;
  bool hasDepth = false;
  wgpu::LoadOp depthLoadOp = wgpu::LoadOp::Undefined;
  wgpu::StoreOp depthStoreOp = wgpu::StoreOp::Undefined;
  float depthClearValue = 1.0f;
  bool hasStencil = false;
  wgpu::LoadOp stencilLoadOp = wgpu::LoadOp::Undefined;
  wgpu::StoreOp stencilStoreOp = wgpu::StoreOp::Undefined;
  uint32_t stencilClearValue = 0;
};

namespace detail {

// Fills in the layout's hash from its attachments.
void finalize_render_target_layout(RenderTargetLayout& layout);

struct RenderPass;

enum class CommandType : uint32_t { SetViewport = 0, SetScissor = 1, Draw = 2, CustomDraw = 3, DebugMarker = 4 };
const char* command_type_name(CommandType type);

// Encodes a draw's payload into the pass it was recorded in.
using DrawEncodeFn = void (*)(const void* payload, const wgpu::RenderPassEncoder& pass, const RenderPass& renderPass);

constexpr size_t CommandDataSize = 144;
constexpr size_t DrawPayloadSize = 136;
constexpr size_t CustomDrawPayloadSize = 128;

struct DrawCommandData {
  DrawEncodeFn encode = nullptr;
  std::array<uint8_t, DrawPayloadSize> payload{};
};
struct CustomDrawCommandData {
  uint64_t type = 0;
  uint32_t size = 0;
  uint32_t reserved = 0;
  std::array<uint8_t, CustomDrawPayloadSize> payload{};  // zero beyond size
};
static_assert(sizeof(DrawCommandData) == CommandDataSize);
static_assert(sizeof(CustomDrawCommandData) == CommandDataSize);
static_assert(offsetof(CustomDrawCommandData, payload) == 16);

struct Command {
  CommandType type = CommandType::SetViewport;
  // One inline block for every type, read and written as the type's record.
  struct Data {
    alignas(8) std::array<uint8_t, CommandDataSize> bytes{};

    template <typename T>
    T as() const {
      static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= CommandDataSize);
      T value;
      std::memcpy(&value, bytes.data(), sizeof(T));
      return value;
    }
    template <typename T>
    void set(const T& value) {
      static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= CommandDataSize);
      bytes.fill(0);
      std::memcpy(bytes.data(), &value, sizeof(T));
    }
  } data;
};

struct RenderPass {
  struct ColorAttachment {
    AttachmentKind kind = AttachmentKind::None;
    uint32_t format = 0;
    wgpu::Extent3D size;
    wgpu::TextureView view;
    wgpu::TextureView resolveTarget;
    gx::Vec4 clearColor{};
    wgpu::LoadOp loadOp = wgpu::LoadOp::Undefined;  // Clear if clear, else Load
    wgpu::StoreOp storeOp = wgpu::StoreOp::Store;
    bool clear = true;
  };

  RenderPass() = default;
  RenderPass(RenderPass&&) noexcept = default;
  RenderPass& operator=(RenderPass&&) noexcept = default;
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;

  // Something looks at the pass's output.
  bool has_consumer() const;
  uint32_t width() const { return colorAttachments[0].size.width; }
  uint32_t height() const { return colorAttachments[0].size.height; }

  std::string label;
  std::array<ColorAttachment, 8> colorAttachments{};
  uint32_t colorAttachmentCount = 0;
  wgpu::TextureView depthView;
  uint32_t depthFormat = 0;
  wgpu::Texture colorTexture;
  wgpu::TextureView colorView;
  wgpu::TextureView depthCopyView;
  wgpu::Texture normalTexture;
  uint32_t sampleCount = 1;
  TextureRef copyDestination;
  uint32_t copyFormat = 6;       // GX_TF_RGBA8
  uint32_t copyPixelFormat = 1;  // GX_PF_RGBA6_Z24
  ClipRect copySource{};
  ClipRect copyDestRect{};
  Range copyUniform{};
  wgpu::Texture snapshotColor;
  wgpu::TextureView snapshotDepth;
  wgpu::Texture snapshotNormal;
  wgpu::Texture xfbSource;
  wgpu::Texture xfbTarget;
  uint32_t xfbSourceX = 0, xfbSourceY = 0;
  uint32_t xfbWidth = 0, xfbHeight = 0;
  uint32_t xfbFirstLine = 0;
  float depthClearValue = 1.0f;
  wgpu::LoadOp depthLoadOp = wgpu::LoadOp::Undefined;  // Clear if depthClear, else Load
  wgpu::StoreOp depthStoreOp = wgpu::StoreOp::Store;
  wgpu::LoadOp stencilLoadOp = wgpu::LoadOp::Undefined;
  wgpu::StoreOp stencilStoreOp = wgpu::StoreOp::Undefined;
  uint32_t stencilClearValue = 0;
  std::vector<Command> commands;
  bool depthClear = true;
  bool hasDepth = true;
  bool hasStencil = false;
  bool hasDraws = false;
  bool skip = false;
  bool sealed = false;
  bool externalConsumer = false;
  std::vector<tex_palette_conv::ConvRequest> paletteConversions;
};

struct TextureCopy {
  TextureLocation source;
  TextureLocation destination;
  wgpu::Extent3D size;
};

constexpr size_t EncoderTaskPayloadSize = 128;

struct EncoderTask {
  uint64_t type = 0;
  std::array<uint8_t, EncoderTaskPayloadSize> payload{};  // zero beyond size
  uint32_t size = 0;
};

struct ReadbackTask {
  std::shared_ptr<readback::Job> job;
};

struct ResampleTask {
  webgpu::TextureWithSampler source;
  webgpu::TextureWithSampler target;
  Range uniform{};
};

enum class FrameOpType : uint8_t { RenderPass = 0, TextureCopy = 1, EncoderTask = 2, Readback = 3, Resample = 4 };

struct FramePacket;

// One unit of encoding, with the staging marks of when it was captured: the
// worker copies exactly the bytes written before it.
struct FrameOp {
  FrameOpType type = FrameOpType::RenderPass;
  uint32_t index = 0;
  RenderPass* pass = nullptr;
  TextureCopy* textureCopy = nullptr;
  EncoderTask* encoderTask = nullptr;
  ReadbackTask* readback = nullptr;
  ResampleTask* resample = nullptr;
  uint32_t vertexBytes = 0, uniformBytes = 0, indexBytes = 0, storageBytes = 0;
  uint32_t textureUploadBytes = 0;
  uint64_t uploadCount = 0;
  std::vector<TextureUpload*> uploads;

  bool empty() const { return !pass && !textureCopy && !encoderTask && !readback && !resample; }
};

struct FramePacket {
  FramePacket() = default;
  FramePacket(FramePacket&&) noexcept = default;
  FramePacket& operator=(FramePacket&&) noexcept = default;
  FramePacket(const FramePacket&) = delete;
  FramePacket& operator=(const FramePacket&) = delete;

  efb::State efb;
  std::deque<RenderPass> passes;
  std::deque<TextureCopy> textureCopies;
  std::deque<EncoderTask> encoderTasks;
  std::deque<ReadbackTask> readbacks;
  std::deque<ResampleTask> resamples;
  std::vector<present::Request> presents;
  std::deque<FrameOp> ops;
  std::deque<TextureUpload> uploads;
  ByteBuffer vertexData;
  ByteBuffer uniformData;
  ByteBuffer indexData;
  ByteBuffer storageData;
  ByteBuffer uploadData;
  wgpu::CommandEncoder encoder;
  std::vector<std::function<void()>> afterSubmit;
  uint64_t frameId = 0;
  uint32_t frameIndex = 0;
  uint64_t stagingIndex = 0;
  uint32_t copiedVertexBytes = 0, copiedUniformBytes = 0, copiedIndexBytes = 0, copiedStorageBytes = 0;
  uint32_t copiedUploadBytes = 0;
  uint64_t encodedUploads = 0;
  uint32_t draws = 0;
  uint32_t mergedDraws = 0;
  uint32_t uberDraws = 0;
  uint32_t vertexBytes = 0, uniformBytes = 0, indexBytes = 0, storageBytes = 0, textureUploadBytes = 0;
};

// An operation of that type and queue index, carrying the packet's staging
// marks and uploads as they stand now. An index beyond its queue refers to
// nothing, and such an op encodes nothing.
FrameOp capture_frame_op(FramePacket& packet, FrameOpType type, uint32_t index);

}  // namespace detail
}  // namespace zezedo::gfx
