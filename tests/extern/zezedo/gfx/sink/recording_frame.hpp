#pragma once
// The frame the GX tests record into in place of the frame pipeline.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "zezedo/lib/gfx/sink/frame_sink.hpp"

namespace zezedo::gfx {

// A frame for tests of the decoding side: keeps every byte and command it is given, so the
// decoding side can be seen whole, and draws nothing.
class RecordingFrame : public FrameSink {
 public:
  struct Command {
    enum Kind : uint8_t { Draw, Viewport, Scissor, Resolve, DisplayCopy, Clear, Readback, PaletteConv };
    Kind kind = Draw;
    gx::DrawData draw;
    webgpu::Viewport viewport;
    ClipRect scissor;
    ResolveArgs resolve;
    DisplayCopyArgs displayCopy;
    ClearArgs clear;
    std::shared_ptr<readback::Job> job;
    tex_palette_conv::ConvRequest palette;
  };

  RecordingFrame(uint32_t width = 640, uint32_t height = 480);

  Range push(Buffer buffer, const void* data, uint32_t size, uint32_t alignment) override;
  bool has_room(uint64_t vertex, uint64_t index, uint64_t uniform, uint64_t storage) override;
  void note_dropped_draw() override { ++droppedDraws; }
  void push_draw_command(const gx::DrawData& draw) override;
  gx::DrawData* last_draw_command() override;
  void increment_merged_draw_count() override { ++mergedDraws; }
  void count_uber_draw() override { ++uberDraws; }
  RenderTargetLayout render_target_layout() override { return layout; }
  void set_viewport(const webgpu::Viewport& v) override;
  void set_scissor(const ClipRect& r) override;
  bool is_offscreen() override { return offscreen; }
  void resolve_pass_into(const ResolveArgs& args) override;
  void copy_disp(const DisplayCopyArgs& args) override;
  void clear_rect(const ClearArgs& args) override;
  bool push_readback_op(std::shared_ptr<readback::Job> job, bool withEfb) override;
  void queue_palette_conv(tex_palette_conv::ConvRequest request) override;
  void begin_offscreen(uint32_t, uint32_t) override { offscreen = true; }
  void end_offscreen() override { offscreen = false; }
  bool capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) override;

  std::vector<uint8_t>& bytes(Buffer buffer) { return buffers[size_t(buffer)]; }
  // The commands of one kind, in order.
  std::vector<const Command*> commands_of(Command::Kind kind) const;

  std::array<std::vector<uint8_t>, 4> buffers;
  // Bytes each buffer may hold; has_room and push refuse beyond them.
  std::array<uint64_t, 4> limits{64u << 20, 16u << 20, 16u << 20, 64u << 20};
  std::vector<Command> commands;
  RenderTargetLayout layout;
  bool offscreen = false;
  uint64_t droppedDraws = 0, mergedDraws = 0, uberDraws = 0;
  uint32_t uniformAlignment = 256;
  uint32_t storageAlignment = 256;
};

}  // namespace zezedo::gfx
