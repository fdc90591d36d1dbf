#pragma once
// Arrays, palettes and textures handed to zezedo as host pointers, with the
// identities and content versions its texture cache keys on.
#include <cstddef>
#include <optional>
#include <vector>

#include "runtime/base/types.h"

namespace rt::gfx {

// Array commands and their bytes since the last statistics line.
struct ArrayStats {
  u64 sends, bytes;
};
ArrayStats takeArrayStats();

// An EFB copy's destination, as the copy step records it.
struct CopyDest {
  u32 bytes, width, height, bits;
  u64 hash;
  u64 checkedFrame;
};
void noteCopyDest(u32 address, const CopyDest& dest);
void noteDisplayDest(u32 address);
bool isCopyDest(u32 address);
// Forgets the EFB copy recorded at `address`; false when there was none.
bool forgetCopyDest(u32 address);
std::optional<CopyDest> findCopyDest(u32 address);

// Identity and content version of the texture at `address`; both 0 for a
// copy destination or memory that cannot be mapped.
struct TexIdentity {
  u32 id, version;
};
TexIdentity textureIdentity(u32 address, u32 image0, bool mipmapped, u32 levels, const u8* data);
// Identities held; those unused for 600 frames are let go.
size_t textureIdentityCount();

// Bits per texel and the byte size of one w × h level.
u32 texelBits(u32 format);
u32 levelBytes(u32 format, u32 width, u32 height);

// Palette loads as a save state keeps them (hashes are rebuilt).
struct SavedTlut {
  u32 tmem, address, count;
};
std::vector<SavedTlut> savedTluts();
// A repeated TMEM offset keeps its first record.
void restoreTluts(const std::vector<SavedTlut>& loads);

// After a save-state load: slots emptied, maps dirty, arrays resent, every
// texture rehashed.
void forgetHandedOver();
// After a picture written behind the game's back: maps dirty and every
// texture rehashed; zezedo still holds the palettes and arrays it was given.
void forgetTextureContents();

}  // namespace rt::gfx
