// Seeds for the stream fuzzer: a frame of the recorded-style mix, and every
// command once, each in a file of its own.
#include <cstdio>
#include <fstream>
#include <string>

#include "mix.hpp"
#include "zezedo/fifo.hpp"

namespace f = zezedo::gx::fifo;

namespace {

// Dumps the command bytes queued since the last init into one file. The init has to come after the
// write: it starts the buffer afresh, so "opcodes" does not begin with the bytes of "mix". DIR
// must already exist, because ofstream creates no folders.
void save(const std::string& dir, const std::string& name) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(f::get_buffer_data()), f::get_buffer_size());
  f::init(f::ProcessingMode::DrainOnly);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  using namespace gxcmd;
  f::init(f::ProcessingMode::DrainOnly);
  static MixArrays arrays;
  MixCounts n;
  mix_formats(n);
  mix_frame(arrays, 1, n, 12);
  save(dir, "mix");
  // Commands that take a host pointer all get this one address, so the texture load, the palette
  // load, the copy target and the copy eviction name the same memory.
  static int texel;
  const float m16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float five[5] = {1, 2, 3, 4, 5};
  position_only_format();
  xf(0x1005, {1});
  xf(0x101A, {0x43a00000, 0xc3700000, 0x4b7fffff, 0x44250000, 0x44110000, 0x4b7fffff});
  xf(0x0600, std::vector<uint32_t>(16, 0x3F800000));
  indexed(GX_LOAD_INDX_A, 1, 0, 12);
  call_dl(0, 0);
  invalidate_vtx_cache();
  bp(0xFE, 0xFF);
  bp(0x41, 0x18);
  // The byte count has to fit the vertex format set above: 4 vertices in 48 bytes is 12 bytes
  // each.
  draw(GX_DRAW_QUADS, 0, 4, std::vector<uint8_t>(48));
  save(dir, "opcodes");
  viewport_render(0, 0, 640, 480, 0, 1);
  scissor_render(0, 0, 640, 480);
  projection_full(m16);
  push_debug_group("g");
  pop_debug_group();
  debug_marker("m");
  load_texobj({1, &texel, 8, 8, 6, 0, true, 5, 1});
  load_tlut({3, &texel, 1, 16, 9, 1});
  evict_texobj(5);
  evict_tlut(9);
  evict_copy(&texel);
  tex_copy_src(0, 0, 64, 64);
  tex_copy_dst(64, 64, 6, false);
  tex_copy_target(&texel);
  texmap_data(2, &texel);
  begin_offscreen(256, 256);
  end_offscreen();
  disp_copy_src(0, 0, 640, 480);
  disp_copy_lines(0, 480);
  screen_space_2d(1);
  fill_window(true, 0.5f, 2.0f);
  // No vertex count is passed here, only the data: 36 bytes at 12 per vertex make one triangle.
  draw_sized(GX_DRAW_TRIANGLES, 0, std::vector<uint8_t>(36));
  draw_indexed(GX_DRAW_TRIANGLES, 0, 3, {0, 1, 2}, std::vector<uint8_t>(36));
  draws_blocking(true);
  disp_copy_info(0x80400000, true);
  capture_peeks(1, 2, 0, {{7, 0, 1, 2}});
  capture_copies(1, 2, {{7, &texel}});
  clear_efb_cmd(0x0F, 0, 0, 640, 480, 1, 2, 3, 4, 0xFFFFFF);
  polygon_offset(five);
  draw_done();
  save(dir, "extensions");
  return 0;
}
