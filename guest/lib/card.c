/* Memory-card commands over the external interface. A command selects the
   card, sends its bytes (command, then the address as the card packs it),
   moves data and deselects; an erase or a page write then runs in the card,
   which says it is done with the channel's EXI interrupt once enabled. */
#include "card.h"

#define EXI_CSR(ch) (0xCC006800 + (ch) * 0x14)
#define EXI_CR(ch) (0xCC00680C + (ch) * 0x14)
#define EXI_DATA(ch) (0xCC006810 + (ch) * 0x14)
#define CSR_EXI_IRQ (1u << 1)
#define CSR_SELECT0 (1u << 7)
#define CSR_CLOCK_16MHZ (4u << 4)
#define CSR_CONNECTED (1u << 12)
#define CR_START 1u
#define CR_WRITE (1u << 2)

static void selectCard(int ch) { REG32(EXI_CSR(ch)) = CSR_SELECT0 | CSR_CLOCK_16MHZ; }
static void deselect(int ch) { REG32(EXI_CSR(ch)) = 0; }

/* One immediate transfer of 1 to 4 bytes, left-aligned in the data word. */
static u32 transfer(int ch, u32 data, u32 bytes, int write) {
  REG32(EXI_DATA(ch)) = data;
  REG32(EXI_CR(ch)) = (bytes - 1) << 4 | (write ? CR_WRITE : 0) | CR_START;
  for (u32 spin = 0; (REG32(EXI_CR(ch)) & CR_START) && spin < 1000000; ++spin) {
  }
  return REG32(EXI_DATA(ch));
}

static void send(int ch, const u8* bytes, u32 n) {
  while (n) {
    u32 k = n < 4 ? n : 4, word = 0;
    for (u32 i = 0; i < k; ++i) word |= (u32)bytes[i] << (24 - 8 * i);
    transfer(ch, word, k, 1);
    bytes += k;
    n -= k;
  }
}

static void command(int ch, u8 cmd, u32 offset, u32 argBytes) {
  u8 c[5] = {cmd, (u8)(offset >> 17 & 0x7F), (u8)(offset >> 9), (u8)(offset >> 7 & 3), (u8)(offset & 0x7F)};
  send(ch, c, 1 + argBytes);
}

/* An erase or a write has finished: the interrupt comes, or a generous wait
   passes. */
static void waitDone(int ch) {
  for (u32 spin = 0; spin < 20000000; ++spin)
    if (REG32(EXI_CSR(ch)) & CSR_EXI_IRQ) break;
  REG32(EXI_CSR(ch)) = CSR_EXI_IRQ;
}

static int present(int ch) { return (REG32(EXI_CSR(ch)) & CSR_CONNECTED) != 0; }

u32 CARDId(int slot) {
  if (!present(slot)) return 0;
  selectCard(slot);
  transfer(slot, 0, 2, 1);
  u32 id = transfer(slot, 0, 4, 0);
  deselect(slot);
  return id;
}

/* One read command stays within a 512-byte page of the card, as the
   console's library reads. */
static void readPage(int slot, u32 offset, u8* out, u32 len) {
  selectCard(slot);
  command(slot, 0x52, offset, 4);
  transfer(slot, 0, 4, 1); /* the card's latency */
  for (u32 i = 0; i < len; i += 4) {
    u32 word = transfer(slot, 0, 4, 0);
    for (u32 k = 0; k < 4 && i + k < len; ++k) out[i + k] = (u8)(word >> (24 - 8 * k));
  }
  deselect(slot);
}

void CARDRead(int slot, u32 offset, void* dst, u32 len) {
  u8* out = (u8*)dst;
  while (len) {
    u32 n = 512 - (offset & 511);
    if (n > len) n = len;
    readPage(slot, offset, out, n);
    offset += n;
    out += n;
    len -= n;
  }
}

static void enableIrq(int slot) {
  selectCard(slot);
  transfer(slot, 0x81010000, 2, 1);
  deselect(slot);
}

void CARDEraseBlock(int slot, u32 block) {
  enableIrq(slot);
  selectCard(slot);
  command(slot, 0xF1, block * CARD_BLOCK, 2);
  deselect(slot);
  waitDone(slot);
}

void CARDWritePage(int slot, u32 offset, const void* src) {
  enableIrq(slot);
  selectCard(slot);
  command(slot, 0xF2, offset, 4);
  send(slot, (const u8*)src, 128);
  deselect(slot);
  waitDone(slot);
}

/* The system area, read whole: header, two directories, two tables. */
static u8 s_system[5 * CARD_BLOCK] __attribute__((aligned(32)));

static u16 be16(const u8* p) { return (u16)(p[0] << 8 | p[1]); }

/* The checksum pair over `len` bytes (0xFFFF is kept as 0), against the
   four bytes stored at `stored`. */
static int sumOk(const u8* p, u32 len, const u8* stored) {
  u16 sum = 0, inverse = 0;
  for (u32 i = 0; i < len; i += 2) {
    u16 w = be16(p + i);
    sum = (u16)(sum + w);
    inverse = (u16)(inverse + (w ^ 0xFFFF));
  }
  if (sum == 0xFFFF) sum = 0;
  if (inverse == 0xFFFF) inverse = 0;
  return be16(stored) == sum && be16(stored + 2) == inverse;
}

/* Of two copies, the valid one; of two valid ones, the second when its
   counter is ahead (as a signed 16-bit difference). */
static const u8* newer(const u8* a, const u8* b, int aOk, int bOk, u32 counterAt) {
  if (aOk && bOk) return (s16)(be16(b + counterAt) - be16(a + counterAt)) > 0 ? b : a;
  return aOk ? a : bOk ? b : 0;
}

int CARDList(int slot, CardListing* out) {
  __fill(out, 0, sizeof *out);
  u32 id = CARDId(slot);
  if (!id && !present(slot)) return kCardNone;
  out->sizeMbit = id & 0xFFFF;
  out->blocks = out->sizeMbit * 16;
  CARDRead(slot, 0, s_system, sizeof s_system);
  const u8* h = s_system;
  if (h[0x20] || h[0x21] || !sumOk(h, 0x1FC, h + 0x1FC)) return kCardUnformatted;
  const u8* d1 = s_system + CARD_BLOCK;
  const u8* d2 = s_system + 2 * CARD_BLOCK;
  const u8* t1 = s_system + 3 * CARD_BLOCK;
  const u8* t2 = s_system + 4 * CARD_BLOCK;
  const u8* dir = newer(d1, d2, sumOk(d1, 0x1FFC, d1 + 0x1FFC), sumOk(d2, 0x1FFC, d2 + 0x1FFC), 0x1FFA);
  const u8* table = newer(t1, t2, sumOk(t1 + 4, 0x1FFC, t1), sumOk(t2 + 4, 0x1FFC, t2), 4);
  if (!dir || !table) return kCardDamaged;
  out->freeBlocks = be16(table + 6);
  for (u32 slotIndex = 0; slotIndex < 127; ++slotIndex) {
    const u8* e = dir + slotIndex * 64;
    if (e[0] == 0xFF && e[1] == 0xFF && e[2] == 0xFF && e[3] == 0xFF) continue;
    if (out->files < 8) {
      CardFile* f = &out->file[out->files];
      for (int i = 0; i < 4; ++i) f->game[i] = (char)e[i];
      f->maker[0] = (char)e[4];
      f->maker[1] = (char)e[5];
      for (int i = 0; i < 32 && e[8 + i]; ++i) f->name[i] = (char)e[8 + i];
      f->blocks = be16(e + 0x38);
      f->first = be16(e + 0x36);
    }
    ++out->files;
  }
  return kCardReady;
}
