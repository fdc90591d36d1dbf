/* Virtual memory: the paged window from 0x7E000000, backed by frames of
   main memory. A hashed page table that the processor walks, segment 7 for
   the module's addresses, and a page handler that maps a fresh frame at
   each first touch. */
#include "os.h"

#define VM_BASE 0x7E000000
#define VM_VSID 0x000700
#define PTE_VALID 0x80000000
#define PTE_RW 2

/* State words: the window size, the frame base, the frame count, the
   window's pages, the callback after each page, the initialised flag. */
u32 __vm_state[6];
/* The pager the runtime calls on a page fault (0: the DSI exception). */
u32 VMDsiPagerPtr;
u32 __vm_faults;
/* SRR0 of the last fault: the instruction that touched the page. */
u32 __vm_fault_srr0;

static u32 s_pageTable[0x10000 / 4] __attribute__((aligned(0x10000)));
static u32 s_nextFrame;

u32 __get_dar(void);
void VMSetSdr1(u32 unused, u32 sdr1);
void __set_sr7(u32 value);
void __tlbie(u32 ea);

u32 VMPageAddress(u32 page) { return __vm_state[1] + page * 4096; }
u32 VMPageCount(void) { return __vm_state[3]; }
u32 VMFrameCount(void) { return __vm_state[2]; }

void VMSetPageHandler(void (*handler)(u32, u32*)) { VMDsiPagerPtr = (u32)handler; }

static void VMInitPageTable(void) {
  __fill(s_pageTable, 0, sizeof s_pageTable);
  VMSetSdr1(0, (u32)s_pageTable & 0x3FFFFFFF); /* 64 KiB: HTABMASK 0 */
  __set_sr7(VM_VSID);
}

/* Enters ea -> frame in the page table: the primary group, else the
   secondary. 0 when both are full. */
static int VMMapPage(u32 ea, u32 frame) {
  u32 hash = (VM_VSID & 0x7FFFF) ^ ((ea >> 12) & 0xFFFF);
  for (u32 h = 0; h < 2; ++h) {
    u32 group = ((h ? ~hash : hash) & 0x3FF) << 4;
    for (u32 i = 0; i < 8; ++i) {
      u32* pte = &s_pageTable[group + 2 * i];
      if (pte[0] & PTE_VALID) continue;
      pte[1] = (frame & 0x3FFFF000) | PTE_RW;
      pte[0] = PTE_VALID | (VM_VSID << 7) | (h << 6) | ((ea >> 22) & 0x3F);
      __tlbie(ea);
      return 1;
    }
  }
  return 0;
}

/* The pager: a fresh zeroed frame for the page of the faulting address. */
void VMPageHandler(u32 exception, u32* context) {
  (void)exception;
  if (context) __vm_fault_srr0 = context[0x198 / 4];
  u32 ea = __get_dar();
  int on = OSDisableInterrupts();
  u32 page = (ea - VM_BASE) >> 12;
  if (ea < VM_BASE || page >= VMPageCount()) OSPanic("vm.c", __LINE__, "page fault at %08X outside the window", ea);
  if (s_nextFrame >= VMFrameCount()) OSPanic("vm.c", __LINE__, "no free frame for %08X", ea);
  u32 frame = VMPageAddress(s_nextFrame++);
  __fill((void*)frame, 0, 4096);
  if (!VMMapPage(ea & ~0xFFFu, frame)) OSPanic("vm.c", __LINE__, "page table full at %08X", ea);
  ++__vm_faults;
  if (__vm_state[4]) ((void (*)(u32))__vm_state[4])(ea);
  OSRestoreInterrupts(on);
}

/* VMSetup(window bytes, frame area, frame count): once only. */
void VMSetup(u32 windowBytes, u32 frames, u32 frameCount) {
  if (__vm_state[5]) return;
  int on = OSDisableInterrupts();
  __vm_state[5] = 1;
  __vm_state[1] = frames;
  __vm_state[2] = frameCount;
  __vm_state[0] = windowBytes;
  __vm_state[3] = windowBytes >> 12;
  VMSetPageHandler(VMPageHandler);
  VMInitPageTable();
  OSRestoreInterrupts(on);
}

u32 VMFramesUsed(void) { return s_nextFrame; }
