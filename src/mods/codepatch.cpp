// Changed-code detection. A comparison image holds the guest code as the disc
// has it (the executable's text sections and the module as linked); it is
// compared with the build's per-function digests, and, while codes are on,
// with guest memory, a few chunks a retrace. A function found changed gets
// flag 0x02 and runs in the interpreter until the next boot.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/rel.h"
#include "mods/codepatch_internal.h"
#include "runtime/base/hash.h"
#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/interp.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/vm.h"

namespace rt::codepatch {

namespace {

constexpr u32 kPage = 4096;
// At most one page per chunk, so a retrace compares up to 96 x 4 KiB = 384 KiB and a larger image
// takes several retraces to get round.
constexpr u32 kScanPerRetrace = 96;
constexpr u32 kLineLimit = 100;
constexpr u32 kWarnAt = 2001;
// In retraces: 1800 at 59.94 a second is about 30 seconds between interpreter reports.
constexpr u64 kReportEvery = 1800;

// `bytes` holds exactly hi - lo bytes, so address a is found at bytes[a - lo]. A range that is not
// linked yet is kept but skipped by the memory comparison.
struct Range {
  u32 lo = 0, hi = 0;
  std::vector<u8> bytes;  // the reference code of [lo, hi)
  bool module = false;    // lies in the paged window
  u32 moduleAddress = 0;  // 0 for the executable
  bool linked = false;    // present in guest memory
};

// The unit of scanning: a part of one range that stays within one page. `range` is a position in
// s_ranges, so any change to that vector calls for buildChunks.
struct Chunk {
  u32 range = 0;
  u32 lo = 0, hi = 0;
  u64 hash = 0;  // of the memory when it last differed; 0 when it matched
};

std::vector<Range> s_ranges;
std::vector<Chunk> s_chunks;
u64 s_scanPos = 0;
// Half-open address ranges left out of the comparison. mark tests a function's start against them,
// checkWords the single word.
std::vector<std::pair<u32, u32>> s_ignore;
std::vector<u32> s_linked;
// Function indices ordered by start address, for the binary search in checkWords.
std::vector<u32> s_byLo;
// The functions flagged since boot, each once, because mark returns early when the flag is set.
// boot uses this list to know which flags to take back.
std::vector<u32> s_changed;
u32 s_logged = 0;
bool s_imageTried = false, s_imageOk = false, s_forced = false, s_watch = false;
// Only the wish; s_watch is the state acted on, and checkNow or retrace carries the one over to
// the other.
std::atomic<bool> s_watchWanted{false};
// When not 0, buildImage links with this bss address in place of the one in the module table.
u32 s_moduleBss = 0;
u64 s_retraces = 0, s_lastReport = 0;
RunStats& s_run = runStats();
DiscFiles s_disc;

bool readDol(std::string& out, std::string& error) {
  if (s_disc.readDol) return s_disc.readDol(out, error);
  error = "there is no disc drive in this program";
  return false;
}
bool readFile(const std::string& path, std::string& out, std::string& error) {
  if (s_disc.readFile) return s_disc.readFile(path, out, error);
  error = "there is no disc drive in this program";
  return false;
}

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

double ms(u64 ticks) { return double(ticks) * 1000.0 / double(kTbHz); }

bool ignored(u32 addr) {
  for (auto [lo, hi] : s_ignore)
    if (addr >= lo && addr < hi) return true;
  return false;
}

bool isLinked(u32 moduleAddress) {
  return std::find(s_linked.begin(), s_linked.end(), moduleAddress) != s_linked.end();
}

// The reference range holding `addr`, or null.
const Range* rangeAt(u32 addr) {
  for (const Range& r : s_ranges)
    if (r.lo <= addr && addr < r.hi) return &r;
  return nullptr;
}

// Sizes that already match mean the index is built, so later boots keep both it and the call
// counters.
void buildIndex() {
  if (s_byLo.size() == g_funcCount && s_run.calls.size() == g_funcCount) return;
  s_byLo.resize(g_funcCount);
  for (u32 i = 0; i < g_funcCount; ++i) s_byLo[i] = i;
  std::stable_sort(s_byLo.begin(), s_byLo.end(),
                   [](u32 a, u32 b) { return g_funcRange[a].start < g_funcRange[b].start; });
  s_run.calls.assign(g_funcCount, 0);
}

void mark(u32 index, bool byMods, u32 address) {
  if (g_fnFlags[index] & kFnChanged) return;
  if (ignored(g_funcTable[index].addr)) return;
  // The flag is set before the line limit is tested, so functions past the hundredth still go to
  // the interpreter, just without a line of their own.
  g_fnFlags[index] |= kFnChanged;
  s_changed.push_back(index);
  if (s_logged >= kLineLimit) return;
  ++s_logged;
  const std::string what = describeAddr(g_funcTable[index].addr);
  if (byMods)
    logf("mods", "a mod changed the game's code at %08X, in %s: that function runs in the interpreter from now on",
         address, what.c_str());
  else
    logf("mods", "the disc's code differs from this build's in %s: that function runs in the interpreter",
         what.c_str());
  if (s_logged == kLineLimit)
    logf("mods", "(no more lines about single functions; the count is in the [mods] summary lines)");
}

// Guest memory of [lo, lo + len) within one page, or null when it is not there.
const u8* memoryOf(const Range& r, u32 lo, u32 len) {
  // The pointer is good for one page only and `len` is not checked here, so callers have to cut
  // their spans at page boundaries.
  if (r.module) return vmPeek(lo, false);
  const u32 hi = lo + len - 1;
  const bool mem1 = lo >= 0x80000000 && hi <= 0x81FFFFFF, mirror = lo >= 0xC0000000 && hi <= 0xC1FFFFFF;
  return mem1 || mirror ? g_base + lo : nullptr;
}

void buildChunks() {
  s_chunks.clear();
  for (u32 i = 0; i < s_ranges.size(); ++i) {
    const Range& r = s_ranges[i];
    // 64-bit, so that the next page boundary cannot wrap to 0 at the top of the address space. A
    // range 80003100-80005000 gives the chunks 80003100-80004000 and 80004000-80005000.
    for (u64 lo = r.lo; lo < r.hi;) {
      const u64 hi = std::min<u64>((lo / kPage + 1) * kPage, r.hi);
      s_chunks.push_back({i, u32(lo), u32(hi), 0});
      lo = hi;
    }
  }
  s_scanPos = 0;
}

bool addModule(const RelModule& row, u32 bss) {
  std::string data, error;
  if (!readFile(row.path, data, error)) {
    logf("mods", "cannot read %s to check the game's code: %s", row.path, error.c_str());
    return false;
  }
  std::vector<u8> bytes(data.begin(), data.end());
  rel::Linked linked;
  if (!rel::link(bytes, row.loadAddr, bss, linked, error, row.path)) {
    logf("mods", "cannot link %s to check the game's code: %s", row.path, error.c_str());
    return false;
  }
  for (const rel::Section& s : linked.sections) {
    // A section without a file offset has no bytes in the file to compare with.
    if (!s.executable || !s.fileOffset) continue;
    Range r;
    r.lo = s.address;
    r.hi = s.address + s.size;
    // Copied after rel::link has run on the buffer, because guest memory has to be compared with
    // code linked for this load address and bss.
    r.bytes.assign(bytes.begin() + s.fileOffset, bytes.begin() + s.fileOffset + s.size);
    r.module = isVmAddr(s.address);
    r.moduleAddress = row.loadAddr;
    // The module may have been linked before the image was read; s_linked remembers that.
    r.linked = isLinked(row.loadAddr);
    s_ranges.push_back(std::move(r));
  }
  return true;
}

bool buildImage() {
  if (s_imageTried) return s_imageOk;
  // Set before anything can fail, so a failed read is also remembered: later calls return false
  // without going to the disc again until boot clears it.
  s_imageTried = true;
  const u64 start = tbNow();
  s_ranges.clear();
  std::string data, error;
  // The section tables read below end at byte 0xAC, so the size test also keeps those reads inside
  // the data.
  if (!readDol(data, error) || data.size() < 256) {
    if (error.empty()) error = "the file is too short";
    logf("mods", "cannot read main.dol to check the game's code: %s", error.c_str());
    return false;
  }
  const u8* dol = reinterpret_cast<const u8*>(data.data());
  // The DOL header's seven text sections: file offsets from 0x00, load addresses from 0x48, sizes
  // from 0x90.
  for (int i = 0; i < 7; ++i) {
    const u32 offset = be32(dol + 4 * i), address = be32(dol + 0x48 + 4 * i), size = be32(dol + 0x90 + 4 * i);
    // The sum is taken in 64 bits so that a large offset cannot wrap past the test. Functions of a
    // section skipped here count as missing in compareWithBuild.
    if (size == 0 || u64(offset) + size > data.size()) continue;
    Range r;
    r.lo = address;
    r.hi = address + size;
    r.bytes.assign(dol + offset, dol + offset + size);
    r.linked = true;
    s_ranges.push_back(std::move(r));
  }
  // A module that cannot be read or linked leaves the executable's ranges:
  // its functions are then in no range, and the comparison marks them.
  for (const RelModule* m = g_relModules; m->path; ++m) addModule(*m, s_moduleBss ? s_moduleBss : m->bssAddr);
  buildChunks();
  s_imageOk = true;
  size_t bytes = 0;
  for (const Range& r : s_ranges) bytes += r.hi - r.lo;
  logf("mods", "the disc's game code read for comparison: %zu ranges, %zu KiB, %.0f ms", s_ranges.size(),
       bytes / 1024, ms(tbNow() - start));
  return true;
}

// Hashes the reference bytes of each function and compares them with the build's digest; guest
// memory plays no part. With `modulesOnly`, functions outside the paged window are passed over.
void compareWithBuild(bool modulesOnly) {
  u32 differ = 0, missing = 0;
  for (u32 i = 0; i < g_funcCount; ++i) {
    const FuncRange& f = g_funcRange[i];
    if (modulesOnly && !isVmAddr(f.start)) continue;
    const Range* in = rangeAt(f.start);
    // A function that runs past the end of its range cannot be hashed whole, so it counts as
    // missing and is marked too.
    if (!in || in->hi < f.end) {
      ++missing;
      mark(i, false, f.start);
    } else if (fnv1a64(in->bytes.data() + (f.start - in->lo), f.end - f.start) != f.digest) {
      ++differ;
      mark(i, false, f.start);
    }
  }
  logf("mods", "the disc's game code%s: %u of this build's functions differ, %u are not in it",
       modulesOnly ? " (modules)" : "", differ, missing);
  if (differ + missing >= kWarnAt)
    logf("mods", "warning: that much of the game runs in the interpreter, which is much slower than the recompiled code");
}

}  // namespace

// Compares guest memory in [lo, hi) with the reference and marks the functions that cover a
// differing word. Needs s_byLo from buildIndex. `hi` is 64-bit so that rounding it up cannot wrap.
void checkWords(u32 lo, u64 hi) {
  // Whole words: a write of one byte anywhere in a word compares that word.
  u64 a = lo & ~3u;
  // A one-byte write at 80003102 comes in as 80003102-80003103 and is widened to
  // 80003100-80003104.
  hi = (hi + 3) & ~u64(3);
  while (a < hi) {
    const u64 nextPage = (a / kPage + 1) * kPage;
    const Range* r = rangeAt(u32(a));
    if (!r) {
      a = nextPage;
      continue;
    }
    // The module's code is not in place yet, so whatever memory holds there would look like a
    // change.
    if (!r->linked) {
      a = r->hi;
      continue;
    }
    // The nearest of page end, range end and request end, so one memory pointer and one reference
    // buffer serve the whole piece.
    const u64 end = std::min<u64>({nextPage, r->hi, hi});
    const u8* mem = memoryOf(*r, u32(a), u32(end - a));
    if (mem) {
      for (u64 w = a; w + 4 <= end && w + 4 <= r->hi; w += 4) {
        const u8* now = mem + (w - a);
        const u8* ref = r->bytes.data() + (w - r->lo);
        if (std::memcmp(now, ref, 4) == 0 || ignored(u32(w))) continue;
        // The last function starting at or below the word, and up to 15
        // before it: functions may overlap or nest.
        auto it = std::upper_bound(s_byLo.begin(), s_byLo.end(), u32(w),
                                   [](u32 addr, u32 idx) { return addr < g_funcRange[idx].start; });
        // `it` starts one past the last candidate. With functions at 100-200 and 120-180, a
        // changed word at 140 marks both: the inner one is met first and the walk goes on to the
        // outer.
        for (int k = 0; k < 16 && it != s_byLo.begin(); ++k) {
          --it;
          const FuncRange& f = g_funcRange[*it];
          if (f.start <= w && w < f.end) mark(*it, true, u32(w));
        }
      }
    }
    a = end;
  }
}

namespace {

// Round robin over the chunks, going on where the last retrace stopped. The count is capped at the
// number of chunks, so none is visited twice in a call.
void scan() {
  const size_t n = std::min<size_t>(kScanPerRetrace, s_chunks.size());
  for (size_t k = 0; k < n; ++k) {
    Chunk& c = s_chunks[s_scanPos];
    s_scanPos = (s_scanPos + 1) % s_chunks.size();
    const Range& r = s_ranges[c.range];
    if (!r.linked) continue;
    const u8* mem = memoryOf(r, c.lo, c.hi - c.lo);
    if (!mem) continue;
    if (std::memcmp(mem, r.bytes.data() + (c.lo - r.lo), c.hi - c.lo) == 0) {
      // Forgetting the hash means that a change which is undone and later made again is examined
      // again.
      c.hash = 0;
      continue;
    }
    const u64 h = fnv1a64(mem, c.hi - c.lo);
    // A lasting change thus costs one compare and one hash per round instead of a walk over its
    // words.
    if (h == c.hash) continue;  // this content was examined already
    c.hash = h;
    checkWords(c.lo, c.hi);
  }
}

void report() {
  const u64 frames = s_retraces - s_lastReport;
  if (frames < kReportEvery) return;
  // Moved on before the early returns, so a period with nothing to report still ends here.
  s_lastReport = s_retraces;
  if (s_changed.empty()) return;
  std::vector<std::pair<u32, u32>> calls;  // (calls, index)
  u64 total = 0;
  for (u32 i : s_changed) {
    if (!s_run.calls[i]) continue;
    calls.push_back({s_run.calls[i], i});
    total += s_run.calls[i];
  }
  if (total == 0) return;
  // Pairs compare by call count first, which puts the busiest functions in front.
  std::sort(calls.begin(), calls.end(), [](auto a, auto b) { return a > b; });
  std::string top;
  for (size_t k = 0; k < calls.size() && k < 4; ++k) {
    char item[32];
    // The longest item is 2 + 8 + 2 + 10 characters and the terminator, 23 bytes, so 32 are
    // enough.
    snprintf(item, sizeof item, "%s%08X x%u", k ? ", " : "", g_funcTable[calls[k].second].addr, calls[k].first);
    top += item;
  }
  // The time is spread over all retraces of the period: 900 ms in 1800 frames shows as 0.5 ms a
  // frame.
  logf("mods", "the interpreter ran %llu calls of changed game code in %.0f s (about %.1f ms a frame): %s",
       static_cast<unsigned long long>(total), double(frames) / 59.94, ms(s_run.ticks) / double(frames), top.c_str());
  for (u32 i : s_changed) s_run.calls[i] = 0;
  s_run.ticks = 0;
}

// Noted in s_linked even when no range exists yet, so that addModule can pick it up later.
void setModuleLinked(u32 moduleAddress) {
  if (!isLinked(moduleAddress)) s_linked.push_back(moduleAddress);
  for (Range& r : s_ranges)
    if (r.moduleAddress == moduleAddress) r.linked = true;
}

}  // namespace

void boot(bool matchesBuild) {
  // Has to come before s_changed is cleared, as the list is the only record of which flags were
  // set here.
  for (u32 i : s_changed) g_fnFlags[i] &= u8(~kFnChanged);
  s_changed.clear();
  s_logged = 0;
  s_imageOk = s_imageTried = false;
  s_moduleBss = 0;
  s_linked.clear();
  s_forced = envFlag("J5_CODE_SCAN");
  buildIndex();
  s_ignore.clear();
  const u32 dsi = gameSym("VMDsiVector"), isi = gameSym("VMIsiVector"), handler = gameSym("VMDsiHandler");
  // The handler's address serves as the end of the first block, and the same length is used for
  // the second: with dsi 100, handler 198 and isi 300, the ignored ranges are 100-198 and 300-398.
  if (dsi && isi && dsi < handler) {
    s_ignore.push_back({dsi, handler});
    s_ignore.push_back({isi, isi + (handler - dsi)});
  }
  // A disc that matches the build needs no digest comparison, so its image is read only when
  // watching is asked for.
  if (!matchesBuild && buildImage()) compareWithBuild(false);
  if ((s_watchWanted || s_forced) && !s_imageTried) buildImage();
}

// Checks every linked range in one go, where retrace spreads the work. It also takes over the
// watch state, so the next retrace sees no switch to announce.
void checkNow() {
  s_watch = s_watchWanted || s_forced;
  if (!s_watch) return;
  if (!s_imageTried) buildImage();
  g_codeWatch = s_imageOk;
  if (!s_imageOk) return;
  for (const Range& r : s_ranges)
    if (r.linked) checkWords(r.lo, r.hi);
}

void retrace() {
  ++s_retraces;
  const bool watch = s_forced || s_watchWanted;
  bool scanNow = true;
  if (watch != s_watch) {
    s_watch = watch;
    if (!watch) {
      // Ends the watching only; functions already marked stay in the interpreter.
      g_codeWatch = 0;
      scanNow = false;
    } else {
      logf("mods", "comparing the game's code in memory with the disc's (mods may change it)");
    }
  }
  if (scanNow) {
    // Watching may be turned on long after boot, so the first watched retrace can bear the cost of
    // reading the disc.
    if (s_watch && !s_imageTried) buildImage();
    g_codeWatch = s_watch && s_imageOk;
    if (g_codeWatch && !s_chunks.empty()) scan();
  }
  // Runs without watching too, since functions marked earlier still spend interpreter time.
  report();
}

void setWatching(bool on) { s_watchWanted = on; }

// Has to come before the first buildImage of a boot, because a failed read is not tried again
// until the next one.
void setDiscFiles(const DiscFiles& files) { s_disc = files; }

void moduleLinked(u32 moduleAddr, u32 bssAddr) {
  // Done first, so that ranges added further down start out as linked.
  setModuleLinked(moduleAddr);
  const RelModule* row = nullptr;
  for (const RelModule* m = g_relModules; m->path; ++m) {
    if (m->loadAddr == moduleAddr) {
      row = m;
      break;
    }
  }
  // With the same bss the reference and the digests still hold.
  if (!row || row->bssAddr == bssAddr) return;
  logf("mods",
       "the module at %08X got its bss at %08X, but this build linked it for %08X: its functions that use the bss run "
       "in the interpreter",
       moduleAddr, bssAddr, row->bssAddr);
  // Set before buildImage, which reads it in the branch where no image exists yet.
  s_moduleBss = bssAddr;
  if (s_imageTried) {
    // Only this module's ranges are replaced; those of the executable and other modules stay as
    // they are.
    s_ranges.erase(std::remove_if(s_ranges.begin(), s_ranges.end(),
                                  [&](const Range& r) { return r.moduleAddress == moduleAddr; }),
                   s_ranges.end());
    const bool added = addModule(*row, bssAddr);
    // The chunks index the ranges, so they follow the removal even when the
    // module could not be added again.
    buildChunks();
    if (!added) return;
  } else if (!buildImage()) {
    return;
  }
  // Code that holds bss addresses now hashes differently from the build's digests, which is how
  // the functions using the bss get marked.
  compareWithBuild(true);
}

// Memory was replaced as a whole, so the remembered hashes no longer show what was examined. Every
// module counts as linked from here on; pages that are not there are skipped through memoryOf's
// null.
void stateLoaded() {
  for (const RelModule* m = g_relModules; m->path; ++m) setModuleLinked(m->loadAddr);
  for (Chunk& c : s_chunks) c.hash = 0;
}

}  // namespace rt::codepatch
