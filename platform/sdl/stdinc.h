#pragma once
// Basic types of the SDL3-shaped layer. The layer keeps SDL3's names without
// the SDL_ prefix, in namespace sdl3, and SDL3's conventions: calls report
// success as true and leave the reason in GetError().
#include <cstddef>
#include <cstdint>

namespace sdl3 {

using Uint8 = std::uint8_t;
using Sint8 = std::int8_t;
using Uint16 = std::uint16_t;
using Sint16 = std::int16_t;
using Uint32 = std::uint32_t;
using Sint32 = std::int32_t;
using Uint64 = std::uint64_t;
using Sint64 = std::int64_t;

// Frees memory the layer hands out for the caller to own (GetPrefPath,
// GetAudioPlaybackDevices, LoadFile).
void free(void* mem);

}  // namespace sdl3
