#pragma once
// The producer side of the frame pipeline: between the frame's start and
// end the GX layer records passes, viewport and scissor state, draws and
// their bytes into the frame packet. A pass is sealed and handed to the
// render worker whenever something must follow it on the GPU, so earlier
// passes are encoded while later ones are still being recorded.
#include <cstdint>
#include <optional>
#include <utility>

#include "zezedo/frame.hpp"
#include "zezedo/lib/gfx/frame/frame_packet.hpp"
#include "zezedo/lib/gfx/present/present.hpp"
#include "zezedo/lib/gfx/record/clear.hpp"
#include "zezedo/lib/gfx/sink/frame_sink.hpp"
#include "zezedo/lib/gfx/texture/tex_palette_conv.hpp"
#include "zezedo/lib/imgui/imgui.hpp"
#include "zezedo/lib/webgpu/gpu.hpp"

namespace zezedo::gfx {

class FrameRecorder : public FrameSink {
 public:
  Range push(Buffer buffer, const void* data, uint32_t size, uint32_t alignment) override;
  bool has_room(uint64_t vertex, uint64_t index, uint64_t uniform, uint64_t storage) override;
  void note_dropped_draw() override;
  void push_draw_command(const gx::DrawData& draw) override;
  gx::DrawData* last_draw_command() override;
  void increment_merged_draw_count() override;
  void count_uber_draw() override;
  RenderTargetLayout render_target_layout() override;
  void set_viewport(const webgpu::Viewport& v) override;
  void set_scissor(const ClipRect& r) override;
  bool is_offscreen() override { return offscreen; }
  void resolve_pass_into(const ResolveArgs& args) override;
  void copy_disp(const DisplayCopyArgs& args) override;
  void clear_rect(const ClearArgs& args) override;
  bool push_readback_op(std::shared_ptr<readback::Job> job, bool withEfb) override;
  void queue_palette_conv(tex_palette_conv::ConvRequest request) override;
  void begin_offscreen(uint32_t width, uint32_t height) override;
  void end_offscreen() override;
  bool capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) override;

  detail::FramePacket* packet = nullptr;
  uint64_t slot = 0;
  uint32_t currentPass = 0xFFFFFFFF;
  uint32_t drawCount = 0;
  uint32_t mergedDrawCount = 0;
  uint32_t uberDrawCount = 0;
  bool offscreen = false;
  std::optional<detail::RenderPass> suspendedPass;
  webgpu::Viewport savedViewport;
  ClipRect savedScissor;
  webgpu::TextureWithSampler offscreenColor;
  webgpu::TextureWithSampler offscreenDepth;
  webgpu::Viewport viewport;
  ClipRect scissor;
  bool suppressWorker = false;
  bool normalBufferPending = false;
  // The EFB the last frame drew into: the next frame keeps what it holds.
  wgpu::Texture lastEfbColor, lastEfbDepth;
};

// Seals and queues the open pass: the last thing recorded before the
// frame's present.
void finish();
void begin_color_pass(const ColorPassDescriptor& desc);
void end_color_pass();
bool has_normal_attachment();
void push_clear_draw_command(const clear::DrawData& draw);
uint32_t align_uniform(uint32_t n);
// Pipeline keys for clear draws into the open pass's layout.
uint64_t pipeline_ref(const clear::PipelineConfig& config);

// Offscreen passes: the EFB pass is suspended (or sealed when something
// reads it) while draws go to a cached target of their own size.
bool create_pass(uint32_t width, uint32_t height);

// Uploads, texture copies and host work between passes.
void queue_texture_upload(TextureUpload upload);
void queue_texture_upload_data(const uint8_t* data, uint32_t bytesPerRow, uint32_t rows,
                               const TextureLocation& destination, wgpu::Extent3D size);
Range push_texture_data(const uint8_t* data, uint32_t bytesPerRow, uint32_t rows);
void queue_texture_copy(const TextureLocation& source, const TextureLocation& destination, wgpu::Extent3D size);
bool push_encoder_task(uint64_t type, const void* payload, size_t size);

struct ReadbackCaptureState {
  bool active = false;
  bool offscreen = false;
  uint32_t width = 0, height = 0;
};
ReadbackCaptureState readback_capture();

// Presents the open pass's colour to a secondary target.
bool present_to(uint64_t target);

// Sets the pipeline of a draw by key unless it is the one set last; false
// while the pipeline is still being built.
bool bind_pipeline(uint64_t pipeline, const wgpu::RenderPassEncoder& pass);
void bind_pipeline(const wgpu::RenderPipeline& pipeline, const wgpu::RenderPassEncoder& pass);

namespace detail {

present::Request record_present(const present::TargetSnapshot& target, webgpu::TextureWithSampler source,
                                bool resample, float heightScale, float widthScale, float colorCorrection);
// The frame's XFB present with the frozen ImGui frame, after finish.
void record_xfb_present(imgui::DrawData drawData, wgpu::BindGroup overlay, bool overlayOnTop);

FrameRecorder& recorder();
void prepare_recording();
void begin_recording(FramePacket& packet, uint64_t slot);
std::pair<FramePacket*, uint64_t> end_recording();
void shutdown_recording();
FramePacket* recording_packet();

void push_command(CommandType type, const Command::Data& data);
void set_efb_targets(RenderPass& pass);
void enqueue_pass(FramePacket& packet, uint32_t passIndex);
void enqueue_op(FramePacket& packet, uint32_t opIndex);

// Encodes one captured op into the frame's command encoder; the render
// worker runs it in capture order.
void encode_op(const wgpu::CommandEncoder& encoder, FramePacket& packet, const FrameOp& op);
// The scissor a pass encoder gets for a recorded rectangle.
ClipRect clamp_scissor(const ClipRect& r, uint32_t width, uint32_t height);
// "EFB 3" for a labelled pass, "Render pass 3" for one without.
std::string pass_label(const std::string& label, uint32_t index);

// How an EFB copy reaches its texture: a conversion pass, a draw-based blit
// or a plain texture copy.
enum class EfbCopyKind { Convert, Blit, Copy };
struct EfbCopyChoice {
  bool needsConversion = false;
  uint32_t copyFormat = 0;
  uint32_t pixelFormat = 0;
  bool scaled = false;
  uint32_t destinationFormat = 0;
  uint32_t efbFormat = 0;
};
bool is_depth_copy_format(uint32_t format);
EfbCopyKind efb_copy_kind(const EfbCopyChoice& choice);
void encode_efb_copy(const wgpu::CommandEncoder& encoder, const RenderPass& pass);

namespace testing {
webgpu::TextureWithSampler recorded_present_source(uint64_t target);
void suppress_render_worker(bool suppress);
void seed_offscreen_cache(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t depthFormat);
bool is_offscreen_cached(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t depthFormat);
// Unpinned bytes and entries.
std::pair<uint64_t, uint64_t> offscreen_cache_stats();
// Textures the snapshot and present pools hold, for leak checks.
uint64_t pooled_textures();
}  // namespace testing

}  // namespace detail
}  // namespace zezedo::gfx
