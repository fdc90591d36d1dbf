// The product's road: guest stores to the write-gather pipe go through the
// runtime's FIFO and command processor into the bridge, and zezedo's buffer
// receives the filtered stream, display lists expanded.
#include <cstring>

#include "bridge_support.h"
#include "guest_fifo.h"
#include "runtime/cpu/access.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pe.h"
#include "runtime/hw/pi.h"

BT_CINEMATIC_SKIP

namespace {

using namespace bt;
using rt::u16;
using rt::u32;
namespace g = rt::gfx;

constexpr u32 kBase = 0x00100000;
constexpr u32 kGatherPipe = 0xCC008000;
constexpr u32 kList = 0x00180000;

void store(const Bytes& b) {
  size_t i = 0;
  for (; i + 4 <= b.size(); i += 4)
    rt::wr32(kGatherPipe, u32(b[i]) << 24 | u32(b[i + 1]) << 16 | u32(b[i + 2]) << 8 | b[i + 3]);
  for (; i < b.size(); ++i) rt::wr8(kGatherPipe, b[i]);
}

class BridgeFifo : public Bridge {
 protected:
  static void SetUpTestSuite() {
    Bridge::SetUpTestSuite();
    registerGuestFifo();
    rt::gxSetSink(g::onCommand);
  }
  void SetUp() override {
    Bridge::SetUp();
    rt::gxReset();
    linkGuestFifo(kBase, 0x1000);
  }
};

// NOPs pad the gather pipe's last line and display lists; zezedo gets them too.
Bytes withoutTrailingNops(Bytes b) {
  while (!b.empty() && b.back() == 0) b.pop_back();
  return b;
}

TEST_F(BridgeFifo, GatherPipeWritesReachZezedoFiltered) {
  const Bytes draw = {0x98, 0x00, 0x04, 1, 2, 3, 4};
  store(cat({cp(0x50, 0x200), cp(0x70, 0), cp(0xA0, 0x00200000), bp(0xFE, 0xFF), bp(0x41, 0x123456), bp(0x7E, 0x5C5210),
             xf(0x1020, {1, 2}), draw}));
  rt::gxFlushGatherPipe();
  const Bytes got = withoutTrailingNops(stream());
  // The array base and the marker stay with the bridge.
  EXPECT_EQ(got, cat({cp(0x50, 0x200), cp(0x70, 0), bp(0xFE, 0xFF), bp(0x41, 0x123456), xf(0x1020, {1, 2}), draw}));
  EXPECT_EQ(g::shadow().bp[0x41], 0x56u);
  EXPECT_EQ(g::shadow().arrays[0].base, 0x00200000u);
  EXPECT_EQ(g::frameDraws().draws, 1u);
}

TEST_F(BridgeFifo, DisplayListsArriveCommandByCommand) {
  const Bytes body = cat({bp(0x42, 0x000777), cp(0x30, 0x5)});
  Bytes list = body;
  list.resize(32, 0);
  std::memcpy(rt::physPtr(kList, 32), list.data(), 32);
  store(cat({{0x40}, be32(kList), be32(32)}));
  rt::gxFlushGatherPipe();
  // The call itself stays with the runtime; the list's NOP padding follows.
  EXPECT_EQ(withoutTrailingNops(stream()), body);
  EXPECT_EQ(g::shadow().bp[0x42], 0x777u);
  EXPECT_EQ(g::shadow().cpMtxA, 5u);
}

}  // namespace
