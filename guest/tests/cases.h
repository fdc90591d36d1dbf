/* The differential cases: each routine of ops.S and programs.c with its
 * arguments, run under qemu-ppc by the Linux program and translated on the
 * host by the test. Included from C and C++. */
#pragma once
#include <stdint.h>

/* Pointer arguments in the cases are this address plus an offset, so the block has to appear at
   the same guest address wherever the cases run. The offsets vary: p_fill starts at 3, which is
   not word aligned, and the one-element p_sort starts at 8. */
#define QV_DATA 0x80400000u      /* 256 bytes of test data, compared after each case */
/* The pointer cases of programs.c stay inside this size, so what they write through the pointer is
   part of the comparison. 64 words for p_sum_words and 256 bytes for p_hash use it all, 48 words
   for p_sort and 16 records of 12 bytes for p_records take 192, and p_fill from offset 3 ends at
   203. A bigger case needs a bigger block. */
#define QV_DATA_SIZE 256u
/* This is 0x100 bytes below the end of the region at 0x80500000. The stack grows down from here
   towards the test data, and the room above is needed because a PowerPC routine saves its link
   register in the caller's frame, 4 bytes above the incoming stack pointer. */
#define QV_STACK_TOP 0x804FFF00u /* initial gpr[1] */
#define QV_REGION 0x80400000u    /* the region the Linux program maps */
/* The region has to hold both the data block at its bottom and the stack near its top. If QV_DATA
   or QV_STACK_TOP moves outside it, the routines touch memory that was not mapped for them. */
#define QV_REGION_SIZE 0x100000u

/* Quirks: where the Gekko rules and qemu part ways (see the host test). */
#define Q_NONE 0
/* SO and OV are the XER bits 0x80000000 and 0x40000000. Record forms copy SO into CR0, so the
   difference can show in CR as well as in XER. */
#define Q_OE 1   /* overflow-enable forms: OV and SO are not emulated */
/* PowerPC leaves the quotient undefined for these operands, so two correct processors may
   disagree. The row 0x80000001 / -1 needs no mark, because its quotient 0x7FFFFFFF still fits in
   32 bits. */
#define Q_DIV0 2 /* divisor 0 or 0x80000000 / -1: the Gekko's results */
/* The bits kept are 0xE000007F. The marked t_crxer rows have a gpr4 with bits outside that mask,
   0x12345678 and 0xFFFFFFFF, while the unmarked row passes 0xC0000005, which is SO, OV and a count
   of 5. */
#define Q_XER 3  /* mtxer of reserved bits: the context keeps only SO, OV, CA and the count */
/* Such addresses depend on where a build places its code. p_switch_sum has no switch of its own
   and carries the mark because it calls p_classify. */
#define Q_JT 4   /* a jump table leaves code addresses in CTR and scratch registers */

/* X(routine, gpr3, gpr4, gpr5, cr, xer, quirk) */
#define QV_CASES(X)                                                  \
  X(t_carry, 0x7FFFFFFFu, 1u, 0, 0, 0, Q_NONE)                        \
  X(t_carry, 0xFFFFFFFFu, 1u, 0, 0, 0x20000000u, Q_NONE)              \
  X(t_carry, 0u, 0u, 0, 0, 0x20000000u, Q_NONE)                       \
  X(t_carry, 1u, 0u, 0, 0x12345678u, 0, Q_NONE)                       \
  X(t_carry, 0x80000000u, 0x80000000u, 0, 0, 0xA0000000u, Q_NONE)     \
  X(t_carry, 100u, 100u, 0, 0, 0x2000007Fu, Q_NONE)                   \
  X(t_carry_rec, 0xFFFFFFFFu, 1u, 0, 0, 0, Q_NONE)                    \
  X(t_carry_rec, 5u, 0xFFFFFFFBu, 0, 0, 0x80000000u, Q_NONE)          \
  X(t_carry_rec, 0u, 0u, 0, 0, 0x20000000u, Q_NONE)                   \
  X(t_carry_rec, 0x12345678u, 0x87654321u, 0, 0, 0x20000000u, Q_NONE) \
  X(t_overflow, 0x7FFFFFFFu, 1u, 0, 0, 0, Q_OE)                       \
  X(t_overflow, 0x80000000u, 0xFFFFFFFFu, 0, 0, 0x20000000u, Q_OE)    \
  X(t_overflow, 3u, 4u, 0, 0, 0, Q_OE)                                \
  X(t_compare, 5u, 5u, 0, 0, 0x80000000u, Q_NONE)                     \
  X(t_compare, 0xFFFFFFFFu, 1u, 0, 0, 0, Q_NONE)                      \
  X(t_compare, 1u, 0xFFFFu, 0, 0xFFFFFFFFu, 0, Q_NONE)                \
  X(t_compare, 0x80000000u, 0x7FFFFFFFu, 0, 0, 0, Q_NONE)             \
  X(t_compare, 0u, 0x10000u, 0, 0, 0x80000000u, Q_NONE)               \
  X(t_logical, 0x8001F00Fu, 0x0F0F00FFu, 0, 0, 0, Q_NONE)             \
  X(t_logical, 0u, 0u, 0, 0, 0x80000000u, Q_NONE)                     \
  X(t_logical, 0xFFFFFF80u, 0x00008000u, 0, 0, 0, Q_NONE)             \
  X(t_misc, 0u, 1u, 0, 0, 0, Q_NONE)                                  \
  X(t_misc, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, Q_NONE)                \
  X(t_misc, 0x00008000u, 0x80000000u, 0, 0, 0x80000000u, Q_NONE)      \
  X(t_misc, 123456789u, 987654321u, 0, 0, 0, Q_NONE)                  \
  X(t_divide, 0xFFFFFFF9u, 2u, 0, 0, 0, Q_NONE)                       \
  X(t_divide, 100u, 7u, 0, 0, 0, Q_NONE)                              \
  X(t_divide, 0x80000001u, 0xFFFFFFFFu, 0, 0, 0x80000000u, Q_NONE)    \
  X(t_divide, 7u, 0u, 0, 0, 0, Q_DIV0)                                \
  X(t_divide, 0xFFFFFFF9u, 0u, 0, 0, 0, Q_DIV0)                       \
  X(t_divide, 0x80000000u, 0xFFFFFFFFu, 0, 0, 0, Q_DIV0)              \
  X(t_divide, 0u, 0u, 0, 0, 0, Q_DIV0)                                \
  X(t_rotate, 0xFFFFFFFFu, 4u, 0, 0, 0, Q_NONE)                       \
  X(t_rotate, 0x12345678u, 36u, 0, 0, 0, Q_NONE)                      \
  X(t_rotate, 0x80000001u, 0xFFFFFFFFu, 0, 0, 0x80000000u, Q_NONE)    \
  X(t_rotate, 0u, 0x0F0F0F0Fu, 0, 0, 0, Q_NONE)                       \
  X(t_shift, 0x80000000u, 40u, 0, 0, 0, Q_NONE)                       \
  X(t_shift, 0xFFFFFFFFu, 32u, 0, 0, 0, Q_NONE)                       \
  X(t_shift, 0x80000001u, 1u, 0, 0, 0x20000000u, Q_NONE)              \
  X(t_shift, 0x80000000u, 31u, 0, 0, 0, Q_NONE)                       \
  X(t_shift, 0x7FFFFFFFu, 63u, 0, 0, 0, Q_NONE)                       \
  X(t_shift, 0xFFFF0000u, 0u, 0, 0, 0x20000000u, Q_NONE)              \
  X(t_shift, 0x12345678u, 0xFFFFFFE4u, 0, 0, 0, Q_NONE)               \
  X(t_crlogic, 0, 0, 0, 0x0F0F0F0Fu, 0, Q_NONE)                       \
  X(t_crlogic, 0, 0, 0, 0x5A5AA5A5u, 0, Q_NONE)                       \
  X(t_crlogic, 0, 0, 0, 0xFFFFFFFFu, 0, Q_NONE)                       \
  X(t_crlogic, 0, 0, 0, 0u, 0, Q_NONE)                                \
  X(t_crxer, 0xE000007Fu, 0x12345678u, 0, 0x9ABCDEF0u, 0, Q_XER)     \
  X(t_crxer, 0x20000011u, 0xC0000005u, 0, 0, 0xE0000040u, Q_NONE)     \
  X(t_crxer, 0u, 0xFFFFFFFFu, 0, 0x11111111u, 0, Q_XER)              \
  X(t_branch, 3u, 9u, 0, 0, 0, Q_NONE)                                \
  X(t_branch, 9u, 3u, 0, 0, 0, Q_NONE)                                \
  X(t_branch, 0u, 0u, 0, 0, 0, Q_NONE)                                \
  X(t_branch, 7u, 1u, 0, 0, 0, Q_NONE)                                \
  X(t_branch, 0xFFFFFFFFu, 0u, 0, 0, 0, Q_NONE)                       \
  X(t_memory, QV_DATA, 0, 0, 0, 0, Q_NONE)                            \
  X(p_sum_words, QV_DATA, 64u, 0, 0, 0, Q_NONE)                       \
  X(p_sum_words, QV_DATA, 0u, 0, 0, 0, Q_NONE)                        \
  X(p_fill, QV_DATA + 3, 200u, 77u, 0, 0, Q_NONE)                     \
  X(p_fill, QV_DATA, 0u, 77u, 0, 0, Q_NONE)                           \
  X(p_fib, 15u, 0, 0, 0, 0, Q_NONE)                                   \
  X(p_fib, 1u, 0, 0, 0, 0, Q_NONE)                                    \
  X(p_gcd, 1071u, 462u, 0, 0, 0, Q_NONE)                              \
  X(p_gcd, 0xFFFFFFFEu, 0x7FFFFFFFu, 0, 0, 0, Q_NONE)                 \
  X(p_classify, 3u, 0, 0, 0, 0, Q_JT)                                 \
  X(p_classify, 0xFFFFFFF0u, 0, 0, 0, 0, Q_JT)                        \
  X(p_switch_sum, 0xFFFFFFFEu, 20u, 0, 0, 0, Q_JT)                    \
  X(p_records, QV_DATA, 16u, 0, 0, 0, Q_NONE)                         \
  X(p_sort, QV_DATA, 48u, 0, 0, 0, Q_NONE)                            \
  X(p_sort, QV_DATA + 8, 1u, 0, 0, 0, Q_NONE)                         \
  X(p_mul64, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, Q_NONE)     \
  X(p_mul64, 12345u, 678u, 9u, 0, 0, Q_NONE)                          \
  X(p_sub64, 0u, 1u, 2u, 0, 0, Q_NONE)                                \
  X(p_sub64, 0x80000000u, 0u, 0u, 0, 0, Q_NONE)                       \
  X(p_bits, 0xF0F0F0F1u, 0, 0, 0, 0, Q_NONE)                          \
  X(p_hash, QV_DATA, 256u, 0, 0, 0, Q_NONE)                           \
  X(p_calls, QV_DATA + 16, 100u, 99u, 0, 0, Q_NONE)                   \
  X(p_divs, 0xFFFFFF9Cu, 7u, 0, 0, 0, Q_NONE)                         \
  X(p_divs, 1000u, 0xFFFFFFFDu, 0, 0, 0, Q_NONE)                      \
  X(q_sum_words, QV_DATA, 64u, 0, 0, 0, Q_NONE)                       \
  X(q_fill, QV_DATA + 3, 200u, 77u, 0, 0, Q_NONE)                     \
  X(q_fib, 12u, 0, 0, 0, 0, Q_NONE)                                   \
  X(q_gcd, 1071u, 462u, 0, 0, 0, Q_NONE)                              \
  X(q_switch_sum, 0xFFFFFFFEu, 20u, 0, 0, 0, Q_JT)                    \
  X(q_records, QV_DATA, 16u, 0, 0, 0, Q_NONE)                         \
  X(q_sort, QV_DATA, 48u, 0, 0, 0, Q_NONE)                            \
  X(q_mul64, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, Q_NONE)     \
  X(q_sub64, 0x80000000u, 0u, 0u, 0, 0, Q_NONE)                       \
  X(q_hash, QV_DATA, 256u, 0, 0, 0, Q_NONE)                           \
  X(q_calls, QV_DATA + 16, 100u, 99u, 0, 0, Q_NONE)                   \
  X(q_divs, 0xFFFFFF9Cu, 7u, 0, 0, 0, Q_NONE)

/* What the harness passes in and reads back. */
struct qv_regs {
  /* The struct is 36 words without padding: gpr n sits at byte 4 * n, cr at 128, xer at 132, lr at
     136 and ctr at 140. Code that reaches the fields by offset depends on this order. */
  uint32_t gpr[32];
  uint32_t cr, xer, lr, ctr;
};

/* Registers before a call: a pattern, then the case's arguments. */
static inline void qv_case_init(struct qv_regs* r, uint32_t a, uint32_t b, uint32_t c, uint32_t cr, uint32_t xer) {
  /* The low byte is the register number, so the values all differ and a clobbered or swapped
     register can be recognised: gpr 13 starts as 0xA80D0D0D and gpr 31 as 0xBA1F1F1F. The loop has
     to come first, since the lines below replace four of its values. */
  for (uint32_t i = 0; i < 32; ++i) r->gpr[i] = 0xA5000000u ^ (0x01010101u * i);
  r->gpr[1] = QV_STACK_TOP;
  r->gpr[3] = a;
  r->gpr[4] = b;
  /* A case supplies three argument words only. p_sub64 takes two 64-bit values in gpr 3:4 and 5:6,
     so the low word of its second one is the pattern of gpr 6: the row 0, 1, 2 subtracts
     0x00000002A3060606 from 1. */
  r->gpr[5] = c;
  r->cr = cr;
  /* CA is 0x20000000 and the string count is the low 7 bits, so a case with 0x2000007F enters with
     the carry set and a count of 127. */
  r->xer = xer;
  r->lr = 0;
  r->ctr = 0xC7C7C7C7u;
}

/* The test data before a call. */
static inline void qv_data_init(uint8_t* p) {
  /* 37 is odd, so the 256 bytes take each value from 0 to 255 once, beginning 0x0B, 0x30, 0x55,
     0x7A. Writing bytes rather than words gives the same memory on a host of either byte order. */
  for (uint32_t i = 0; i < QV_DATA_SIZE; ++i) p[i] = (uint8_t)(i * 37u + 11u);
}
