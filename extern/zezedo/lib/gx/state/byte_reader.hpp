#pragma once
// A cursor over one span of the command stream. Every read checks the bytes
// left first; running past the end means a malformed stream and is fatal.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace zezedo {

struct ByteReader {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;

  uint64_t remaining() const { return size - pos; }

  // Big-endian; floats are the big-endian bits of their IEEE-754 pattern.
  template <typename T>
  T read() {
    static_assert(std::is_arithmetic_v<T>);
    need(sizeof(T));
    if constexpr (std::is_floating_point_v<T>) {
      static_assert(sizeof(T) == 4);
      return std::bit_cast<float>(read<uint32_t>());
    } else {
      std::make_unsigned_t<T> v = 0;
      for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<decltype(v)>((uint64_t(v) << 8) | data[pos + i]);
      pos += sizeof(T);
      return static_cast<T>(v);
    }
  }
  const uint8_t* take(uint64_t n) {
    need(n);
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  void skip(uint64_t n) {
    need(n);
    pos += n;
  }
  // u16 length, then that many bytes.
  std::string read_string() {
    uint16_t n = read<uint16_t>();
    const uint8_t* p = take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  void need(uint64_t n) const {
    if (n > size - pos) overrun(n);
  }
  [[noreturn]] void overrun(uint64_t n) const;
};

}  // namespace zezedo

namespace zezedo::gx {

// " 12 34 [56] 78": bytes [from, to) of data, the one at `mark` bracketed.
std::string hex_dump(const uint8_t* data, uint64_t from, uint64_t to, uint64_t mark);

}  // namespace zezedo::gx
