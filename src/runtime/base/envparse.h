#pragma once
// Small readers for the values of diagnostic switches.
#include <optional>

#include "runtime/base/types.h"

namespace rt {

// A hexadecimal number at `p` (an optional "0x" first), advancing `p` past
// it; nothing when there are no digits or the number needs more than 32 bits.
inline std::optional<u32> parseHex(const char*& p) {
  const char* q = p;
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
  u64 v = 0;
  int digits = 0;
  for (;; ++q, ++digits) {
    char c = *q;
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) break;
    v = v * 16 + u64(d);
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  if (!digits) return std::nullopt;
  p = q;
  return u32(v);
}

}  // namespace rt
