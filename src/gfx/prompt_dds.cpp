// A pack's block-compressed prompt picture rearranged like the layout, with
// BC7 blocks where an icon, key cap or box icon goes; and the files.
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "gfx/bc.h"
#include "gfx/prompt_files.h"
#include "gfx/prompt_text.h"

namespace rt::gfx::prompts {
namespace {

// Rebuilds a pack's DDS picture by moving whole compressed blocks, so text is never decoded and
// only icon blocks are encoded anew. packDds checks the header, copies it with the top level, then
// overwrites blocks in the copy while reading from the untouched pack. Unsuitable input gives an
// empty result. readFile and writeFile stand apart and share no state with it.
u32 le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

struct Format {
  u32 header = 0, blockBytes = 0;
  bool bc7 = false;
};

// Reads up to byte 87, so the caller must have checked for 128 bytes. The DX10 header adds 20
// more, hence the second size test before byte 128 is read.
std::optional<Format> formatOf(const std::vector<u8>& f) {
  const u8* cc = &f[84];
  if (std::memcmp(cc, "DXT1", 4) == 0) return Format{128, 8, false};
  if (std::memcmp(cc, "DXT3", 4) == 0 || std::memcmp(cc, "DXT5", 4) == 0) return Format{128, 16, false};
  if (std::memcmp(cc, "DX10", 4) != 0 || f.size() < 148) return std::nullopt;
  const u32 dxgi = le32(&f[128]);
  // BC1 and BC4 take 8 bytes a block; the BC2, BC3, BC5 and BC6H ranges below take 16.
  if ((dxgi >= 70 && dxgi <= 72) || (dxgi >= 79 && dxgi <= 81)) return Format{148, 8, false};
  if ((dxgi >= 73 && dxgi <= 78) || (dxgi >= 82 && dxgi <= 84) || (dxgi >= 94 && dxgi <= 96))
    return Format{148, 16, false};
  if (dxgi >= 97 && dxgi <= 99) return Format{148, 16, true};
  return std::nullopt;
}

}  // namespace

bool readFile(const std::string& path, std::vector<u8>& out) {
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  u8 piece[64 * 1024];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) out.insert(out.end(), piece, piece + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) out.clear();
  return ok;
}

bool writeFile(const std::string& path, const std::vector<u8>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closed even after a short write, and the result counts because buffered bytes may fail to
  // reach the disk only here.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

std::vector<u8> packDds(const Variant& v, i32 style) {
  const std::vector<u8>& f = v.pack;
  const Prompt& row = *v.row;
  if (f.size() < 128 || std::memcmp(f.data(), "DDS ", 4) != 0) return {};
  const std::optional<Format> fmt = formatOf(f);
  if (!fmt) return {};
  const u32 height = le32(&f[12]), width = le32(&f[16]);
  if (width == 0 || height == 0 || width > kMaxDdsSide || height > kMaxDdsSide || width % row.width != 0) return {};
  const u32 R = width / row.width;
  // R is pack pixels per texture pixel. As a multiple of 4 it makes each texture column a whole
  // number of blocks: 896 x 48 for a 224 x 12 row gives R = 4, one block column each.
  if (height != R * row.height || R % 4 != 0 || height % 4 != 0) return {};
  const bool needIcons = style > 1 || row.boxed || controllerIcon(row);
  if (needIcons && !fmt->bc7) return {};
  const u64 perRow = width / 4, rows = height / 4, bb = fmt->blockBytes;
  const u64 level = perRow * rows * bb;
  if (u64(f.size()) < fmt->header + level) return {};

  std::vector<u8> out(f.begin(), f.begin() + std::ptrdiff_t(fmt->header + level));
  // The header's mip count, little-endian: only the top level was copied, so it must say 1.
  out[28] = 1, out[29] = out[30] = out[31] = 0;
  const u8* in = &f[fmt->header];
  u8* blocks = &out[fmt->header];
  auto at = [&](u64 b, u64 col) { return (b * perRow + col) * bb; };

  if (row.boxed) {
    std::vector<u8> picture(size_t(width) * height * 4, 0);
    boxIcons(picture, row, R, style);
    for (u64 b = 0; b < rows; ++b)
      for (u64 col = 0; col < perRow; ++col) {
        const u64 x = col * 4, y = b * 4;
        // Every edge is a multiple of R, and so of 4, which puts each block wholly inside or
        // outside a box. At R = 4 the upper box is x 576 to 639, y 8 to 71.
        const bool inBox =
            x < 160 * R && ((y >= 2 * R && y < 18 * R && x >= 144 * R) || (y >= 19 * R && y < 41 * R && x >= 103 * R));
        if (!inBox) continue;
        std::array<u8, 64> px;
        for (u32 i = 0; i < 16; ++i) std::memcpy(&px[i * 4], &picture[((y + i / 4) * width + x + i % 4) * 4], 4);
        const bc::Block enc = bc::encodeFullColour(px);
        std::memcpy(blocks + at(b, col), enc.data(), 16);
      }
    return out;
  }

  std::vector<u8> icon;
  u32 iconWidth = 0;
  const Layout layout = layoutFor(row, style, R, icon, iconWidth);
  const u32 perColumn = R / 4;
  for (u64 b = 0; b < rows; ++b)
    for (u32 c = 0; c < row.width; ++c) {
      u32 column = 0;
      const u32 kind = mapColumn(layout, c, column);
      for (u32 i = 0; i < perColumn; ++i) {
        u8* dst = blocks + at(b, u64(c) * perColumn + i);
        if (kind == 2) {
          std::array<u8, 16> alpha;
          for (u32 k = 0; k < 16; ++k)
            alpha[k] = icon[((b * 4 + k / 4) * iconWidth * R + u64(column) * R + 4 * i + k % 4) * 4 + 3];
          // The icon must be iconWidth * R pixels wide and as tall as the picture. With R = 4, b =
          // 1, column = 2, i = 0 and k = 5 this reads the alpha of pixel (9, 5).
          const bc::Block enc = bc::encodeWhiteAlpha(alpha);
          std::memcpy(dst, enc.data(), 16);
        } else {
          // Filler repeats the blocks of texture column 0. Text at column 113 with two blocks per
          // column comes from block columns 226 and 227.
          const u64 from = kind == 1 ? u64(column) * perColumn + i : i;
          std::memcpy(dst, in + at(b, from), bb);
        }
      }
    }
  return out;
}

}  // namespace rt::gfx::prompts
