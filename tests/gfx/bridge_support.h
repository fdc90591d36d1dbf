#pragma once
// What the bridge tests share: commands in the console's encoding, guest
// memory, zezedo's FIFO buffer read back, and the intro-skip switch.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "gfx/bridge.h"
#include "gfx/bridge_internal.h"
#include "gfx/neighbours.h"
#include "runtime/cpu/memory.h"
#include "zezedo/fifo.hpp"

namespace bt {

using Bytes = std::vector<rt::u8>;

inline bool g_cinematic = false;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes be32(rt::u32 v) { return {rt::u8(v >> 24), rt::u8(v >> 16), rt::u8(v >> 8), rt::u8(v)}; }
inline Bytes cp(rt::u8 reg, rt::u32 v) { return cat({{0x08, reg}, be32(v)}); }
inline Bytes bp(rt::u8 reg, rt::u32 v) { return {0x61, reg, rt::u8(v >> 16), rt::u8(v >> 8), rt::u8(v)}; }
inline Bytes xf(rt::u16 addr, std::initializer_list<rt::u32> words) {
  Bytes out = {0x10, rt::u8((words.size() - 1) >> 8), rt::u8(words.size() - 1), rt::u8(addr >> 8), rt::u8(addr)};
  for (rt::u32 w : words) out = cat({out, be32(w)});
  return out;
}
inline Bytes xfIndexed(rt::u8 op, rt::u16 index, rt::u32 words, rt::u16 addr) {
  return {op, rt::u8(index >> 8), rt::u8(index), rt::u8((words - 1) << 4 | addr >> 8), rt::u8(addr)};
}
// A draw of `count` vertices of `vsize` bytes each, filled with 0x11, 0x12, ...
inline Bytes drawCmd(rt::u8 op, rt::u16 count, rt::u32 vsize) {
  Bytes out = {op, rt::u8(count >> 8), rt::u8(count)};
  for (rt::u32 i = 0; i < count * vsize; ++i) out.push_back(rt::u8(0x11 + i));
  return out;
}

inline Bytes be64(rt::u64 v) { return cat({be32(rt::u32(v >> 32)), be32(rt::u32(v))}); }
inline Bytes hostPtr(const void* p) { return be64(reinterpret_cast<uintptr_t>(p)); }
// Extension: array n at the host copy of guest `base`, `size` bytes.
inline Bytes arrayCmd(rt::u8 n, rt::u32 base, rt::u32 size) {
  return cat({{0x50, 0x00, rt::u8(0x10 + n)}, hostPtr(rt::physPtr(base, size)), be32(size), {0}});
}

// The J5_GFX_TEST picture as RGB: magenta with a green 440 x 280 quad from
// (100, 100), in 640 x 480 picture pixels.
inline rt::u32 testPictureRgb(rt::u32 x, rt::u32 y) {
  return x >= 100 && x < 540 && y >= 100 && y < 380 ? 0x00FF00u : 0xFF00FFu;
}
inline void send(const Bytes& b) { rt::gfx::onCommand(b.data(), rt::u32(b.size())); }

// What zezedo's buffer gained since the last look. Draws publish, so the
// buffer is never cleared under the tests; they read past a mark instead.
inline rt::u32 g_mark = 0;
inline Bytes stream() {
  namespace f = zezedo::gx::fifo;
  Bytes out(f::get_buffer_data() + g_mark, f::get_buffer_data() + f::get_buffer_size());
  g_mark = f::get_buffer_size();
  return out;
}

inline rt::u8* guest(rt::u32 addr) { return rt::physPtr(addr, 4); }
inline void putWord(rt::u32 addr, rt::u32 v) {
  Bytes b = be32(v);
  std::copy(b.begin(), b.end(), rt::physPtr(addr, 4));
}

class Bridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(rt::memInit());
    // Nothing decodes the stream: the tests read the bytes themselves.
    zezedo::gx::fifo::init(zezedo::gx::fifo::ProcessingMode::DrainOnly);
  }
  void SetUp() override {
    g_cinematic = false;
    rt::gfx::resetBridge();
    g_mark = zezedo::gx::fifo::get_buffer_size();
  }
};

}  // namespace bt

// The logo and intro skip, as the tests set it: one test file per program
// defines it.
#define BT_CINEMATIC_SKIP \
  bool rt::cinematicSkip() { return bt::g_cinematic; }
