/* The memory cards behind EXI channels 0 and 1, driven as the console's card
   library drives them: byte commands over immediate transfers, the system
   area read and checked, the directory listed. */
#pragma once
#include "os.h"

#define CARD_BLOCK 8192

typedef struct {
  char game[5];  /* game code, NUL-ended */
  char maker[3];
  char name[33];
  u16 blocks;
  u16 first;
} CardFile;

typedef struct {
  u32 sizeMbit; /* from the card's ID */
  u32 blocks;   /* all of the card's blocks */
  u32 freeBlocks;
  int files;
  CardFile file[8]; /* the first eight */
} CardListing;

enum { kCardReady = 0, kCardNone = -1, kCardUnformatted = -2, kCardDamaged = -3 };

/* The card in `slot` (0 = A, 1 = B): its size, free blocks and files. */
int CARDList(int slot, CardListing* out);
/* Raw access: `len` bytes at byte `offset`; an 8 KiB block erased; one
   128-byte page written at a page-aligned offset. Writes wait for the card
   to finish. */
void CARDRead(int slot, u32 offset, void* dst, u32 len);
void CARDEraseBlock(int slot, u32 block);
void CARDWritePage(int slot, u32 offset, const void* src);
/* The card's ID word (its size in megabits in the low bits); 0 without a card. */
u32 CARDId(int slot);
