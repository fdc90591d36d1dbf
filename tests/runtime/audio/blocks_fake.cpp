#include "blocks_fake.h"

#include <cstring>

#include "runtime/audio/discrete.h"

namespace audiotest {
namespace {
struct Entry {
  std::vector<rt::u8> stereo;
  std::vector<rt::i16> frames8;
};
std::vector<Entry> s_blocks;
int s_lookups = 0;

const rt::i16* find(const rt::u8* block, rt::u32 frames) {
  ++s_lookups;
  if (frames != 160) return nullptr;
  for (const Entry& e : s_blocks)
    if (std::memcmp(e.stereo.data(), block, 640) == 0) return e.frames8.data();
  return nullptr;
}
}  // namespace

void addDiscreteBlock(const std::vector<rt::u8>& stereo, const std::vector<rt::i16>& frames8) {
  s_blocks.push_back({stereo, frames8});
}
void clearDiscreteBlocks() { s_blocks.clear(); }
int discreteLookups() { return s_lookups; }

}  // namespace audiotest

namespace rt {
// MusyX's is the one asked while AX is not the microcode (the stand-in says so).
const i16* musyxDiscreteBlock(const u8* block, u32 frames) { return audiotest::find(block, frames); }
const i16* axDiscreteBlock(const u8* block, u32 frames) { return audiotest::find(block, frames); }
}  // namespace rt
