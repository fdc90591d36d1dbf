#pragma once
// A byte buffer that either owns its memory and grows, or is a fixed view
// into memory it does not own (a mapped staging range), which never grows.
#include <cstddef>
#include <cstdint>

namespace zezedo {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { free_owned(); }
  ByteBuffer(ByteBuffer&& other) noexcept { take(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      free_owned();
      take(other);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Frees owned memory and becomes an empty view of [data, data + capacity).
  void point_at(uint8_t* data, uint64_t capacity);

  // Whether n bytes at that alignment (a power of two, or 0) fit without
  // growing.
  bool fits(uint64_t n, uint64_t alignment) const;
  // Appends n bytes (data may be null: zeros) after padding size up to the
  // alignment; returns the write position. Growing a view is a programming
  // error: callers test fits() first.
  uint64_t append(const void* src, uint64_t n, uint64_t alignment = 0);
  // Grows once so that n more bytes fit; a view must already hold them.
  void reserve_extra(uint64_t n);

  uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;
  bool owned = true;

 private:
  void free_owned();
  void take(ByteBuffer& other);
  void grow(uint64_t needed);
};

}  // namespace zezedo
