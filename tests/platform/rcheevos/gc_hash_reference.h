#pragma once
// The GameCube disc hash computed apart from the product, from the public
// description of the algorithm: MD5 (OpenSSL's) over the boot block and
// apploader (0x2440 bytes, then the apploader's 0x20-byte header, code and
// trailer, whose sizes are the big-endian words at 0x2454 and 0x2458; at
// most 1 MiB), then over every non-empty section of main.dol (its offset
// is the word at 0x420; section offsets at +0x00, sizes at +0x90, 18 of
// each) in order.
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gcref {

inline unsigned word(const std::vector<unsigned char>& d, size_t at) {
  return unsigned(d.at(at)) << 24 | unsigned(d.at(at + 1)) << 16 | unsigned(d.at(at + 2)) << 8 | d.at(at + 3);
}

// "" when the image is too short for what it claims.
inline std::string hashOfIso(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 0x2460) return "";
  size_t head = 0x2440 + 0x20 + size_t(word(d, 0x2454)) + word(d, 0x2458);
  if (head > 0x100000) head = 0x100000;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  EVP_DigestUpdate(ctx, d.data(), head);
  const size_t dol = word(d, 0x420);
  for (int i = 0; i < 18; ++i) {
    const size_t at = word(d, dol + i * 4), n = word(d, dol + 0x90 + i * 4);
    if (!n) continue;
    if (dol + at + n > d.size()) {
      EVP_MD_CTX_free(ctx);
      return "";
    }
    EVP_DigestUpdate(ctx, d.data() + dol + at, n);
  }
  unsigned char md[16];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace gcref
