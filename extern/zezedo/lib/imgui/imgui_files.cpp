/*
 * Moves bytes between memory and SDL streams for ImGui, counting in elements as the C file
 * functions do. Reads and writes share one loop, and the whole-file helpers open, transfer and
 * close in one call.
 */
#include "zezedo/lib/imgui/imgui_files.hpp"

namespace zezedo::imgui::files {
namespace {

// Repeats partial moves until all bytes are done or one moves nothing. With 4-byte elements and a
// count of 3, a stop after 10 of 12 bytes gives 10 / 4 = 2. The early return on a zero total also
// keeps that division from seeing a zero element size.
template <typename Buffer, typename Move>
uint64_t transfer(Buffer* data, uint64_t elementSize, uint64_t count, sdl3::IOStream* stream, Move move) {
  const uint64_t total = elementSize * count;
  if (total == 0 || !data || !stream) return 0;
  uint64_t done = 0;
  while (done < total) {
    const size_t moved = move(stream, data + done, size_t(total - done));
    if (moved == 0) return done / elementSize;
    done += moved;
  }
  return count;
}

}  // namespace

sdl3::IOStream* open(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  return sdl3::IOFromFile(name, mode);
}

bool close(sdl3::IOStream* stream) { return !stream || sdl3::CloseIO(stream); }

int64_t size(sdl3::IOStream* stream) {
  if (!stream) return -1;
  const int64_t s = sdl3::GetIOSize(stream);
  return s < 0 ? -1 : s;
}

uint64_t read(void* data, uint64_t elementSize, uint64_t count, sdl3::IOStream* stream) {
  return transfer(static_cast<uint8_t*>(data), elementSize, count, stream, [](sdl3::IOStream* s, uint8_t* p, size_t n) {
    return sdl3::ReadIO(s, p, n);
  });
}

uint64_t write(const void* data, uint64_t elementSize, uint64_t count, sdl3::IOStream* stream) {
  return transfer(static_cast<const uint8_t*>(data), elementSize, count, stream,
                  [](sdl3::IOStream* s, const uint8_t* p, size_t n) { return sdl3::WriteIO(s, p, n); });
}

std::vector<char> read_all(const char* name) {
  sdl3::IOStream* stream = open(name, "rb");
  std::vector<char> out;
  if (!stream) return out;
  const int64_t n = size(stream);
  if (n > 0) {
    out.resize(size_t(n));
    // Trims the result to the bytes really read, should the stream end before its reported size.
    out.resize(size_t(read(out.data(), 1, uint64_t(n), stream)));
  }
  close(stream);
  return out;
}

bool write_all(const char* name, const char* data, size_t size) {
  sdl3::IOStream* stream = open(name, "wb");
  if (!stream) return false;
  const bool ok = write(data, 1, size, stream) == size || size == 0;
  // The close comes first so that it runs even after a failed write; its own failure fails the
  // call too.
  return close(stream) && ok;
}

}  // namespace zezedo::imgui::files
