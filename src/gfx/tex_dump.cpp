// The texture decoder, namer, PNG writer and dumper.
#include "gfx/tex_dump.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "runtime/base/log.h"
#include "zezedo/texture_decode.hpp"

namespace rt::gfx::texdump {
namespace {

// Names textures by their content, decodes them to RGBA and writes each distinct one as a PNG.
// dump is the whole path: name hashes the texels and the palette part in use, the name set rejects
// repeats, decodeRgba produces pixels and writePng stores them. The folder comes from J5_TEX_DUMP
// at first use, and without it dump does nothing. The PNG encoder needs no compression library
// because it stores the data uncompressed.
constexpr u32 kDecodable = 0x477F;
constexpr size_t kMaxNames = 20000;

struct Block {
  u32 w, h, bytes;
};

Block blockOf(u32 format) {
  switch (format) {
    case 0:
    case 8:
    case 14:
      return {8, 8, 32};
    case 1:
    case 2:
    case 9:
      return {8, 4, 32};
    case 6:
      return {4, 4, 64};
    default:
      return {4, 4, 32};
  }
}

// Bit n of the mask stands for format n, which admits 0 to 6, 8 to 10 and 14. The range test comes
// first so that a large format number never becomes an oversized shift.
bool decodable(u32 format) { return format < 15 && (kDecodable >> format & 1); }

u32 be16(const u8* p) { return u32(p[0]) << 8 | p[1]; }

}  // namespace

// Sizes round up to whole blocks: 10 x 4 in format 14 takes 3 x 1 blocks of 32 bytes, 96 in all.
// Smaller mipmap levels are not counted.
u32 byteSize(u32 format, u32 width, u32 height) {
  const Block b = blockOf(format);
  return b.bytes * ((width + b.w - 1) / b.w) * ((height + b.h - 1) / b.h);
}

// On false, out keeps its old content. An empty texture succeeds with no pixels. The data must
// hold byteSize bytes, since that length is passed on unchecked.
bool decodeRgba(u32 format, u32 width, u32 height, const u8* data, u32 tlutFormat, const u8* tlut, u32 tlutEntries,
                std::vector<u8>& out) {
  if (!decodable(format)) return false;
  if (width == 0 || height == 0) {
    out.clear();
    return true;
  }
  // zezedo's own decoder, so that a dump is what is drawn.
  const u32 paletteBytes = tlut && tlutEntries <= 0xFFFF ? tlutEntries * 2 : 0;
  std::vector<u8> px = zezedo::decode_texture_rgba8(format, width, height, {data, byteSize(format, width, height)},
                                                    tlutFormat, {tlut, paletteBytes});
  if (px.empty()) return false;
  out = std::move(px);
  return true;
}

// Palette formats get a second hash, taken only over the entries between the lowest and highest
// index in use. Indices 3 to 7 hash 10 bytes from byte 6, so changes elsewhere in the palette keep
// the same name.
std::string name(u32 format, u32 width, u32 height, bool mipmapped, const u8* data, const u8* tlut, u32 tlutEntries) {
  const u32 size = byteSize(format, width, height);
  const u64 texHash = XXH64(data, size, 0);
  char out[96];
  const char* mip = mipmapped ? "_m" : "";
  if (format != 8 && format != 9 && format != 10) {
    std::snprintf(out, sizeof out, "tex1_%ux%u%s_%016llx_%u", width, height, mip, (unsigned long long)texHash, format);
    return out;
  }
  u32 lo = ~0u, hi = 0;
  auto see = [&](u32 i) {
    lo = std::min(lo, i);
    hi = std::max(hi, i);
  };
  if (format == 8) {
    for (u32 i = 0; i < size; ++i) see(data[i] >> 4), see(data[i] & 15);
  } else if (format == 9) {
    for (u32 i = 0; i < size; ++i) see(data[i]);
  } else {
    for (u32 i = 0; i + 1 < size; i += 2) see(be16(data + i) & 0x3FFF);
  }
  u64 tlutHash = 0;
  // The palette hash stays 0 when there is no palette or an index lies beyond its entries, which
  // also prevents reading past its end.
  if (tlut && size && hi < tlutEntries && hi >= lo) tlutHash = XXH64(tlut + 2 * lo, 2 * (hi - lo) + 2, 0);
  std::snprintf(out, sizeof out, "tex1_%ux%u%s_%016llx_%016llx_%u", width, height, mip, (unsigned long long)texHash,
                (unsigned long long)tlutHash, format);
  return out;
}

u32 adler32(const u8* data, size_t n) {
  u32 a = 1, b = 0;
  for (size_t i = 0; i < n; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

u32 crc32(const u8* data, size_t n, u32 crc) {
  static const auto table = [] {
    std::array<u32, 256> t{};
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Inverting on entry and exit lets a caller pass the previous result as crc to continue over
  // further data.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<u8> encodePng(u32 width, u32 height, const u8* rgba) {
  const size_t row = size_t(width) * 4;
  std::vector<u8> raw;
  raw.reserve((row + 1) * height);
  for (u32 y = 0; y < height; ++y) {
    // Each PNG row starts with its filter type; 0 means the bytes are unfiltered.
    raw.push_back(0);
    raw.insert(raw.end(), rgba + y * row, rgba + (y + 1) * row);
  }
  std::vector<u8> z = {0x78, 0x01};
  size_t at = 0;
  // Deflate's stored blocks hold at most 65535 bytes, so 70000 bytes become blocks of 65535 and
  // 4465. The loop runs at least once because even empty data needs a final block.
  do {
    const size_t len = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + len == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(u8(len)), z.push_back(u8(len >> 8));
    z.push_back(u8(~len)), z.push_back(u8(~len >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + len);
    at += len;
  } while (at < raw.size());
  const u32 adler = adler32(raw.data(), raw.size());
  for (int s = 24; s >= 0; s -= 8) z.push_back(u8(adler >> s));

  std::vector<u8> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto put32 = [&](u32 v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(u8(v >> s));
  };
  auto chunk = [&](const char* type, const std::vector<u8>& body) {
    put32(u32(body.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    // A chunk's checksum covers its type and body but not the length, hence the start taken after
    // put32.
    put32(crc32(png.data() + start, png.size() - start));
  };
  std::vector<u8> ihdr;
  for (u32 v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(u8(v >> s));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

bool writePng(const std::string& path, u32 width, u32 height, const u8* rgba) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // The error code only keeps this from throwing; a folder that could not be made shows when fopen
  // fails.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const std::vector<u8> png = encodePng(width, height, rgba);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // A full disk shows only at the write or the close: both are checked.
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

namespace {

struct Dumper {
  std::mutex m;
  std::unordered_set<std::string> names;
  std::string folder;
  bool on = false;
};

Dumper& dumper() {
  // Allocated once and never freed, so it stays usable during program exit. The folder and the on
  // flag are set only here, which is why they are read without the mutex.
  static Dumper* d = [] {
    auto* x = new Dumper;
    if (const char* v = std::getenv("J5_TEX_DUMP"); v && *v) {
      x->folder = v;
      x->on = true;
    }
    return x;
  }();
  return *d;
}

}  // namespace

const char* directory() {
  Dumper& d = dumper();
  return d.on ? d.folder.c_str() : nullptr;
}

void dump(u32 format, u32 width, u32 height, bool mipmapped, const u8* data, u32 tlutFormat, const u8* tlut,
          u32 tlutEntries) {
  Dumper& d = dumper();
  if (!d.on || !data) return;
  const std::string n = name(format, width, height, mipmapped, data, tlut, tlutEntries);
  std::lock_guard lock(d.m);
  // The name is recorded before decoding, so a texture that fails to decode or write is not tried
  // again.
  if (d.names.size() > kMaxNames || !d.names.insert(n).second) return;
  std::vector<u8> px;
  if (!decodeRgba(format, width, height, data, tlutFormat, tlut, tlutEntries, px)) return;
  const std::string path = d.folder + "/" + n + ".png";
  if (!writePng(path, width, height, px.data())) logf("gfx", "could not write the texture dump %s", path.c_str());
}

}  // namespace rt::gfx::texdump
