#include "runtime/audio/audio.h"

namespace rt::audio {

// The DSP emulation's frame: front L/R, rear L/R, back L/R, side L/R. SDL's
// 5.1 is FL FR FC LFE BL BR and 7.1 adds SL SR: the rear pair plays on 5.1's
// back speakers, 7.1 takes back and side; centre and LFE stay silent.
void compose(const u8* data, u32 frames, int channels, const i16* block, std::vector<i16>& out) {
  const size_t ch = size_t(channels);
  out.assign(size_t(frames) * ch, 0);
  for (u32 j = 0; j < frames; ++j) {
    i16* o = &out[j * ch];
    if (block) {
      const i16* b = block + size_t(j) * 8;
      o[0] = b[0];
      o[1] = b[1];
      if (channels == 6) {
        o[4] = b[2];
        o[5] = b[3];
      } else if (channels == 8) {
        o[4] = b[4];
        o[5] = b[5];
        o[6] = b[6];
        o[7] = b[7];
      }
    } else {
      const u8* f = data + size_t(j) * 4;
      o[0] = i16(u16(f[0] << 8 | f[1]));
      o[1] = i16(u16(f[2] << 8 | f[3]));
    }
  }
}

}  // namespace rt::audio
