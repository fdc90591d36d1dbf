/*
 * Keeps one row per instruction in the PPC_FORMS macro, which is expanded into the Op enumeration
 * here and into the lookup rows in forms.cpp, so an operation's number, match and flags come from
 * a single place. A user calls decode() on a word, passes the Op to formOf() and reads the flags
 * to learn what the instruction touches. fpOperands() adds the floating-point sources, which the
 * flags leave out. A new instruction needs a row, a case in fpOperands() if it reads such
 * operands, and one in disassemble() if no generic layout fits it.
 */
#pragma once
// The table of instruction forms: which opcode and extended opcode give which
// operation, its mnemonic and what it writes. The translator and the fallback
// interpreter both decode through it, so they agree on every word.
#include <cstdint>
#include <string>

#include "ppc/inst.h"

namespace ppc {

// What an operation writes and how its fields are read.
enum Flag : u32 {
  // Set on arithmetic, on integer loads and on moves such as mfspr and mfcr. It tells nothing of
  // side results: addic and subfic also change the carry bit in XER, yet this is their only flag.
  kWrD = 1 << 0,     // writes gpr[rD]
  // The source of these forms is rS, which sits in the same bits as rD, so treating that field as
  // the destination would clobber the input. In "or r3,r4,r5" the register written is r3, from the
  // rA field. The update forms write rA too, but are marked by kUpd instead.
  kWrA = 1 << 1,     // writes gpr[rA] (logical, rotate and shift forms)
  // Comes on top of the flag for the loaded register, so lwzu r3,4(r1) writes both r3 and r1. An
  // update store has this as its only register result: stwu r1,-16(r1) stores the old r1 at r1 -
  // 16 and then leaves that address in r1.
  kUpd = 1 << 2,     // update form: writes the effective address to gpr[rA]
  // lmw r29 fills r29, r30 and r31. The string loads lswi and lswx carry the flag as well, but
  // their range follows from a byte count and not from r31: eight bytes starting at r5 fill r5 and
  // r6. Code that needs the exact registers must look at the Op.
  kMulti = 1 << 3,   // lmw: writes gpr[rD] to gpr[31]
  // Each row with this flag has kFloat too, but not the reverse: stores and compares such as stfs
  // and fcmpu are kFloat and leave every fpr unchanged.
  kWrF = 1 << 4,     // writes fpr[frD]
  // Says that the bit exists, not that it is set, so the word's own bit must be tested as well.
  // The flag has to be checked first: in addi r3,r3,1 the same position is the lowest bit of the
  // immediate and is 1 without recording anything. Integer forms record into cr[0], floating-point
  // forms into cr[1].
  kRc = 1 << 5,      // has a record bit
  // Found on X9 rows only, though mulhw and mulhwu are X9 rows without it. In an X10 form the same
  // position belongs to the opcode: extsh is 922 = 512 + 410, so reading the bit there without
  // this flag would report an overflow form that does not exist.
  kOe = 1 << 6,      // has an overflow-enable bit
  // These forms have no choice about recording, and their mnemonics in the table already end in a
  // dot. A row takes this or kRc, not both: stwcx. is encoded with its lowest bit set, so with kRc
  // as well it would be printed with two dots.
  kRec = 1 << 7,     // always records into cr[0] (andi., andis., addic., stwcx.)
  // Does not tell whether the branch is conditional; that is in the BO field of bc, bclr and
  // bcctr. sc and rfi also leave the straight path but are marked kSystem, so a search for the end
  // of a block cannot rely on this flag alone.
  kBranch = 1 << 8,  // b, bc, bclr, bcctr
  // The destination is told by a second flag: kWrD, kWrF or kMulti. Width, sign extension and byte
  // order are not in the flags; lhz and lha have identical ones, so an access must be chosen by
  // Op.
  kLoad = 1 << 9,
  // No flag names the source register, which is rS or frS. dcbz and dcbz_l count as stores
  // although they take no data register: they clear a whole cache block. stwcx. is marked too, but
  // writes only while its reservation holds.
  kStore = 1 << 10,
  // Combines with the other flags: mfmsr is kWrD and kSystem, lwarx is also a load. mfspr and
  // mtspr do not carry it, because the answer depends on the SPR number in the word and not on the
  // form. The hints dcbt and dcbtst and the barriers sync, isync and eieio have no flags at all.
  kSystem = 1 << 11,  // needs the runtime (SPRs, MSR, cache, traps)
  // Marks the forms that work on floating-point registers or the FPSCR, including those that write
  // no register. Address operands stay general registers, as in "lfsx f1,r3,r4". In the opcode 4
  // group dcbz_l is the one row without it.
  kFloat = 1 << 12,
};

// X(name, primary opcode, extended opcode or -1, match, mnemonic, flags)
// match: P primary only, X10 bits 21-30, X9 bits 22-30 (OE at 21), A5 bits 26-30,
// X6 bits 25-30 (the indexed paired-single loads and stores).
#define PPC_FORMS(X)                                                  \
  X(twi, 3, -1, P, "twi", kSystem)                                    \
  X(mulli, 7, -1, P, "mulli", kWrD)                                   \
  X(subfic, 8, -1, P, "subfic", kWrD)                                 \
  X(cmpli, 10, -1, P, "cmpli", 0)                                     \
  X(cmpi, 11, -1, P, "cmpi", 0)                                       \
  X(addic, 12, -1, P, "addic", kWrD)                                  \
  X(addic_rc, 13, -1, P, "addic.", kWrD | kRec)                       \
  X(addi, 14, -1, P, "addi", kWrD)                                    \
  X(addis, 15, -1, P, "addis", kWrD)                                  \
  X(bc, 16, -1, P, "bc", kBranch)                                     \
  X(sc, 17, -1, P, "sc", kSystem)                                     \
  X(b, 18, -1, P, "b", kBranch)                                       \
  X(rlwimi, 20, -1, P, "rlwimi", kWrA | kRc)                          \
  X(rlwinm, 21, -1, P, "rlwinm", kWrA | kRc)                          \
  X(rlwnm, 23, -1, P, "rlwnm", kWrA | kRc)                            \
  X(ori, 24, -1, P, "ori", kWrA)                                      \
  X(oris, 25, -1, P, "oris", kWrA)                                    \
  X(xori, 26, -1, P, "xori", kWrA)                                    \
  X(xoris, 27, -1, P, "xoris", kWrA)                                  \
  X(andi_rc, 28, -1, P, "andi.", kWrA | kRec)                         \
  X(andis_rc, 29, -1, P, "andis.", kWrA | kRec)                       \
  X(lwz, 32, -1, P, "lwz", kWrD | kLoad)                              \
  X(lwzu, 33, -1, P, "lwzu", kWrD | kUpd | kLoad)                     \
  X(lbz, 34, -1, P, "lbz", kWrD | kLoad)                              \
  X(lbzu, 35, -1, P, "lbzu", kWrD | kUpd | kLoad)                     \
  X(stw, 36, -1, P, "stw", kStore)                                    \
  X(stwu, 37, -1, P, "stwu", kUpd | kStore)                           \
  X(stb, 38, -1, P, "stb", kStore)                                    \
  X(stbu, 39, -1, P, "stbu", kUpd | kStore)                           \
  X(lhz, 40, -1, P, "lhz", kWrD | kLoad)                              \
  X(lhzu, 41, -1, P, "lhzu", kWrD | kUpd | kLoad)                     \
  X(lha, 42, -1, P, "lha", kWrD | kLoad)                              \
  X(lhau, 43, -1, P, "lhau", kWrD | kUpd | kLoad)                     \
  X(sth, 44, -1, P, "sth", kStore)                                    \
  X(sthu, 45, -1, P, "sthu", kUpd | kStore)                           \
  X(lmw, 46, -1, P, "lmw", kMulti | kLoad)                            \
  X(stmw, 47, -1, P, "stmw", kStore)                                  \
  X(lfs, 48, -1, P, "lfs", kWrF | kLoad | kFloat)                     \
  X(lfsu, 49, -1, P, "lfsu", kWrF | kUpd | kLoad | kFloat)            \
  X(lfd, 50, -1, P, "lfd", kWrF | kLoad | kFloat)                     \
  X(lfdu, 51, -1, P, "lfdu", kWrF | kUpd | kLoad | kFloat)            \
  X(stfs, 52, -1, P, "stfs", kStore | kFloat)                         \
  X(stfsu, 53, -1, P, "stfsu", kUpd | kStore | kFloat)                \
  X(stfd, 54, -1, P, "stfd", kStore | kFloat)                         \
  X(stfdu, 55, -1, P, "stfdu", kUpd | kStore | kFloat)                \
  X(psq_l, 56, -1, P, "psq_l", kWrF | kLoad | kFloat)                 \
  X(psq_lu, 57, -1, P, "psq_lu", kWrF | kUpd | kLoad | kFloat)        \
  X(psq_st, 60, -1, P, "psq_st", kStore | kFloat)                     \
  X(psq_stu, 61, -1, P, "psq_stu", kUpd | kStore | kFloat)            \
  /* opcode 19: branches to registers, CR logic, rfi, isync */        \
  X(mcrf, 19, 0, X10, "mcrf", 0)                                      \
  X(bclr, 19, 16, X10, "bclr", kBranch)                               \
  X(crnor, 19, 33, X10, "crnor", 0)                                   \
  X(rfi, 19, 50, X10, "rfi", kSystem)                                 \
  X(crandc, 19, 129, X10, "crandc", 0)                                \
  X(isync, 19, 150, X10, "isync", 0)                                  \
  X(crxor, 19, 193, X10, "crxor", 0)                                  \
  X(crnand, 19, 225, X10, "crnand", 0)                                \
  X(crand, 19, 257, X10, "crand", 0)                                  \
  X(creqv, 19, 289, X10, "creqv", 0)                                  \
  X(crorc, 19, 417, X10, "crorc", 0)                                  \
  X(cror, 19, 449, X10, "cror", 0)                                    \
  X(bcctr, 19, 528, X10, "bcctr", kBranch)                            \
  /* opcode 31, XO-form arithmetic */                                 \
  X(subfc, 31, 8, X9, "subfc", kWrD | kRc | kOe)                      \
  X(addc, 31, 10, X9, "addc", kWrD | kRc | kOe)                       \
  X(mulhwu, 31, 11, X9, "mulhwu", kWrD | kRc)                         \
  X(subf, 31, 40, X9, "subf", kWrD | kRc | kOe)                       \
  X(mulhw, 31, 75, X9, "mulhw", kWrD | kRc)                           \
  X(neg, 31, 104, X9, "neg", kWrD | kRc | kOe)                        \
  X(subfe, 31, 136, X9, "subfe", kWrD | kRc | kOe)                    \
  X(adde, 31, 138, X9, "adde", kWrD | kRc | kOe)                      \
  X(subfze, 31, 200, X9, "subfze", kWrD | kRc | kOe)                  \
  X(addze, 31, 202, X9, "addze", kWrD | kRc | kOe)                    \
  X(subfme, 31, 232, X9, "subfme", kWrD | kRc | kOe)                  \
  X(addme, 31, 234, X9, "addme", kWrD | kRc | kOe)                    \
  X(mullw, 31, 235, X9, "mullw", kWrD | kRc | kOe)                    \
  X(add, 31, 266, X9, "add", kWrD | kRc | kOe)                        \
  X(divwu, 31, 459, X9, "divwu", kWrD | kRc | kOe)                    \
  X(divw, 31, 491, X9, "divw", kWrD | kRc | kOe)                      \
  /* opcode 31, X-forms */                                            \
  X(cmp, 31, 0, X10, "cmp", 0)                                        \
  X(tw, 31, 4, X10, "tw", kSystem)                                    \
  X(mfcr, 31, 19, X10, "mfcr", kWrD)                                  \
  X(lwarx, 31, 20, X10, "lwarx", kWrD | kLoad | kSystem)              \
  X(lwzx, 31, 23, X10, "lwzx", kWrD | kLoad)                          \
  X(slw, 31, 24, X10, "slw", kWrA | kRc)                              \
  X(cntlzw, 31, 26, X10, "cntlzw", kWrA | kRc)                        \
  X(and_, 31, 28, X10, "and", kWrA | kRc)                             \
  X(cmpl, 31, 32, X10, "cmpl", 0)                                     \
  X(dcbst, 31, 54, X10, "dcbst", kSystem)                             \
  X(lwzux, 31, 55, X10, "lwzux", kWrD | kUpd | kLoad)                 \
  X(andc, 31, 60, X10, "andc", kWrA | kRc)                            \
  X(mfmsr, 31, 83, X10, "mfmsr", kWrD | kSystem)                      \
  X(dcbf, 31, 86, X10, "dcbf", kSystem)                               \
  X(lbzx, 31, 87, X10, "lbzx", kWrD | kLoad)                          \
  X(lbzux, 31, 119, X10, "lbzux", kWrD | kUpd | kLoad)                \
  X(nor, 31, 124, X10, "nor", kWrA | kRc)                             \
  X(mtcrf, 31, 144, X10, "mtcrf", 0)                                  \
  X(mtmsr, 31, 146, X10, "mtmsr", kSystem)                            \
  X(stwcx_rc, 31, 150, X10, "stwcx.", kStore | kRec | kSystem)        \
  X(stwx, 31, 151, X10, "stwx", kStore)                               \
  X(stwux, 31, 183, X10, "stwux", kUpd | kStore)                      \
  X(mtsr, 31, 210, X10, "mtsr", kSystem)                              \
  X(stbx, 31, 215, X10, "stbx", kStore)                               \
  X(mtsrin, 31, 242, X10, "mtsrin", kSystem)                          \
  X(dcbtst, 31, 246, X10, "dcbtst", 0)                                \
  X(stbux, 31, 247, X10, "stbux", kUpd | kStore)                      \
  X(dcbt, 31, 278, X10, "dcbt", 0)                                    \
  X(lhzx, 31, 279, X10, "lhzx", kWrD | kLoad)                         \
  X(eqv, 31, 284, X10, "eqv", kWrA | kRc)                             \
  X(tlbie, 31, 306, X10, "tlbie", kSystem)                            \
  X(eciwx, 31, 310, X10, "eciwx", kWrD | kSystem)                     \
  X(lhzux, 31, 311, X10, "lhzux", kWrD | kUpd | kLoad)                \
  X(xor_, 31, 316, X10, "xor", kWrA | kRc)                            \
  X(mfspr, 31, 339, X10, "mfspr", kWrD)                               \
  X(lhax, 31, 343, X10, "lhax", kWrD | kLoad)                         \
  X(mftb, 31, 371, X10, "mftb", kWrD | kSystem)                       \
  X(lhaux, 31, 375, X10, "lhaux", kWrD | kUpd | kLoad)                \
  X(sthx, 31, 407, X10, "sthx", kStore)                               \
  X(orc, 31, 412, X10, "orc", kWrA | kRc)                             \
  X(ecowx, 31, 438, X10, "ecowx", kStore | kSystem)                   \
  X(sthux, 31, 439, X10, "sthux", kUpd | kStore)                      \
  X(or_, 31, 444, X10, "or", kWrA | kRc)                              \
  X(mtspr, 31, 467, X10, "mtspr", 0)                                  \
  X(dcbi, 31, 470, X10, "dcbi", kSystem)                              \
  X(nand, 31, 476, X10, "nand", kWrA | kRc)                           \
  X(mcrxr, 31, 512, X10, "mcrxr", 0)                                  \
  X(lswx, 31, 533, X10, "lswx", kMulti | kLoad)                       \
  X(lwbrx, 31, 534, X10, "lwbrx", kWrD | kLoad)                       \
  X(lfsx, 31, 535, X10, "lfsx", kWrF | kLoad | kFloat)                \
  X(srw, 31, 536, X10, "srw", kWrA | kRc)                             \
  X(tlbsync, 31, 566, X10, "tlbsync", kSystem)                        \
  X(lfsux, 31, 567, X10, "lfsux", kWrF | kUpd | kLoad | kFloat)       \
  X(mfsr, 31, 595, X10, "mfsr", kWrD | kSystem)                       \
  X(lswi, 31, 597, X10, "lswi", kMulti | kLoad)                       \
  X(sync, 31, 598, X10, "sync", 0)                                    \
  X(lfdx, 31, 599, X10, "lfdx", kWrF | kLoad | kFloat)                \
  X(lfdux, 31, 631, X10, "lfdux", kWrF | kUpd | kLoad | kFloat)       \
  X(mfsrin, 31, 659, X10, "mfsrin", kWrD | kSystem)                   \
  X(stswx, 31, 661, X10, "stswx", kStore)                             \
  X(stwbrx, 31, 662, X10, "stwbrx", kStore)                           \
  X(stfsx, 31, 663, X10, "stfsx", kStore | kFloat)                    \
  X(stfsux, 31, 695, X10, "stfsux", kUpd | kStore | kFloat)           \
  X(stswi, 31, 725, X10, "stswi", kStore)                             \
  X(stfdx, 31, 727, X10, "stfdx", kStore | kFloat)                    \
  X(stfdux, 31, 759, X10, "stfdux", kUpd | kStore | kFloat)           \
  X(lhbrx, 31, 790, X10, "lhbrx", kWrD | kLoad)                       \
  X(sraw, 31, 792, X10, "sraw", kWrA | kRc)                           \
  X(srawi, 31, 824, X10, "srawi", kWrA | kRc)                         \
  X(eieio, 31, 854, X10, "eieio", 0)                                  \
  X(sthbrx, 31, 918, X10, "sthbrx", kStore)                           \
  X(extsh, 31, 922, X10, "extsh", kWrA | kRc)                         \
  X(extsb, 31, 954, X10, "extsb", kWrA | kRc)                         \
  X(icbi, 31, 982, X10, "icbi", kSystem)                              \
  X(stfiwx, 31, 983, X10, "stfiwx", kStore | kFloat)                  \
  X(dcbz, 31, 1014, X10, "dcbz", kStore)                              \
  /* opcode 59: single-precision arithmetic */                        \
  X(fdivs, 59, 18, A5, "fdivs", kWrF | kRc | kFloat)                  \
  X(fsubs, 59, 20, A5, "fsubs", kWrF | kRc | kFloat)                  \
  X(fsqrts, 59, 22, A5, "fsqrts", kWrF | kRc | kFloat)                \
  X(fadds, 59, 21, A5, "fadds", kWrF | kRc | kFloat)                  \
  X(fres, 59, 24, A5, "fres", kWrF | kRc | kFloat)                    \
  X(fmuls, 59, 25, A5, "fmuls", kWrF | kRc | kFloat)                  \
  X(fmsubs, 59, 28, A5, "fmsubs", kWrF | kRc | kFloat)                \
  X(fmadds, 59, 29, A5, "fmadds", kWrF | kRc | kFloat)                \
  X(fnmsubs, 59, 30, A5, "fnmsubs", kWrF | kRc | kFloat)              \
  X(fnmadds, 59, 31, A5, "fnmadds", kWrF | kRc | kFloat)              \
  /* opcode 63: double-precision arithmetic, compares, FPSCR moves */ \
  X(fdiv, 63, 18, A5, "fdiv", kWrF | kRc | kFloat)                    \
  X(fsub, 63, 20, A5, "fsub", kWrF | kRc | kFloat)                    \
  X(fadd, 63, 21, A5, "fadd", kWrF | kRc | kFloat)                    \
  X(fsqrt, 63, 22, A5, "fsqrt", kWrF | kRc | kFloat)                  \
  X(fsel, 63, 23, A5, "fsel", kWrF | kRc | kFloat)                    \
  X(fmul, 63, 25, A5, "fmul", kWrF | kRc | kFloat)                    \
  X(frsqrte, 63, 26, A5, "frsqrte", kWrF | kRc | kFloat)              \
  X(fmsub, 63, 28, A5, "fmsub", kWrF | kRc | kFloat)                  \
  X(fmadd, 63, 29, A5, "fmadd", kWrF | kRc | kFloat)                  \
  X(fnmsub, 63, 30, A5, "fnmsub", kWrF | kRc | kFloat)                \
  X(fnmadd, 63, 31, A5, "fnmadd", kWrF | kRc | kFloat)                \
  X(fcmpu, 63, 0, X10, "fcmpu", kFloat)                               \
  X(frsp, 63, 12, X10, "frsp", kWrF | kRc | kFloat)                   \
  X(fctiw, 63, 14, X10, "fctiw", kWrF | kRc | kFloat)                 \
  X(fctiwz, 63, 15, X10, "fctiwz", kWrF | kRc | kFloat)               \
  X(fcmpo, 63, 32, X10, "fcmpo", kFloat)                              \
  X(mtfsb1, 63, 38, X10, "mtfsb1", kRc | kFloat)                      \
  X(fneg, 63, 40, X10, "fneg", kWrF | kRc | kFloat)                   \
  X(mcrfs, 63, 64, X10, "mcrfs", kFloat)                              \
  X(mtfsb0, 63, 70, X10, "mtfsb0", kRc | kFloat)                      \
  X(fmr, 63, 72, X10, "fmr", kWrF | kRc | kFloat)                     \
  X(mtfsfi, 63, 134, X10, "mtfsfi", kRc | kFloat)                     \
  X(fnabs, 63, 136, X10, "fnabs", kWrF | kRc | kFloat)                \
  X(fabs, 63, 264, X10, "fabs", kWrF | kRc | kFloat)                  \
  X(mffs, 63, 583, X10, "mffs", kWrF | kRc | kFloat)                  \
  X(mtfsf, 63, 711, X10, "mtfsf", kRc | kFloat)                       \
  /* opcode 4: paired singles; A5 bits 26-30, X6 bits 25-30, X10 */   \
  X(ps_sum0, 4, 10, A5, "ps_sum0", kWrF | kRc | kFloat)               \
  X(ps_sum1, 4, 11, A5, "ps_sum1", kWrF | kRc | kFloat)               \
  X(ps_muls0, 4, 12, A5, "ps_muls0", kWrF | kRc | kFloat)             \
  X(ps_muls1, 4, 13, A5, "ps_muls1", kWrF | kRc | kFloat)             \
  X(ps_madds0, 4, 14, A5, "ps_madds0", kWrF | kRc | kFloat)           \
  X(ps_madds1, 4, 15, A5, "ps_madds1", kWrF | kRc | kFloat)           \
  X(ps_div, 4, 18, A5, "ps_div", kWrF | kRc | kFloat)                 \
  X(ps_sub, 4, 20, A5, "ps_sub", kWrF | kRc | kFloat)                 \
  X(ps_add, 4, 21, A5, "ps_add", kWrF | kRc | kFloat)                 \
  X(ps_sel, 4, 23, A5, "ps_sel", kWrF | kRc | kFloat)                 \
  X(ps_res, 4, 24, A5, "ps_res", kWrF | kRc | kFloat)                 \
  X(ps_mul, 4, 25, A5, "ps_mul", kWrF | kRc | kFloat)                 \
  X(ps_rsqrte, 4, 26, A5, "ps_rsqrte", kWrF | kRc | kFloat)           \
  X(ps_msub, 4, 28, A5, "ps_msub", kWrF | kRc | kFloat)               \
  X(ps_madd, 4, 29, A5, "ps_madd", kWrF | kRc | kFloat)               \
  X(ps_nmsub, 4, 30, A5, "ps_nmsub", kWrF | kRc | kFloat)             \
  X(ps_nmadd, 4, 31, A5, "ps_nmadd", kWrF | kRc | kFloat)             \
  X(psq_lx, 4, 6, X6, "psq_lx", kWrF | kLoad | kFloat)                \
  X(psq_stx, 4, 7, X6, "psq_stx", kStore | kFloat)                    \
  X(psq_lux, 4, 38, X6, "psq_lux", kWrF | kUpd | kLoad | kFloat)      \
  X(psq_stux, 4, 39, X6, "psq_stux", kUpd | kStore | kFloat)          \
  X(ps_cmpu0, 4, 0, X10, "ps_cmpu0", kFloat)                          \
  X(ps_cmpo0, 4, 32, X10, "ps_cmpo0", kFloat)                         \
  X(ps_neg, 4, 40, X10, "ps_neg", kWrF | kRc | kFloat)                \
  X(ps_cmpu1, 4, 64, X10, "ps_cmpu1", kFloat)                         \
  X(ps_mr, 4, 72, X10, "ps_mr", kWrF | kRc | kFloat)                  \
  X(ps_cmpo1, 4, 96, X10, "ps_cmpo1", kFloat)                         \
  X(ps_nabs, 4, 136, X10, "ps_nabs", kWrF | kRc | kFloat)             \
  X(ps_abs, 4, 264, X10, "ps_abs", kWrF | kRc | kFloat)               \
  X(ps_merge00, 4, 528, X10, "ps_merge00", kWrF | kRc | kFloat)       \
  X(ps_merge01, 4, 560, X10, "ps_merge01", kWrF | kRc | kFloat)       \
  X(ps_merge10, 4, 592, X10, "ps_merge10", kWrF | kRc | kFloat)       \
  X(ps_merge11, 4, 624, X10, "ps_merge11", kWrF | kRc | kFloat)       \
  X(dcbz_l, 4, 1014, X10, "dcbz_l", kStore | kSystem)

// The values follow the order of the rows, so inserting a row renumbers those after it; a stored
// number means nothing to a build with another table. Names differ from mnemonics where C++
// demands it: and_, or_ and xor_ avoid reserved words, and _rc stands for a trailing dot.
enum class Op : std::uint16_t {
  // Must stay first, with value 0: the decode arrays start out zeroed, and an entry that no row
  // fills has to read as this.
  invalid,
// Keeps the first column of a row; the variadic part swallows the rest.
#define PPC_FORM_ENUM(name, ...) name,
  // Gives twi = 1, mulli = 2 and so on. The count that follows is therefore one more than the
  // number of rows, which is the size a table indexed by Op needs, with invalid included. It is no
  // operation itself.
  PPC_FORMS(PPC_FORM_ENUM)
#undef PPC_FORM_ENUM
      count
};

// What remains of a row once a word is decoded; the opcode columns are used only to build the
// lookup arrays.
struct Form {
  // Equals the Op that formOf() was asked for, and Op::invalid in the fallback form.
  Op op;
  // The base text, a string literal that nobody frees. The suffixes for OE and Rc depend on the
  // word and are added by disassemble().
  const char* mnemonic;
  // An OR of Flag values. Zero does not mean "no effect": cmpi, mtcrf and cror have no flags, yet
  // they change the condition register, and mtspr changes an SPR.
  u32 flags;
};

// The form of an operation (the invalid form for Op::invalid).
const Form& formOf(Op op);

// The operation of an instruction word; Op::invalid for words that no form matches.
Op decode(u32 word);

// The floating-point register fields a form reads as operands: frA, frB,
// frC. None for the loads and stores (their frS is no operand) and the
// other forms.
constexpr unsigned kFpA = 1, kFpB = 2, kFpC = 4;
// Returns a mask: fadd gives 1 | 2 = 3, fmul gives 1 | 4 = 5, fmadd gives 7 and fneg gives 2.
// Since stfs gives 0 although it reads an fpr, code that tracks register use must handle the
// floating-point stores separately. disassemble() relies on the frC bit to pick the multiplier
// layout, so a missing case also changes the text.
unsigned fpOperands(Op op);

// "addi r3,r1,8"-style text for logs and generated comments.
std::string disassemble(u32 word, u32 pc);

// SPR numbers the translated code moves directly.
constexpr u32 kSprXer = 1;
// The real SPR number, as the decoded field gives it. The instruction word holds its two five-bit
// halves swapped, so the raw field for 8 is 0x100 and must not be compared with this.
constexpr u32 kSprLr = 8;
// The target of bcctr, and the counter that bc and bclr can decrement and test, so a move to it
// affects later branches.
constexpr u32 kSprCtr = 9;
constexpr u32 kSprGqr0 = 912;  // GQR0-GQR7: 912-919

}  // namespace ppc
