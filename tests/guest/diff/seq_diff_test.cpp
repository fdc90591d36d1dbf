// Random instruction sequences three ways: in the interpreter, as translated
// code and under qemu-ppc. The interpreter and the translation must agree
// bit for bit; qemu must agree except where the Gekko's rules part from it
// (the allow-list in qemuAllows). Paired-single sequences run two ways only:
// qemu has no paired singles.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "image.h"
#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"
#include "seqgen.h"

namespace {

using rt::u32;
using rt::u64;
using seqgen::FprKind;

constexpr u32 kBlock = 0x81000000;
constexpr u32 kStack = 0x80F00000;
// A run's outcome: the data buffer, then the saved registers (kData to kOutFpscr + 16).
constexpr u32 kFirst = seqgen::kData, kWords = (seqgen::kOutFpscr + 16 - seqgen::kData) / 4;
constexpr u32 at(u32 off) { return (off - kFirst) / 4; }

using Words = std::vector<u32>;

Words runOne(const seqgen::Sequence& s, u32 entry, bool translated) {
  for (u32 k = 0; k < s.init.size(); ++k) rt::wr32(kBlock + 4 * k, s.init[k]);
  for (u32 k = seqgen::kOutGpr; k < seqgen::kBlockSize; k += 4) rt::wr32(kBlock + k, 0);
  rt::Ctx ctx{};
  ctx.gpr[1] = kStack;
  ctx.gpr[3] = kBlock;
  ctx.lr = 0x80000000;
  if (translated)
    rt::lookupFn(entry)(ctx);
  else
    rt::interpretFunction(ctx, entry);
  Words w(kWords);
  for (u32 k = 0; k < kWords; ++k) w[k] = rt::rd32(kBlock + kFirst + 4 * k);
  return w;
}

std::vector<Words> runQemu(const std::string& elf, std::string& error) {
  std::vector<Words> rows;
  std::string cmd = std::string(QV_QEMU_PPC) + " " + elf;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    error = "cannot start " + cmd;
    return rows;
  }
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) error = "qemu-ppc failed";
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    Words w(kWords);
    for (u32& v : w) ls >> std::hex >> v;
    rows.push_back(w);
  }
  return rows;
}

// Where the Gekko's rules (as this system implements them) and qemu part
// ways, word k of a run may differ:
//  - FPSCR: our arithmetic sets no status bits (no exception, FR/FI or FPRF
//    bits), only compares write FPCC; qemu keeps them all, keeps FEX and
//    VX as summaries and FR and FI from its arithmetic, whatever mtfsf
//    writes. Compared in the bits the sequence leaves alike (FPCC of
//    a compare, fields set by mtfsf and mtfsfi, exception bits mcrfs
//    cleared); mffs's high word is not compared.
//  - fctiw/fctiwz leave 0xFFF80000 in the high word of the register; qemu
//    leaves something else. Only the low word is compared.
// NaN results are compared bit for bit: both follow the PowerPC's rules.
enum Allowed { kNo, kFpscr, kIntHigh, kReasons };
Allowed qemuAllows(const seqgen::Sequence& s, const Words& ours, const Words& qemu, u32 k) {
  if (k == at(seqgen::kOutFpscr + 4)) return ((ours[k] ^ qemu[k]) & s.fpscrSame) ? kNo : kFpscr;
  if (k >= at(seqgen::kOutFpscr)) return kFpscr;
  if (k >= at(seqgen::kOutFpr) && k < at(seqgen::kOutFpr + 8 * seqgen::kFprs)) {
    u32 f = (k - at(seqgen::kOutFpr)) / 2;
    u32 hi = at(seqgen::kOutFpr + 8 * f);
    if (s.kinds[f] == FprKind::Int && k == hi) return kIntHigh;
  }
  return kNo;
}

std::string dump(const seqgen::Sequence& s) {
  std::string out;
  char b[32];
  for (u32 w : s.words) {
    snprintf(b, sizeof b, "%08X ", w);
    out += b;
  }
  return out;
}

// Loads the program of one kind and finds its sequences' entries.
void loadProgram(const std::string& kind, std::vector<u32>& entries) {
  ASSERT_TRUE(rt::memInit());
  std::string dol = std::string(QV_DIFF_DIR) + "/diff_" + kind + ".dol";
  auto bytes = recomp::readFile(dol);
  ASSERT_TRUE(bytes) << dol;
  auto img = recomp::loadDol(*bytes);
  ASSERT_TRUE(img.value) << img.error;
  for (const recomp::Segment& s : img.value->segments)
    memcpy(rt::physPtr(s.addr, u32(s.bytes.size())), s.bytes.data(), s.bytes.size());
  // The symbols of this program.
  entries.assign(QV_DIFF_COUNT, 0);
  {
    FILE* f = fopen((std::string(QV_DIFF_DIR) + "/diff_" + kind + ".symbols.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    while (fgets(line, sizeof line, f)) {
      unsigned idx;
      if (sscanf(line, "s_%u ", &idx) != 1 || idx >= QV_DIFF_COUNT) continue;
      const char* a = strstr(line, "= .text:0x");
      if (a) entries[idx] = u32(strtoul(a + 10, nullptr, 16));
    }
    fclose(f);
  }
  for (u32 i = 0; i < QV_DIFF_COUNT; ++i) ASSERT_NE(entries[i], 0u) << "no symbol s_" << i;
}

// Runs every sequence of one kind and compares the three.
[[maybe_unused]] void compareAll(bool fp) {
  std::string kind = fp ? "fp" : "int";
  std::vector<u32> entries;
  ASSERT_NO_FATAL_FAILURE(loadProgram(kind, entries));

  std::string error;
  std::vector<Words> qemu = runQemu(std::string(QV_DIFF_DIR) + "/diff_" + kind + "_linux.elf", error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(qemu.size(), u32(QV_DIFF_COUNT));

  std::vector<seqgen::Sequence> seqs;
  for (u32 i = 0; i < QV_DIFF_COUNT; ++i)
    seqs.push_back(seqgen::make(QV_DIFF_SEED, i, fp ? seqgen::Kind::Fp : seqgen::Kind::Int));

  // Interpreted first with an empty table (load_state and save_state too), then translated.
  const rt::FuncEntry none[] = {{0, nullptr}};
  rt::tableBuild(none, 0, none);
  std::vector<Words> interp;
  for (u32 i = 0; i < QV_DIFF_COUNT; ++i) interp.push_back(runOne(seqs[i], entries[i], false));
  rt::tableInit();

  u32 failures = 0, allowed[kReasons] = {};
  for (u32 i = 0; i < QV_DIFF_COUNT && failures < 10; ++i) {
    ASSERT_NE(rt::lookupFn(entries[i]), nullptr) << i;
    Words tr = runOne(seqs[i], entries[i], true);
    bool bad = false;
    for (u32 k = 0; k < kWords && !bad; ++k) {
      if (interp[i][k] != tr[k]) {
        ADD_FAILURE() << kind << " sequence " << i << " word " << k << ": interpreter " << std::hex << interp[i][k]
                      << " translated " << tr[k] << "\n"
                      << dump(seqs[i]);
        bad = true;
      } else if (interp[i][k] != qemu[i][k]) {
        if (Allowed why = qemuAllows(seqs[i], interp[i], qemu[i], k)) {
          ++allowed[why];
          continue;
        }
        ADD_FAILURE() << kind << " sequence " << i << " word " << k << ": ours " << std::hex << interp[i][k] << " qemu "
                      << qemu[i][k] << "\n"
                      << dump(seqs[i]);
        bad = true;
      }
    }
    failures += bad;
  }
  printf("%u %s sequences (seed %llu); words differing from qemu by the allow-list: FPSCR %u, fctiw high word %u\n",
         u32(QV_DIFF_COUNT), kind.c_str(), (unsigned long long)QV_DIFF_SEED, allowed[kFpscr], allowed[kIntHigh]);
}

// A paired-single run's outcome, straight from the context: the data buffer,
// the GPRs, both slots of every FPR, CR, XER, CTR, FPSCR and the GQRs.
constexpr u32 kPsData = 0, kPsGpr = 64, kPsFpr = kPsGpr + 32, kPsCr = kPsFpr + 4 * seqgen::kPsFprs,
              kPsFpscr = kPsCr + 3, kPsGqr = kPsFpscr + 1, kPsWords = kPsGqr + 8;

std::string psWordName(u32 k) {
  char b[48];
  if (k < kPsGpr)
    snprintf(b, sizeof b, "data +0x%X", 4 * k);
  else if (k < kPsFpr)
    snprintf(b, sizeof b, "r%u", k - kPsGpr);
  else if (k < kPsCr)
    snprintf(b, sizeof b, "f%u slot %u %s word", (k - kPsFpr) / 4, (k - kPsFpr) / 2 % 2, k % 2 ? "low" : "high");
  else if (k < kPsFpscr)
    snprintf(b, sizeof b, "%s", k == kPsCr ? "cr" : k == kPsCr + 1 ? "xer" : "ctr");
  else if (k < kPsGqr)
    snprintf(b, sizeof b, "fpscr");
  else
    snprintf(b, sizeof b, "gqr%u", k - kPsGqr);
  return b;
}

Words runPs(const seqgen::Sequence& s, u32 entry, bool translated) {
  for (u32 k = 0; k < s.init.size(); ++k) rt::wr32(kBlock + 4 * k, s.init[k]);
  rt::Ctx ctx{};
  for (u32 r = 0; r < 32; ++r) ctx.gpr[r] = s.init[seqgen::kInGpr / 4 + r];
  ctx.gpr[1] = kStack;
  ctx.gpr[31] = kBlock;
  ctx.lr = 0x80000000;
  ctx.mtcrf(0xFF, s.init[seqgen::kInCr / 4]);
  ctx.setxer(s.init[seqgen::kInCr / 4 + 1]);
  ctx.ctr = s.init[seqgen::kInCr / 4 + 2];
  for (u32 f = 0; f < seqgen::kPsFprs; ++f) {
    ctx.ps0[f] = std::bit_cast<double>(s.ps.ps0[f]);
    ctx.ps1[f] = std::bit_cast<double>(s.ps.ps1[f]);
  }
  memcpy(ctx.gqr, s.ps.gqr, sizeof ctx.gqr);
  if (translated)
    rt::lookupFn(entry)(ctx);
  else
    rt::interpretFunction(ctx, entry);
  Words w(kPsWords);
  for (u32 k = 0; k < 64; ++k) w[kPsData + k] = rt::rd32(kBlock + seqgen::kData + 4 * k);
  for (u32 r = 0; r < 32; ++r) w[kPsGpr + r] = ctx.gpr[r];
  for (u32 f = 0; f < seqgen::kPsFprs; ++f) {
    u64 b0 = std::bit_cast<u64>(ctx.ps0[f]), b1 = std::bit_cast<u64>(ctx.ps1[f]);
    u32* p = &w[kPsFpr + 4 * f];
    p[0] = u32(b0 >> 32), p[1] = u32(b0), p[2] = u32(b1 >> 32), p[3] = u32(b1);
  }
  w[kPsCr] = ctx.getcr();
  w[kPsCr + 1] = ctx.getxer();
  w[kPsCr + 2] = ctx.ctr;
  w[kPsFpscr] = ctx.fpscr;
  for (u32 i = 0; i < 8; ++i) w[kPsGqr + i] = ctx.gqr[i];
  return w;
}

// Every paired-single sequence interpreted and translated, bit for bit.
[[maybe_unused]] void comparePs() {
  std::vector<u32> entries;
  ASSERT_NO_FATAL_FAILURE(loadProgram("ps", entries));
  const rt::FuncEntry none[] = {{0, nullptr}};
  rt::tableBuild(none, 0, none);
  std::vector<Words> interp;
  for (u32 i = 0; i < QV_DIFF_COUNT; ++i)
    interp.push_back(runPs(seqgen::make(QV_DIFF_SEED, i, seqgen::Kind::Ps), entries[i], false));
  rt::tableInit();
  u32 failures = 0;
  for (u32 i = 0; i < QV_DIFF_COUNT && failures < 10; ++i) {
    ASSERT_NE(rt::lookupFn(entries[i]), nullptr) << i;
    seqgen::Sequence s = seqgen::make(QV_DIFF_SEED, i, seqgen::Kind::Ps);
    Words tr = runPs(s, entries[i], true);
    for (u32 k = 0; k < kPsWords; ++k) {
      if (interp[i][k] == tr[k]) continue;
      std::string body;
      for (const std::string& line : s.text) body += line + "\n";
      ADD_FAILURE() << "ps sequence " << i << " " << psWordName(k) << ": interpreter " << std::hex << interp[i][k]
                    << " translated " << tr[k] << "\n"
                    << body;
      ++failures;
      break;
    }
  }
  printf("%u ps sequences (seed %llu) compared\n", u32(QV_DIFF_COUNT), (unsigned long long)QV_DIFF_SEED);
}

// Each program holds one kind's translation.
#if defined(QV_DIFF_PS)
TEST(SeqDiff, PairedSingleSequencesInterpretedAndTranslated) { comparePs(); }
#elif defined(QV_DIFF_FP)
TEST(SeqDiff, FloatSequencesInterpretedTranslatedAndUnderQemu) { compareAll(true); }
#else
TEST(SeqDiff, IntegerSequencesInterpretedTranslatedAndUnderQemu) { compareAll(false); }
#endif

}  // namespace
