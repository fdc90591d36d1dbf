/* Copies the card in slot A onto the card in slot B over the cards' own
   commands, in the order a game's card library makes a file: the header,
   the allocation tables, the directories, then the blocks the current
   table gives to files (free blocks are left alone). Then spins. */
#include "card.h"

static u8 s_block[CARD_BLOCK] __attribute__((aligned(32)));
static u8 s_table[CARD_BLOCK] __attribute__((aligned(32)));

static void copyBlock(u32 b) {
  CARDRead(0, b * CARD_BLOCK, s_block, CARD_BLOCK);
  CARDEraseBlock(1, b);
  for (u32 page = 0; page < CARD_BLOCK / 128; ++page) CARDWritePage(1, b * CARD_BLOCK + page * 128, s_block + page * 128);
}

static u16 be16(const u8* p) { return (u16)(p[0] << 8 | p[1]); }

int main(void) {
  u32 a = CARDId(0) & 0xFFFF, b = CARDId(1) & 0xFFFF;
  u32 blocks = (a < b ? a : b) * 16;
  if (!blocks) return 1;
  static const u32 system[] = {0, 3, 4, 1, 2};
  for (u32 i = 0; i < 5; ++i) copyBlock(system[i]);
  /* The newer table by its counter (both are valid on the cards copied). */
  u8 counters[2][2];
  CARDRead(0, 3 * CARD_BLOCK + 4, counters[0], 2);
  CARDRead(0, 4 * CARD_BLOCK + 4, counters[1], 2);
  u32 table = (s16)(be16(counters[1]) - be16(counters[0])) > 0 ? 4 : 3;
  CARDRead(0, table * CARD_BLOCK, s_table, CARD_BLOCK);
  for (u32 blk = 5; blk < blocks && blk < CARD_BLOCK / 2; ++blk)
    if (be16(s_table + 2 * blk)) copyBlock(blk);
  return 0;
}
