/*
 * Implements append-only storage in which size is the write position and capacity the end of the
 * memory. An append rounds size up, makes room and copies. An owned block grows through realloc,
 * while a view that runs out ends the process through a fatal log.
 */
#include "zezedo/lib/core/byte_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zezedo/lib/core/logging.hpp"

namespace zezedo {
namespace {

constexpr Module Log{"zezedo::gfx"};

uint64_t align_up(uint64_t value, uint64_t alignment) {
  // Works for powers of two only: 13 at alignment 8 gives (13 + 7) & ~7 = 16.
  return alignment ? (value + alignment - 1) & ~(alignment - 1) : value;
}

}  // namespace

void ByteBuffer::free_owned() {
  if (owned) std::free(data);
  data = nullptr;
}

void ByteBuffer::take(ByteBuffer& other) {
  data = other.data;
  size = other.size;
  capacity = other.capacity;
  owned = other.owned;
  other.data = nullptr;
  other.size = 0;
  other.capacity = 0;
  // The emptied source owns a null block, which can be freed harmlessly and grown again.
  other.owned = true;
}

void ByteBuffer::point_at(uint8_t* view, uint64_t viewCapacity) {
  free_owned();
  data = view;
  size = 0;
  capacity = viewCapacity;
  owned = false;
}

bool ByteBuffer::fits(uint64_t n, uint64_t alignment) const {
  const uint64_t at = align_up(size, alignment);
  // Subtracting from capacity keeps a huge n from wrapping the sum.
  return at <= capacity && n <= capacity - at;
}

void ByteBuffer::grow(uint64_t needed) {
  // Doubling keeps repeated appends cheap: 64 bytes that need 70 become 128.
  const uint64_t wanted = data ? std::max(needed, capacity * 2) : needed;
  auto* grown = static_cast<uint8_t*>(std::realloc(data, wanted));
  if (!grown) Log.fatal("Out of memory growing a byte buffer to {} bytes", wanted);
  std::memset(grown + capacity, 0, wanted - capacity);
  data = grown;
  capacity = wanted;
}

void ByteBuffer::reserve_extra(uint64_t n) {
  if (n <= capacity - size) return;
  if (!owned) Log.fatal("Byte buffer view overflow: {} bytes needed, {} available", size + n, capacity);
  grow(size + n);
}

uint64_t ByteBuffer::append(const void* src, uint64_t n, uint64_t alignment) {
  const uint64_t at = align_up(size, alignment);
  const uint64_t end = at + n;
  if (end > capacity) {
    if (!owned) Log.fatal("Byte buffer view overflow: {} bytes needed, {} available", end, capacity);
    grow(end);
  }
  // Padding is cleared because a view's memory may hold old bytes.
  if (at > size) std::memset(data + size, 0, at - size);
  if (n) {
    if (src)
      std::memcpy(data + at, src, n);
    else
      std::memset(data + at, 0, n);
  }
  size = end;
  return at;
}

}  // namespace zezedo
