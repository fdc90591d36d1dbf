#pragma once
// Guest textures on the CPU: decoded to RGBA8 by zezedo's decoder, names in
// the texture-pack scheme ("tex1_..."), a PNG writer of its own (stored
// deflate blocks, no compression library) and the J5_TEX_DUMP dumper.
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::gfx::texdump {

// Bytes a texture of this format and size occupies (whole blocks).
u32 byteSize(u32 format, u32 width, u32 height);

// RGBA8 rows from the top into `out`; false (out untouched) for a format
// that cannot be decoded. `data` holds byteSize bytes; `tlut` may be null.
bool decodeRgba(u32 format, u32 width, u32 height, const u8* data, u32 tlutFormat, const u8* tlut, u32 tlutEntries,
                std::vector<u8>& out);

std::string name(u32 format, u32 width, u32 height, bool mipmapped, const u8* data, const u8* tlut, u32 tlutEntries);

// Writes the texture's base level once per run under its name, when dumping is on.
void dump(u32 format, u32 width, u32 height, bool mipmapped, const u8* data, u32 tlutFormat, const u8* tlut,
          u32 tlutEntries);

// Creates missing parent folders; true only when every byte reached the file
// and it closed cleanly.
bool writePng(const std::string& path, u32 width, u32 height, const u8* rgba);

// The encoded file, for writers that keep it in memory.
std::vector<u8> encodePng(u32 width, u32 height, const u8* rgba);

u32 adler32(const u8* data, size_t n);
u32 crc32(const u8* data, size_t n, u32 crc = 0);

// The dump folder, or null when dumping is off.
const char* directory();

}  // namespace rt::gfx::texdump
