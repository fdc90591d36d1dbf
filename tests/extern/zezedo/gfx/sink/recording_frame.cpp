/*
 * Records what the decoding side sends to a frame, so tests can inspect it afterwards. Bytes are
 * appended to four buffers and callers get back offsets into them, while commands go into one list
 * in arrival order. Viewport and scissor changes are left out when they repeat the newest of their
 * kind, and the last draw stays reachable so a caller can extend it. Colour captures are turned
 * into readback jobs and enter the same list. An offscreen flag makes the frame refuse work that
 * reads the EFB.
 */
#include "recording_frame.hpp"

#include <cstring>

#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gfx/sink/readback_streams.hpp"

namespace zezedo::gfx {

namespace {

constexpr Module Log{"zezedo::gfx"};
RepeatLimit sNotDrawn{1};

}  // namespace

RecordingFrame::RecordingFrame(uint32_t width, uint32_t height) {
  // Width fills the high 32 bits and height the low 32. Multiplying by an odd constant is
  // reversible modulo 2^64, so two different sizes never share a hash.
  layout.hash = (uint64_t(width) << 32 | height) * 0x9E3779B97F4A7C15ull;
  layout.colorCount = 1;
  layout.colors[0] = {AttachmentKind::Color, 0, width, height};
  if (sNotDrawn.allow())
    Log.warn("recording frame: draws, copies and clears are recorded but nothing is drawn or presented");
}

Range RecordingFrame::push(Buffer buffer, const void* data, uint32_t size, uint32_t alignment) {
  // Uniform and storage data ignore the caller's alignment and use the frame's own, which tests
  // may change.
  if (buffer == Buffer::Uniform) alignment = uniformAlignment;
  if (buffer == Buffer::Storage) alignment = storageAlignment;
  auto& b = bytes(buffer);
  uint64_t offset = b.size();
  // Rounds up by division, so alignments that are not powers of two work as well. With 300 bytes
  // stored and alignment 256, (300 + 255) / 256 * 256 gives 512.
  if (alignment > 1) offset = (offset + alignment - 1) / alignment * alignment;
  if (offset + size > limits[size_t(buffer)])
    Log.fatal("frame buffer overflow pushing {} bytes: verts {}/{} indices {}/{} uniforms {}/{} storage {}/{}", size,
              buffers[0].size(), limits[0], buffers[1].size(), limits[1], buffers[2].size(), limits[2],
              buffers[3].size(), limits[3]);
  // Growing zero-fills the alignment gap and may move the storage, so callers get an offset and
  // not a pointer.
  b.resize(offset + size);
  // memcpy must not be given a null pointer even for zero bytes, so an empty push skips it.
  if (size) std::memcpy(b.data() + offset, data, size);
  return {uint32_t(offset), size};
}

bool RecordingFrame::has_room(uint64_t vertex, uint64_t index, uint64_t uniform, uint64_t storage) {
  const uint64_t need[4] = {vertex, index, uniform, storage};
  // The used size is capped at the limit before subtracting. Otherwise a limit lowered below what
  // is already stored would wrap around to a huge amount of free room.
  for (size_t i = 0; i < 4; ++i)
    if (limits[i] - std::min<uint64_t>(buffers[i].size(), limits[i]) < need[i]) return false;
  return true;
}

void RecordingFrame::push_draw_command(const gx::DrawData& draw) {
  Command c;
  c.kind = Command::Draw;
  c.draw = draw;
  commands.push_back(std::move(c));
}

// Any other command recorded after a draw makes this return null, so a merge cannot reach across a
// state change. The pointer is valid until the next command is pushed, which may move the list.
gx::DrawData* RecordingFrame::last_draw_command() {
  if (commands.empty() || commands.back().kind != Command::Draw) return nullptr;
  return &commands.back().draw;
}

void RecordingFrame::set_viewport(const webgpu::Viewport& v) {
  for (auto it = commands.rbegin(); it != commands.rend(); ++it)
    if (it->kind == Command::Viewport) {
      if (it->viewport == v) return;
      // Only the newest viewport counts. For A, B, A the second A is recorded; searching past B
      // would find the first A and drop a real change.
      break;
    }
  Command c;
  c.kind = Command::Viewport;
  c.viewport = v;
  commands.push_back(std::move(c));
}

void RecordingFrame::set_scissor(const ClipRect& r) {
  for (auto it = commands.rbegin(); it != commands.rend(); ++it)
    if (it->kind == Command::Scissor) {
      if (it->scissor == r) return;
      break;
    }
  Command c;
  c.kind = Command::Scissor;
  c.scissor = r;
  commands.push_back(std::move(c));
}

void RecordingFrame::resolve_pass_into(const ResolveArgs& args) {
  Command c;
  c.kind = Command::Resolve;
  c.resolve = args;
  commands.push_back(std::move(c));
}

void RecordingFrame::copy_disp(const DisplayCopyArgs& args) {
  Command c;
  c.kind = Command::DisplayCopy;
  c.displayCopy = args;
  commands.push_back(std::move(c));
}

void RecordingFrame::clear_rect(const ClearArgs& args) {
  Command c;
  c.kind = Command::Clear;
  c.clear = args;
  commands.push_back(std::move(c));
}

// Jobs that do not read the EFB are accepted offscreen too. On refusal the job is not recorded,
// and the caller learns it from the result.
bool RecordingFrame::push_readback_op(std::shared_ptr<readback::Job> job, bool withEfb) {
  if (withEfb && offscreen) return false;
  Command c;
  c.kind = Command::Readback;
  c.job = std::move(job);
  commands.push_back(std::move(c));
  return true;
}

void RecordingFrame::queue_palette_conv(tex_palette_conv::ConvRequest request) {
  Command c;
  c.kind = Command::PaletteConv;
  c.palette = std::move(request);
  commands.push_back(std::move(c));
}

// No targets to read: the size the frame stands for is captured.
bool RecordingFrame::capture_color(uint64_t stream, uint64_t key, uint32_t* width, uint32_t* height) {
  if (!readback::supported() || !readback::valid_stream(stream) || offscreen) return false;
  // Computed in 64 bits because the job stores 32-bit sizes: 640 × 480 × 4 is 1,228,800, while a
  // size past 32 bits is refused instead of being cut short.
  const uint64_t bytes = uint64_t(layout.width()) * layout.height() * 4;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return false;
  auto job = readback::create_job(stream, readback::next_sequence(stream), readback::JobKind::ColorTarget,
                                  {{key, 0, uint32_t(bytes)}}, uint32_t(bytes));
  if (!push_readback_op(job, true)) return false;
  // The outputs are optional and stay untouched when the capture is refused.
  if (width) *width = layout.width();
  if (height) *height = layout.height();
  return true;
}

// The pointers lead into the command list, so recording anything more may leave them dangling.
std::vector<const RecordingFrame::Command*> RecordingFrame::commands_of(Command::Kind kind) const {
  std::vector<const Command*> out;
  for (const Command& c : commands)
    if (c.kind == kind) out.push_back(&c);
  return out;
}

}  // namespace zezedo::gfx
