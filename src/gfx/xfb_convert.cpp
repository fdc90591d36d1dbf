// YUYV lines and the half-resolution copy from a read-back picture.
#include "gfx/xfb_convert.h"

#include <algorithm>

namespace rt::gfx {
namespace {

// R, G, B of the pixel at (x, y) whatever the byte order.
void rgbAt(const PictureView& pic, u32 x, u32 y, u8 out[3]) {
  // The offset is computed in size_t, so a large y times rowPitch cannot wrap in 32 bits.
  const u8* p = pic.pixels + size_t(y) * pic.rowPitch + size_t(x) * 4;
  out[0] = pic.bgra ? p[2] : p[0];
  out[1] = p[1];
  out[2] = pic.bgra ? p[0] : p[2];
}

}  // namespace

// Luma keeps to 16..235: black gives 16, and white gives (220 * 255 + 128) >> 8 = 219, plus 16 =
// 235.
void yuyvPair(const u8 a[3], const u8 b[3], u8 out[4]) {
  // Arithmetic shifts: negative chroma sums round toward minus infinity.
  const int rs = a[0] + b[0], gs = a[1] + b[1], bs = a[2] + b[2];
  out[0] = u8(((66 * a[0] + 129 * a[1] + 25 * a[2] + 128) >> 8) + 16);
  // The sums hold two pixels, so a shift of 9 averages them while scaling. The weights add up to
  // zero, so any grey pair lands on 128.
  out[1] = u8(((-38 * rs - 74 * gs + 112 * bs + 256) >> 9) + 128);
  out[2] = u8(((66 * b[0] + 129 * b[1] + 25 * b[2] + 128) >> 8) + 16);
  out[3] = u8(((112 * rs - 94 * gs - 18 * bs + 256) >> 9) + 128);
}

std::vector<u8> pictureToYuyv(const PictureView& pic, u32 width, u32 lines) {
  std::vector<u8> out(size_t(width) * 2 * lines);
  u8* o = out.data();
  for (u32 i = 0; i < lines; ++i) {
    // The centre of line i, scaled to the picture: 960 rows into 480 lines take rows 1, 3, ...
    // 959. Since 2i + 1 is below 2 * lines, row stays below height.
    const u32 row = u32((2ull * i + 1) * pic.height / (2ull * lines));
    for (u32 k = 0; k < width / 2; ++k, o += 4) {
      const u32 ca = u32((4ull * k + 1) * pic.width / (2ull * width));
      const u32 cb = u32((4ull * k + 3) * pic.width / (2ull * width));
      u8 a[3], b[3];
      rgbAt(pic, ca, row, a);
      rgbAt(pic, cb, row, b);
      yuyvPair(a, b, o);
    }
  }
  return out;
}

std::vector<u8> halfResolutionCopy(const PictureView& pic, u32& width2, u32& height2) {
  width2 = (pic.width + 1) >> 1;
  height2 = (pic.height + 1) >> 1;
  std::vector<u8> out(size_t(width2) * height2 * 4, 0);
  for (u32 y = 0; y < height2; ++y)
    for (u32 x = 0; x < width2; ++x) {
      // At an odd edge the last row or column counts twice, so there are still four samples to
      // divide by: a width of 5 gives width2 3, and x = 2 reads column 4 twice.
      const u32 rows[2] = {2 * y, std::min(pic.height - 1, 2 * y + 1)};
      const u32 cols[2] = {2 * x, std::min(pic.width - 1, 2 * x + 1)};
      u32 sum[3] = {0, 0, 0};
      for (u32 r : rows)
        for (u32 c : cols) {
          u8 p[3];
          rgbAt(pic, c, r, p);
          for (int ch = 0; ch < 3; ++ch) sum[ch] += p[ch];
        }
      u8* o = out.data() + (size_t(y) * width2 + x) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        const u32 a = (sum[ch] + 2) >> 2;
        // The top bits are repeated in the freed low bits, so 255 stays 255; an average of 200
        // becomes 206 in red or blue and 203 in green.
        o[ch] = u8(ch == 1 ? (a & 0xFC) | (a >> 6) : (a & 0xF8) | (a >> 5));
      }
      o[3] = 255;
    }
  return out;
}

}  // namespace rt::gfx
