#pragma once
// ImGui's file access through the SDL layer's streams.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sdl/iostream.h"

namespace zezedo::imgui::files {

sdl3::IOStream* open(const char* name, const char* mode);
// A null stream counts as closed.
bool close(sdl3::IOStream* stream);
// -1 for a null stream or an unknown size.
int64_t size(sdl3::IOStream* stream);
// Element counts moved; a short transfer gives the whole elements done.
uint64_t read(void* data, uint64_t elementSize, uint64_t count, sdl3::IOStream* stream);
uint64_t write(const void* data, uint64_t elementSize, uint64_t count, sdl3::IOStream* stream);

// A whole file (empty when missing) and a whole file replaced.
std::vector<char> read_all(const char* name);
bool write_all(const char* name, const char* data, size_t size);

}  // namespace zezedo::imgui::files
