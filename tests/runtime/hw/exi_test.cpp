// The external interface with the memory card in slot A and the clock/SRAM
// chip, driven through EXI register writes the way the console's card and
// OS libraries issue them, over real image files.
#include "runtime/hw/exi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "dev_fakes.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/card.h"
#include "runtime/hw/hw.h"
#include "runtime/hw/io.h"

namespace rt {
namespace {

using namespace devtest;
using Bytes = std::vector<u8>;

// Each channel owns a block of five registers, 0x14 bytes apart: status at 0x00, DMA address at
// 0x04, DMA length at 0x08, control at 0x0C and immediate data at 0x10. Channel 2's status
// register is therefore at 0xCC006828.
constexpr u32 kExi = 0xCC006800;
// Bit 0x10 is the external interface's bit in both registers: SetUp enables it in the mask, and
// the erase test looks for it in the cause.
constexpr u32 kPiCause = 0xCC003000, kPiMask = 0xCC003004;
constexpr u32 kBuf = 0x00100000;  // guest physical address of DMA buffers
// These values go into bits 2 and 3 of the control register.
enum Mode : u32 { kRead = 0, kWrite = 1, kReadWrite = 2 };

u32 reg(int ch, u32 r) { return ioRead(kExi + 0x14 * u32(ch) + r, 4); }
void regW(int ch, u32 r, u32 v) { ioWrite(kExi + 0x14 * u32(ch) + r, v, 4); }

// The interrupt masks the libraries keep in the status register.
u32 s_masks = 0;
// A status write replaces the whole register, so the masks must go along each time. With no masks,
// device 0 gives 0xB0 and device 1 gives 0x130.
void select(int ch, int dev) { regW(ch, 0, s_masks | 1u << (7 + dev) | 3u << 4); }
// Leaving the device bits at zero ends the selection, and writing 0x8 acknowledges the finished
// transfer. Bit 0x2 is left out on purpose: writing it would also clear a pending card interrupt
// before a test could see it.
void deselect(int ch) { regW(ch, 0, s_masks | 0x8); }

// An immediate transfer of up to 4 bytes, most significant first.
u32 imm(int ch, Bytes out, Mode mode) {
  // The first byte goes to the top of the word whatever the length, so {0x83, 0x00} becomes
  // 0x83000000. The list must hold 1 to 4 bytes, since the length field below stores the size
  // minus one.
  u32 data = 0;
  for (size_t i = 0; i < out.size(); ++i) data |= u32(out[i]) << (24 - 8 * i);
  regW(ch, 0x10, data);
  // Bit 0 starts the transfer, so the data register has to be filled first. A two-byte write sends
  // 0x15: length 1 in bits 4 and 5, mode 1 in bits 2 and 3, and the start bit.
  regW(ch, 0x0C, u32(out.size() - 1) << 4 | mode << 2 | 1);
  return reg(ch, 0x10);
}
// The zeros only set the length. The answer is left-aligned like the output, so a one-byte read
// has to be shifted down by 24.
u32 immRead(int ch, u32 n) { return imm(ch, Bytes(n, 0), kRead); }
// Bit 1 of the control value picks DMA over immediate. Address and length come first because the
// control write starts the transfer: 3 for a read, 7 for a write.
void dma(int ch, u32 len, Mode mode) {
  regW(ch, 0x04, kBuf);
  regW(ch, 0x08, len);
  regW(ch, 0x0C, mode << 2 | 2 | 1);
}

// Splits an address into the card's fields: 7 bits from bit 17, 8 from bit 9, a 2-bit page number
// from bit 7 and a 7-bit offset in the 128-byte page. 0x5FE0 becomes {0x00, 0x2F, 0x03, 0x60}.
Bytes addrBytes(u32 a) { return {u8((a >> 17) & 0x7F), u8(a >> 9), u8((a >> 7) & 3), u8(a & 0x7F)}; }

// The card library's sequences.
Bytes cardRead(u32 addr, u32 len) {
  Bytes a = addrBytes(addr);
  select(0, 0);
  imm(0, {0x52, a[0], a[1], a[2]}, kWrite);
  imm(0, {a[3]}, kWrite);
  imm(0, {0, 0, 0, 0}, kWrite);  // the card's latency
  dma(0, len, kRead);
  deselect(0);
  // The buffer is shared by every DMA here, so the bytes are copied out before the next transfer
  // can overwrite them.
  const u8* p = physPtr(kBuf, len);
  return Bytes(p, p + len);
}
void cardWritePage(u32 addr, const Bytes& data) {
  Bytes a = addrBytes(addr);
  select(0, 0);
  imm(0, {0xF2, a[0], a[1], a[2]}, kWrite);
  imm(0, {a[3]}, kWrite);
  // Multiples of 32 bytes go by DMA and other sizes in immediate pieces of up to four, so the
  // caller picks the path through the size. 130 bytes make 32 full pieces and one of two bytes.
  if (data.size() % 32 == 0) {
    std::memcpy(physPtr(kBuf, u32(data.size())), data.data(), data.size());
    dma(0, u32(data.size()), kWrite);
  } else {
    for (size_t i = 0; i < data.size(); i += 4)
      imm(0, Bytes(data.begin() + i, data.begin() + std::min(data.size(), i + 4)), kWrite);
  }
  deselect(0);
}
// The whole command travels in one immediate transfer, which limits it to four bytes.
void cardSimple(Bytes cmd) {
  select(0, 0);
  imm(0, cmd, kWrite);
  deselect(0);
}
u8 cardStatus() {
  select(0, 0);
  imm(0, {0x83, 0x00}, kWrite);
  u8 s = u8(immRead(0, 1) >> 24);
  deselect(0);
  return s;
}
u32 cardDeviceId() {
  select(0, 0);
  imm(0, {0x00, 0x00}, kWrite);
  u32 id = immRead(0, 4);
  deselect(0);
  return id;
}

std::string tempDir() {
  char tmpl[] = "/tmp/qv_exi_XXXXXX";
  return mkdtemp(tmpl);
}
Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void writeFile(const std::string& path, const Bytes& b) {
  // The stream is a temporary that closes at the end of the statement, so the image is complete on
  // disk before a card is opened from it. An existing file is truncated.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Changes one byte in place through its own descriptor, without the card code knowing, and does
// not truncate. A failed ASSERT leaves only this helper; the calling test runs on.
void pokeFile(const std::string& path, long at, u8 v) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &v, 1, at), 1);
  close(fd);
}
// Mixes three bytes of the index so that a wrong address shows: offsets 0x000, 0x400 and 0x20000
// would all hold 0 if only the low byte were used, but here hold 0, 4 and 2.
Bytes patterned(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = u8(i ^ (i >> 8) ^ (i >> 16));
  return b;
}

class Exi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    reset();
    // J5_NO_CARD is set just around hwInit, so that a test decides for itself when and from which
    // image its card is opened.
    qvtest::setEnv("J5_NO_CARD", "1");
    hwInit();
    qvtest::setEnv("J5_NO_CARD", nullptr);
    dir_ = tempDir();
    path_ = dir_ + "/card.raw";
    qvtest::setEnv("J5_CARD_A", path_.c_str());
    s_masks = 0;
    for (int ch = 0; ch < 3; ++ch) regW(ch, 0, 0x80A);  // clears what an earlier case raised
    ioWrite(kPiMask, 0x10, 4);
    // The write hook and the clock are global and the tests that set them do not put them back, so
    // they are reset here.
    cardSetWriteHook(nullptr);
    exiSetClock(nullptr);
  }
  void TearDown() override {
    // The card is detached first so that its image file is closed before the folder goes.
    cardDetach(0);
    std::filesystem::remove_all(dir_);
  }
  // A card from `image` (none: a new card) as the start-up opens it.
  void openCard(const Bytes* image = nullptr) {
    // The order matters: the image must be on disk before the card opens, and the SRAM defaults
    // must come before exiCardInit, which may store a flash ID there that the defaults would wipe
    // out.
    if (image) writeFile(path_, *image);
    exiSramDefaults();
    exiCardInit();
  }
  std::string dir_, path_;
};

TEST_F(Exi, AFreshStartCreatesAnErasedCardInTheUserFolder) {
  std::string home = dir_ + "/data";
  // The child process keeps the changes to the environment and the working folder away from the
  // other tests. Its exit code tells which step failed.
  auto r = qvtest::runChild([&] {
    qvtest::setEnv("J5_CARD_A", nullptr);
    qvtest::setEnv("XDG_DATA_HOME", home.c_str());
    if (chdir(dir_.c_str()) != 0) _exit(3);
    exiCardInit();
    if (cardDeviceId() != 4) _exit(2);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string card = home + "/Quorvane/saves/GKVE7Q_A.raw";
  EXPECT_EQ(readFile(card), Bytes(524288, 0xFF));
  EXPECT_NE(qvtest::stripStamps(r.err).find("slot A: new card " + card + " (unformatted)"), std::string::npos) << r.err;
}

TEST_F(Exi, TheImagePathPrefersTheSwitchThenTheWorkingFolder) {
  EXPECT_EQ(cardImagePath(0), path_);
  EXPECT_EQ(cardImagePath(1), "");
  auto r = qvtest::runChild([&] {
    qvtest::setEnv("J5_CARD_A", "");
    qvtest::setEnv("XDG_DATA_HOME", (dir_ + "/data").c_str());
    if (chdir(dir_.c_str()) != 0) _exit(3);
    // With no image in the working folder the data folder is chosen. Once saves/GKVE7Q_A.raw
    // exists below, the same call returns that relative path instead.
    if (cardImagePath(0) != dir_ + "/data/Quorvane/saves/GKVE7Q_A.raw") _exit(4);
    mkdir("saves", 0755);
    writeFile("saves/GKVE7Q_A.raw", Bytes(16, 0));
    if (cardImagePath(0) != "saves/GKVE7Q_A.raw") _exit(5);
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(Exi, EveryImageSizeIsReadWithItsDeviceId) {
  // Device ID and size in Mbit are the same number: 0x80000 bytes times 8 is 4 Mbit. The last two
  // sizes match no card, one longer and one shorter than the 4 Mbit card they are read as.
  struct Case {
    u32 bytes, mbit, cardBytes;
  } cases[] = {{0x80000, 4, 0x80000},    {0x100000, 8, 0x100000},  {0x200000, 16, 0x200000},
               {0x400000, 32, 0x400000}, {0x800000, 64, 0x800000}, {0x1000000, 128, 0x1000000},
               {1'000'000, 4, 0x80000},  {0x1000, 4, 0x80000}};
  for (const auto& c : cases) {
    Bytes image = patterned(c.bytes);
    testing::internal::CaptureStderr();
    openCard(&image);
    std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
    EXPECT_EQ(cardDeviceId(), c.mbit) << c.bytes;
    if (c.bytes == c.cardBytes) {
      // A card has 8192-byte blocks, five of which are not counted as usable: 0x80000 / 8192 - 5 =
      // 59.
      EXPECT_NE(err.find("slot A: " + path_ + " (" + std::to_string(c.mbit) + " Mbit, " +
                         std::to_string(c.cardBytes / 8192 - 5) + " blocks)"),
                std::string::npos)
          << err;
    } else {
      EXPECT_NE(err.find("slot A: " + path_ + " has " + std::to_string(c.bytes) +
                         " bytes, no memory card size: read as a 4 Mbit (59-block) card"),
                std::string::npos)
          << err;
    }
    // The last byte of the card, and the first byte past it wraps to 0.
    Bytes tail = cardRead(c.cardBytes - 32, 64);
    for (u32 i = 0; i < 64; ++i) {
      // The read starts 32 bytes before the end, so i = 31 is the card's last byte and i = 32 is
      // address 0.
      u32 at = (c.cardBytes - 32 + i) % c.cardBytes;
      u8 want = at < c.bytes ? image[at] : 0xFF;  // a short file leaves the rest erased
      ASSERT_EQ(tail[i], want) << c.bytes << " at " << at;
    }
    // The next case writes its image over the same path, so this card has to let go of the file
    // first.
    cardDetach(0);
  }
}

TEST_F(Exi, ReadsTakeTheAddressFromTheArgumentBytes) {
  Bytes image = patterned(0x80000);
  openCard(&image);
  struct Case {
    Bytes args;
    u32 addr;
  } cases[] = {
      {{0x00, 0x02, 0x00, 0x00}, 0x400}, {{0x01, 0x00, 0x00, 0x00}, 0x20000}, {{0x00, 0x00, 0x03, 0x7F}, 0x1FF}};
  for (const auto& c : cases) {
    select(0, 0);
    imm(0, {0x52, c.args[0], c.args[1], c.args[2]}, kWrite);
    imm(0, {c.args[3]}, kWrite);
    // Read-write mode is used so that whatever the card answers during the latency bytes is
    // captured. Five command and address bytes plus these four fill positions 0 to 8.
    EXPECT_EQ(imm(0, {0, 0, 0, 0}, kReadWrite), 0u) << "no data before position 9";
    dma(0, 512, kRead);
    deselect(0);
    // The read from 0x1FF starts on the last byte of a page and runs on through the following
    // ones: unlike page writes, reads do not wrap within a page.
    EXPECT_EQ(std::memcmp(physPtr(kBuf, 512), image.data() + c.addr, 512), 0) << std::hex << c.addr;
  }
}

TEST_F(Exi, APageWriteWrapsAndTheFlushWritesOnlyTheChangedSpan) {
  openCard();
  // Two bytes more than a page: data[128] and data[129] (0x90 and 0x91) wrap round and replace the
  // first two bytes.
  Bytes data(130);
  for (size_t i = 0; i < data.size(); ++i) data[i] = u8(0x10 + i);
  cardWritePage(0x2000, data);
  Bytes back = cardRead(0x2000, 128);
  EXPECT_EQ(back[0], data[128]);
  EXPECT_EQ(back[1], data[129]);
  for (int i = 2; i < 128; ++i) ASSERT_EQ(back[i], data[i]) << i;
  // Marks on the file just outside the span: a flush that wrote more than
  // the changed bytes would overwrite them.
  pokeFile(path_, 0x1FFF, 0xAB);
  pokeFile(path_, 0x2080, 0xAB);
  EXPECT_EQ(readFile(path_)[0x2000], 0xFF) << "nothing written before the flush";
  cardFlushNow();
  Bytes file = readFile(path_);
  ASSERT_EQ(file.size(), 0x80000u);
  EXPECT_EQ(file[0x1FFF], 0xAB);
  EXPECT_EQ(file[0x2080], 0xAB);
  EXPECT_EQ(Bytes(file.begin() + 0x2000, file.begin() + 0x2080), back);
  // A DMA page write of the card library lands the same way.
  Bytes page(128, 0x5C);
  cardWritePage(0x40000, page);
  pokeFile(path_, 0x2000, 0x00);
  cardFlushNow();
  file = readFile(path_);
  EXPECT_EQ(Bytes(file.begin() + 0x40000, file.begin() + 0x40080), page);
  EXPECT_EQ(file[0x2000], 0x00) << "the first span was not written again";
}

TEST_F(Exi, ErasesFillWithOnesAndRaiseTheInterruptWhenAsked) {
  Bytes image(0x80000, 0x00);
  openCard(&image);
  s_masks = 0x1;  // EXI interrupt mask of channel 0
  cardSimple({0x81, 0x01});
  EXPECT_EQ(reg(0, 0) & 0x2, 0u) << "enabling raises nothing";
  // The two argument bytes are the top address fields: 0x30 << 9 is 0x6000, the start of the
  // fourth 8 KB sector.
  cardSimple({0xF1, 0x00, 0x30});  // sector 3
  EXPECT_EQ(reg(0, 0) & 0x2, 0x2u);
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x10, 0x10u);
  // Reads 32 bytes on either side of the sector, so index 0x1F is address 0x5FFF and index 0x2020
  // is address 0x8000.
  Bytes around = cardRead(0x5FE0, 0x2040);
  EXPECT_EQ(around[0x1F], 0x00);
  for (u32 i = 0x20; i < 0x2020; ++i) ASSERT_EQ(around[i], 0xFF) << std::hex << 0x5FE0 + i;
  EXPECT_EQ(around[0x2020], 0x00);
  // Writing the bit clears it and the cause.
  regW(0, 0, s_masks | 0x2);
  EXPECT_EQ(reg(0, 0) & 0x2, 0u);
  EXPECT_EQ(ioRead(kPiCause, 4) & 0x10, 0u);
  cardFlushNow();
  Bytes file = readFile(path_);
  EXPECT_EQ(file[0x5FFF], 0x00);
  EXPECT_EQ(file[0x6000], 0xFF);
  EXPECT_EQ(file[0x7FFF], 0xFF);
  EXPECT_EQ(file[0x8000], 0x00);
  // Without the interrupt enabled, an erase raises nothing.
  cardSimple({0x81, 0x00});
  cardSimple({0xF4, 0x00, 0x00});
  EXPECT_EQ(reg(0, 0) & 0x2, 0u);
  cardFlushNow();
  EXPECT_EQ(readFile(path_), Bytes(0x80000, 0xFF));
}

TEST_F(Exi, StatusCommandsAndTheCommandCount) {
  openCard();
  u32 before = cardCommandCount();
  EXPECT_EQ(cardStatus(), 0x41);
  cardSimple({0x89});
  EXPECT_EQ(cardStatus() & 0x18, 0);
  // Two status reads and one 0x89 make three. A command is counted per selection, not per
  // transfer, as each status read takes two transfers.
  EXPECT_EQ(cardCommandCount(), before + 3);
  // Selecting and deselecting without a byte is no command.
  select(0, 0);
  deselect(0);
  EXPECT_EQ(cardCommandCount(), before + 3);
}

TEST_F(Exi, OnlySlotAAndTheClockAnswer) {
  openCard();
  EXPECT_EQ(reg(0, 0) & 0x1000, 0x1000u) << "a card in slot A";
  EXPECT_EQ(reg(1, 0) & 0x1000, 0u) << "slot B is empty";
  EXPECT_EQ(reg(2, 0) & 0x1000, 0u);
  select(1, 0);
  EXPECT_EQ(immRead(1, 4), 0xFFFFFFFFu);
  deselect(1);
  select(0, 2);
  // A selected device that is absent reads as all ones, while a channel with no selection reads as
  // zero, as checked just below.
  EXPECT_EQ(immRead(0, 4), 0xFFFFFFFFu);
  deselect(0);
  EXPECT_EQ(immRead(0, 4), 0u) << "nothing selected";
  // Every transfer completes at once.
  EXPECT_EQ(reg(0, 0x0C) & 1, 0u);
  EXPECT_EQ(reg(0, 0) & 0x8, 0x8u);
}

i64 s_now = 0;
// Read afresh at each call, so a test moves time by assigning s_now.
i64 fakeNow() { return s_now; }

u32 ipl(u32 command, u32 readBytes) {
  select(0, 1);
  imm(0, {u8(command >> 24), u8(command >> 16), u8(command >> 8), u8(command)}, kWrite);
  u32 v = immRead(0, readBytes);
  deselect(0);
  return v;
}

TEST_F(Exi, TheClockCountsSecondsSince2000) {
  exiSetClock(fakeNow);
  s_now = 1767225600;  // 2026-01-01 00:00:00 UTC
  // 1767225600 minus 946684800, the Unix time of 2000-01-01, is 820540800, or 0x30E87580.
  EXPECT_EQ(ipl(0x20000000, 4), 0x30E87580u);
  s_now = 946684800 + 1;
  EXPECT_EQ(ipl(0x20000000, 4), 1u);
  EXPECT_EQ(ipl(0x20000000, 2), 0u) << "the high bytes first";
}

TEST_F(Exi, SramDefaultsWritesAndForeignCommands) {
  exiSramDefaults();
  select(0, 1);
  imm(0, {0x20, 0x00, 0x01, 0x00}, kWrite);
  dma(0, 64, kRead);
  deselect(0);
  const u8* s = physPtr(kBuf, 64);
  Bytes want(64, 0);
  // Bytes 0 to 3 are two checksums over the four 16-bit words at 0x0C to 0x13, of which only the
  // last is nonzero, 0x002C. Their sum is 0x002C; the sum of their complements is 0x3FFD0, cut to
  // 0xFFD0. Bytes 0x3A and 0x3B are the complemented sums of the two slots' flash IDs, which are
  // zero here.
  want[0] = 0x00, want[1] = 0x2C, want[2] = 0xFF, want[3] = 0xD0, want[0x13] = 0x2C, want[0x3A] = 0xFF,
  want[0x3B] = 0xFF;
  EXPECT_EQ(Bytes(s, s + 64), want);
  // A write command (bit 31) stores from the start.
  select(0, 1);
  imm(0, {0xA0, 0x00, 0x01, 0x00}, kWrite);
  imm(0, {0x12, 0x34, 0x56, 0x78}, kWrite);
  deselect(0);
  EXPECT_EQ(exiSram()[0], 0x12);
  EXPECT_EQ(exiSram()[3], 0x78);
  // An SRAM access at another offset is no command this chip knows.
  select(0, 1);
  imm(0, {0xA0, 0x00, 0x06, 0x00}, kWrite);
  imm(0, {0xEE, 0xEE, 0xEE, 0xEE}, kWrite);
  deselect(0);
  EXPECT_EQ(exiSram()[0], 0x12);
  EXPECT_EQ(ipl(0xA0000600, 4), 0u);
}

// The serial a formatted card carries: the format's generator run from the
// format time over the console's flash ID.
Bytes formattedHeader(const u8 flashId[12], u64 formatTime) {
  // The first 0x2000 bytes are zeroed, which also gives the header the device ID of 0 that marks a
  // formatted card. The rest stays erased.
  Bytes h(0x80000, 0xFF);
  std::fill(h.begin(), h.begin() + 0x2000, 0);
  u64 rand = formatTime;
  for (int i = 0; i < 12; ++i) {
    rand = (rand * 1103515245 + 12345) >> 16;
    // The stored byte is the ID byte plus the generator's low byte, modulo 256, so recovering the
    // ID means running the same steps and subtracting. The generator advances twice per byte, and
    // only the second step is cut to 15 bits.
    h[i] = u8(flashId[i] + u8(rand));
    rand = ((rand * 1103515245 + 12345) >> 16) & 0x7FFF;
  }
  // The format time is stored big-endian after the 12 serial bytes; it is the seed needed to undo
  // them.
  for (int i = 0; i < 8; ++i) h[0x0C + i] = u8(formatTime >> (56 - 8 * i));
  return h;
}

TEST_F(Exi, TheFlashIdComesFromAFormattedCardsSerial) {
  const u8 flashId[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  Bytes image = formattedHeader(flashId, 0x0000123456789ABCull);
  openCard(&image);
  EXPECT_EQ(Bytes(exiSram() + 0x14, exiSram() + 0x20), Bytes(flashId, flashId + 12));
  u8 sum = 0;
  for (u8 b : flashId) sum = u8(sum + b);
  // The ID bytes add up to 0x52E, so the sum is 0x2E and the stored complement 0xD1.
  EXPECT_EQ(exiSram()[0x3A], u8(~sum));
  EXPECT_EQ(exiSram()[0x3B], 0xFF);
  cardDetach(0);
  // A card whose device ID is not 0 is not formatted: the SRAM keeps its
  // defaults.
  image[0x21] = 0x01;
  openCard(&image);
  EXPECT_EQ(Bytes(exiSram() + 0x14, exiSram() + 0x20), Bytes(12, 0));
  EXPECT_EQ(exiSram()[0x3A], 0xFF);
}

// A host disk that refuses every write while `s_refuse` is set.
std::atomic<bool> s_refuse{false};
// Counts attempts, refused ones included. Both variables are atomic because a flush, and with it
// the hook, may run on another thread.
std::atomic<int> s_writes{0};
bool refusingWrite(FILE* f, long offset, const u8* data, size_t len) {
  ++s_writes;
  if (s_refuse) return false;
  // The flush pushes the bytes out of the stdio buffer, so readFile sees them right away.
  return fseek(f, offset, SEEK_SET) == 0 && fwrite(data, 1, len, f) == len && fflush(f) == 0;
}

TEST_F(Exi, AFailedWriteKeepsTheSpanRetriesItAndTellsThePlayerOnce) {
  openCard();
  s_writes = 0;
  cardSetWriteHook(refusingWrite);
  s_refuse = true;
  testing::internal::CaptureStderr();
  cardWritePage(0x4000, Bytes(128, 0x42));
  for (int i = 0; i < 3; ++i) cardFlushNow();
  EXPECT_EQ(s_writes.load(), 3) << "tried at every flush";
  EXPECT_EQ(readFile(path_)[0x4000], 0xFF);
  ASSERT_EQ(g_toasts.size(), 1u);
  EXPECT_NE(g_toasts[0].first.find("SAVES ARE NOT REACHING THE DISK"), std::string::npos) << g_toasts[0].first;
  // The game goes on saving; the span grows.
  cardWritePage(0x6000, Bytes(128, 0x43));
  // This flush still fails, now with both pages pending. The next one succeeds and has to deliver
  // everything from 0x4000 to 0x607F.
  cardFlushNow();
  s_refuse = false;
  cardFlushNow();
  std::string err = qvtest::stripStamps(testing::internal::GetCapturedStderr());
  Bytes file = readFile(path_);
  EXPECT_EQ(file[0x4000], 0x42);
  EXPECT_EQ(file[0x607F], 0x43);
  const std::string told = "cannot write " + path_;
  size_t first = err.find(told);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(told, first + 1), std::string::npos) << "logged once:\n" << err;
  EXPECT_NE(err.find("writes reach " + path_ + " again"), std::string::npos) << err;
  EXPECT_EQ(g_toasts.size(), 1u);
  // Nothing is dirty any more: no more writes.
  int writes = s_writes;
  // The successful flush must have cleared the pending span, so the attempt count stays put.
  cardFlushNow();
  EXPECT_EQ(s_writes.load(), writes);
}

TEST_F(Exi, ADetachedCardGoesOnInMemoryOnly) {
  openCard();
  cardDetach(0);  // closes the file; a detached card is never written
  cardWritePage(0x0, Bytes(128, 0x77));
  cardFlushNow();
  EXPECT_EQ(readFile(path_)[0], 0xFF) << "detached";
  Bytes now;
  ASSERT_TRUE(cardCurrentImage(0, now));
  EXPECT_EQ(now[0], 0x77) << "the card goes on in memory";
  EXPECT_FALSE(cardCurrentImage(1, now)) << "slot B";
}

TEST_F(Exi, OtherThreadsFlushAndCopyWhileTheGuestWrites) {
  openCard();
  std::atomic<bool> done{false};
  std::thread other([&] {
    Bytes copy;
    while (!done) {
      cardFlushNow();
      cardCurrentImage(0, copy);
    }
  });
  Bytes want(0x80000, 0xFF);
  // Every seventh page is written, leaving erased gaps that would show a stray write. The last
  // address is page 4095 (585 * 7), the final one of the card, so the copy into want stays in
  // range.
  for (u32 addr = 0; addr < 0x80000; addr += 128 * 7) {
    Bytes page(128, u8(addr / 128 + 1));
    cardWritePage(addr, page);
    std::copy(page.begin(), page.end(), want.begin() + addr);
  }
  // The flag must be set before the join, or the other thread would loop forever.
  done = true;
  other.join();
  // Picks up pages written after the other thread's last flush.
  cardFlushNow();
  EXPECT_EQ(readFile(path_), want) << "every byte reached the file";
  Bytes now;
  ASSERT_TRUE(cardCurrentImage(0, now));
  EXPECT_EQ(now, want);
}

}  // namespace
}  // namespace rt
