#pragma once
// What the GX stream tests share: a fresh state, a FIFO in the mode a test
// asks for, and the layer's log lines captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording_frame.hpp"
#include "zezedo/fifo.hpp"
#include "zezedo/lib/core/internal.hpp"
#include "zezedo/lib/core/log_limit.hpp"
#include "zezedo/lib/gx/draw/draw.hpp"
#include "zezedo/lib/gx/state/gx.hpp"
#include "zezedo/lib/gx/state/pending.hpp"
#include "zezedo/lib/gx/state/viewport.hpp"
#include "zezedo/lib/gx/stream/command_processor.hpp"
#include "zezedo/lib/gx/texture/texture_cache.hpp"

namespace gxtest {

struct Line {
  ZezedoLogLevel level;
  std::string module;
  std::string text;
};
inline std::vector<Line> g_lines;

inline void capture(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  g_lines.push_back({level, module, std::string(message, length)});
}

// Lines at a level, texts only.
inline std::vector<std::string> lines(ZezedoLogLevel level) {
  std::vector<std::string> out;
  for (const Line& l : g_lines)
    if (l.level == level) out.push_back(l.text);
  return out;
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    zezedo::g_config = {};
    zezedo::g_config.logCallback = capture;
    zezedo::reset_log_limits();  // each case is a session of its own
    zezedo::gx::g_gxState = zezedo::gx::GXState{};
    zezedo::gx::texture::shutdown();  // the copy cache outlives the state record
    zezedo::gx::g_pending = {};
    zezedo::gx::fifo::reset_draw_state();
    zezedo::gx::g_drawHooks = zezedo::gx::stand_in_draw_hooks();
    zezedo::gx::g_uberMode = 1;
    zezedo::vi::g_renderMode = {};
    zezedo::gx::set_guest_memory(nullptr, 0);
    frame_ = std::make_unique<zezedo::gfx::RecordingFrame>();
    zezedo::gfx::set_current_frame(frame_.get());
    g_lines.clear();
    zezedo::gx::fifo::init(zezedo::gx::fifo::ProcessingMode::DrainOnly);
  }
  void TearDown() override {
    zezedo::gfx::set_current_frame(nullptr);
    zezedo::gx::fifo::shutdown();
    zezedo::gx::fifo::set_draw_done_callback(nullptr);
    zezedo::g_config = {};
  }

  zezedo::gfx::RecordingFrame& frame() { return *frame_; }
  size_t count(zezedo::gfx::RecordingFrame::Command::Kind kind) const { return frame_->commands_of(kind).size(); }
  std::unique_ptr<zezedo::gfx::RecordingFrame> frame_;

  // The bytes written since the last drain, decoded in one call of process.
  uint64_t decode_written() {
    std::vector<uint8_t> bytes(zezedo::gx::fifo::get_buffer_data(),
                               zezedo::gx::fifo::get_buffer_data() + zezedo::gx::fifo::get_buffer_size());
    zezedo::gx::fifo::clear_buffer();
    return zezedo::gx::fifo::process(bytes.data(), uint32_t(bytes.size()));
  }
};

}  // namespace gxtest
