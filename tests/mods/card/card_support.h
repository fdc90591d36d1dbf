#pragma once
// Saves and cards made for the card and Dolphin-import tests.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mods/card/card.h"

namespace cardtest {

using rt::u16;
using rt::u32;
using rt::u8;
using Bytes = std::vector<u8>;

inline u16 be16(const Bytes& b, size_t at) { return u16(b[at] << 8 | b[at + 1]); }
inline void setBe16(Bytes& b, size_t at, u32 v) {
  b[at] = u8(v >> 8);
  b[at + 1] = u8(v);
}

// A save of `blocks` blocks: game ID, name field, the modification time and
// a fill per block.
inline Bytes makeGci(const std::string& id, const std::string& name, u32 blocks, u8 fill = 0x10,
                     u32 modTime = 0x2D000000) {
  Bytes g(rt::card::kEntryBytes + size_t(blocks) * rt::card::kBlockBytes, 0);
  memset(g.data(), 0xFF, rt::card::kEntryBytes);
  memcpy(g.data(), id.data(), 6);
  g[6] = 0xFF;
  g[7] = 0x02;
  memset(g.data() + 8, 0, 32);
  memcpy(g.data() + 8, name.data(), std::min<size_t>(name.size(), 32));
  for (int i = 0; i < 4; ++i) g[0x28 + i] = u8(modTime >> (24 - 8 * i));
  setBe16(g, 0x36, 0x1234);  // meaningless off a card
  setBe16(g, 0x38, blocks);
  for (u32 i = 0; i < blocks; ++i)
    memset(g.data() + rt::card::kEntryBytes + size_t(i) * rt::card::kBlockBytes, u8(fill + i), rt::card::kBlockBytes);
  return g;
}

// A formatted card holding `saves`.
inline Bytes cardWith(const std::vector<Bytes>& saves, size_t bytes = rt::card::kNewCardBytes) {
  Bytes card(bytes, 0);
  rt::card::format(card, 0);
  std::string why;
  for (const Bytes& s : saves) rt::card::putFile(card, s, why);
  return card;
}

}  // namespace cardtest
