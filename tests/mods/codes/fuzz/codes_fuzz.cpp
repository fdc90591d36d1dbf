// libFuzzer target: any bytes as a codes.ini. It must read, classify and
// write back without a crash, the text written must read as the same codes
// and write the same text again, and one pass of every code over guest
// memory must end within its budgets. Built with clang apart from the main
// build (run.sh), with the runtime below the codes replaced here.
#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mods/codes/codes_internal.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/vm.h"
#include "runtime/os/threads.h"

namespace rt {

// Translated code where the game's build has it.
extern const u32 g_funcCount = 3;
extern const FuncRange g_funcRange[] = {
    {0x80000100, 0x80001800, 0}, {0x80003100, 0x80062240, 0}, {0x7F0080EC, 0x7F45CA44, 0}};

u8* g_base = nullptr;
u8* vmPeek(u32 ea, bool) { return g_base + ea; }
void logf(const char*, const char*, ...) {}
Ctx& curCtx() {
  static Ctx ctx{};
  return ctx;
}
// The block's code is not run: what is checked is that the engine gets
// there and back within its bounds.
BoundedEnd interpretBounded(Ctx&, u32, u64) { return BoundedEnd::Returned; }
namespace codepatch {
void touched(u32, u32) {}
}  // namespace codepatch

}  // namespace rt

namespace {

using namespace rt;
using namespace rt::mods;

// Main memory, its mirror and the paged window, readable and writable;
// the rest of the 4 GiB reserved and untouchable.
void mapMemory() {
  if (g_base) {
    for (u32 at : {kMem1Cached, kMem1Uncached, kVmBase}) madvise(g_base + at, kMem1Size, MADV_DONTNEED);
    return;
  }
  void* p = mmap(nullptr, kWindowSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) __builtin_trap();
  g_base = static_cast<u8*>(p);
  for (u32 at : {kMem1Cached, kMem1Uncached, kVmBase})
    if (mprotect(g_base + at, kMem1Size, PROT_READ | PROT_WRITE) != 0) __builtin_trap();
}

std::string key(const Code& c) {
  std::string s = std::to_string(c.kind) + "\x01" + c.name + "\x01" + c.creator + "\x01" + c.notes + "\x01" +
                  (c.enabled ? "1" : "0") + (c.runnable ? "1" : "0") + c.why;
  for (const std::string& l : c.lines) s += "\x02" + l;
  for (const Remark& r : c.remarks) s += "\x03" + std::to_string(r.at) + r.text;
  return s;
}

std::vector<std::string> keys(std::vector<Code> codes) {
  std::stable_sort(codes.begin(), codes.end(), [](const Code& a, const Code& b) { return a.kind < b.kind; });
  std::vector<std::string> out;
  for (const Code& c : codes) out.push_back(key(c));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IniFile first = parseIniFile(text);
  const std::string written = codesText(first.codes, first.extras);
  IniFile again = parseIniFile(written);
  if (keys(again.codes) != keys(first.codes)) __builtin_trap();
  if (codesText(again.codes, again.extras) != written) __builtin_trap();
  // The list as parseCodeIni builds it is the same.
  std::vector<Code> merged;
  parseCodeIni(text, merged);
  if (keys(merged) != keys(first.codes)) __builtin_trap();
  for (const Code& c : first.codes) codeDescription(c);

  // One pass of the first codes: each is bounded on its own, more of them
  // would only slow the search down.
  mapMemory();
  size_t ran = 0;
  for (Code& c : first.codes) {
    if (!c.runnable || ++ran > 8) continue;
    Budget budget;
    if (c.kind == kGecko)
      runGecko(c, Pass{false}, budget);
    else if (c.kind == kActionReplay)
      runActionReplay(c, budget);
    else
      runOnFrame(c);
  }
  return 0;
}
