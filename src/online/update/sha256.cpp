/*
 * Computes SHA-256 over data that arrives in pieces of arbitrary size. Input passes through add(),
 * which hands whole 64-byte blocks to block() and keeps the rest in a buffer for the next call;
 * hex() appends the padding and prints the state. The pieces may be cut anywhere without changing
 * the digest, but hex() comes last and once, because its padding becomes part of the state.
 */
#include "online/update/sha256.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rt::update {
namespace {

constexpr u32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The count must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value.
constexpr u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

// Reads exactly 64 bytes as big-endian words, whatever the host's byte order. The sums rely on u32
// wrapping around.
void Sha256::block(const u8* p) {
  u32 w[64];
  for (int i = 0; i < 16; ++i) w[i] = u32(p[4 * i]) << 24 | u32(p[4 * i + 1]) << 16 | u32(p[4 * i + 2]) << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  u32 a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
  for (int i = 0; i < 64; ++i) {
    u32 t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}

void Sha256::add(const void* data, size_t size) {
  const u8* p = static_cast<const u8*>(data);
  bytes_ += size;
  // Fills up a started block first. With 60 bytes waiting and 10 arriving, 4 complete the block
  // and 6 remain for the steps below.
  if (used_) {
    size_t take = std::min(size, pending_.size() - used_);
    memcpy(pending_.data() + used_, p, take);
    used_ += take;
    p += take;
    size -= take;
    // Still short of a block, so the input is used up and the bytes wait.
    if (used_ < pending_.size()) return;
    block(pending_.data());
    used_ = 0;
  }
  for (; size >= 64; p += 64, size -= 64) block(p);
  memcpy(pending_.data(), p, size);
  used_ = size;
}

std::string Sha256::hex() {
  // Taken before the padding, because add() counts the padding bytes too.
  const u64 bits = bytes_ * 8;
  const u8 one = 0x80;
  add(&one, 1);
  const u8 zero = 0;
  while (used_ != 56) add(&zero, 1);
  // The length fills bytes 56 to 63, most significant first, so this add() completes the last
  // block and leaves nothing pending.
  u8 length[8];
  for (int i = 0; i < 8; ++i) length[i] = u8(bits >> (56 - 8 * i));
  add(length, 8);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (u32 word : h_) {
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 15];
  }
  return out;
}

std::string sha256File(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rbe");
  if (!f) return {};
  Sha256 digest;
  std::vector<u8> chunk(1 << 20);
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) digest.add(chunk.data(), n);
  // fread() returns 0 both at the end and on an error; without this test a partly read file would
  // yield a digest.
  const bool failed = ferror(f);
  fclose(f);
  return failed ? std::string() : digest.hex();
}

}  // namespace rt::update
