#pragma once
// MD5 (RFC 1321), the digest the achievements service names games by.
#include <cstddef>
#include <cstdint>

namespace rcx {

class Md5 {
 public:
  Md5();
  void append(const void* data, size_t size);
  // The 16 digest bytes; the object is spent afterwards.
  void finish(uint8_t digest[16]);

 private:
  void block(const uint8_t* p);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes appended
  uint8_t pending_[64];
  size_t used_ = 0;
};

// The digest as 32 lower-case hexadecimal digits and a zero.
void md5Hex(const uint8_t digest[16], char out[33]);

}  // namespace rcx
