#include <gtest/gtest.h>

#include <vector>

#include "runtime/audio/audio.h"

namespace {

using namespace rt;

// A block's frame j, channel c holds (c + 1) * 100 + j, so every output
// sample says where it came from.
std::vector<i16> discrete(u32 frames) {
  std::vector<i16> b(frames * 8);
  for (u32 j = 0; j < frames; ++j)
    for (int c = 0; c < 8; ++c) b[j * 8 + u32(c)] = i16((c + 1) * 100 + int(j));
  return b;
}

TEST(Compose, ChannelsFromTheDiscreteBlock) {
  // Which block channel lands on each output channel; -1 silent. SDL's
  // orders: 5.1 FL FR FC LFE BL BR, 7.1 adds SL SR.
  struct Case {
    int channels;
    std::vector<int> from;
  };
  const Case cases[] = {
      {2, {0, 1}},
      {6, {0, 1, -1, -1, 2, 3}},  // the rear pair on 5.1's back speakers
      {8, {0, 1, -1, -1, 4, 5, 6, 7}},
  };
  const std::vector<i16> block = discrete(160);
  const std::vector<u8> stereo(640, 0x55);  // ignored when there is a block
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    std::vector<i16> out = {1, 2, 3};  // reused: resized and cleared
    audio::compose(stereo.data(), 160, c.channels, block.data(), out);
    ASSERT_EQ(out.size(), size_t(160 * c.channels));
    for (u32 j = 0; j < 160; ++j)
      for (int ch = 0; ch < c.channels; ++ch) {
        const int src = c.from[size_t(ch)];
        ASSERT_EQ(out[j * u32(c.channels) + u32(ch)], src < 0 ? 0 : (src + 1) * 100 + int(j)) << j << ":" << ch;
      }
  }
}

TEST(Compose, StereoWithoutABlock) {
  // Big-endian left and right; -32768 and 32767 survive.
  const std::vector<u8> data = {0x12, 0x34, 0xFE, 0xDC, 0x80, 0x00, 0x7F, 0xFF};
  for (int channels : {2, 6, 8}) {
    SCOPED_TRACE(channels);
    std::vector<i16> out;
    audio::compose(data.data(), 2, channels, nullptr, out);
    ASSERT_EQ(out.size(), size_t(2 * channels));
    std::vector<i16> want(size_t(2 * channels), 0);
    want[0] = 0x1234;
    want[1] = i16(0xFEDC);
    want[size_t(channels)] = -32768;
    want[size_t(channels) + 1] = 32767;
    EXPECT_EQ(out, want);
  }
}

}  // namespace
