// The paged window: the guest's hashed page table walked as the processor
// walks it, referenced and changed bits written back, and DSIs delivered to
// the guest's handler until the page maps.
#include "runtime/cpu/vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime/base/log.h"
#include "runtime/base/timebase.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/current.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"

namespace rt {

// Both tables cache walks of the guest page table, one host pointer per 4 KiB page of the window.
// A null entry sends the access to vmMissAt, so whatever changes a translation must clear the
// entries it affects.
u8* g_vmRead[kVmPages];
u8* g_vmWrite[kVmPages];

namespace {

// Both bits lie in the low half of word 1, so setBits can store just its last two bytes.
constexpr u32 kPteR = 0x100;
constexpr u32 kPteC = 0x80;
constexpr u32 kDsisrRead = 0x40000000;
constexpr u32 kDsisrWrite = 0x42000000;
// The 0x40000000 bit means that no entry was found. Read and write misses carry it and a
// protection fault does not, which pageFault relies on.
constexpr u32 kDsisrProtect = 0x0A000000;
constexpr u32 kDsisrStore = 0x02000000;
constexpr int kMaxDeliveries = 8;
constexpr u32 kModuleBase = 0x7F000000;
constexpr u32 kDsiVector = 0x80000300;
constexpr u64 kWatchReportTicks = 40500000;
constexpr u32 kSlotCount = 1536;
constexpr u32 kSlotBytes = 12;

u32 s_sdr1 = 0;
u32 s_sr[16] = {};
bool s_log = false;
u64 s_faults = 0;

bool s_rwParsed = false;
u32 s_rwLo = 0;
u32 s_rwHi = 0;
struct Seen {
  u64 tb;
  u64 reads;
};
std::unordered_map<u64, Seen> s_rwSeen;

// -1 until J5_VM_SLOTS has been read.
int s_aramLog = -1;
u32 s_cur64[256];
u32 s_last64[256];

// A guest symbol, looked up once.
struct Sym {
  const char* name;
  bool done = false;
  u32 addr = 0;
  // A result of 0 is kept too, and callers take it as an absent symbol. vmSetSdr1 clears done to
  // force a new lookup.
  u32 get() {
    if (!done) {
      addr = gameSym(name);
      done = true;
    }
    return addr;
  }
};
Sym s_dsiHandler{"VMDsiHandler"};
Sym s_dsiVector{"VMDsiVector"};
Sym s_pagerPtr{"VMDsiPagerPtr"};
Sym s_slotMapPtr{"VMSlotMapPtr"};
Sym s_slotArrayPtr{"VMSlotArrayPtr"};

u32 be32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

struct Walk {
  bool found = false;
  u32 pteAddr = 0;  // guest physical address of the entry
  u32 word1 = 0;
};

// Host pointer of a page-table word; null (quiet) or a stop when it lies
// outside main memory.
u8* pteWord(u32 addr, bool quiet) {
  u8* p = physPtr(addr, 4);
  if (!p && !quiet) fatal("page table read outside MEM1 at %08X", addr);
  return p;
}

// The low ten hash bits pick a 64-byte group within 64 KiB; the higher ones pass through the SDR1
// mask. With SDR1 00400003 and hash C05, the mask keeps 3 (30000) and the low bits give 5 * 64 =
// 140, so the group is at 00430140.
u32 groupAddr(u32 h) { return (s_sdr1 & 0xFFFF0000) | (((h >> 10) & (s_sdr1 & 0x1FF)) << 16) | ((h & 0x3FF) << 6); }

Walk walk(u32 ea, bool quiet) {
  Walk out;
  u32 sr = s_sr[ea >> 28];
  // A direct-store segment has no page translation, so the walk reports nothing found.
  if (sr & 0x80000000) return out;
  u32 vsid = sr & 0xFFFFFF;
  u32 hash = (sr & 0x7FFFF) ^ ((ea >> 12) & 0xFFFF);
  u32 api = (ea >> 22) & 0x3F;
  for (u32 h = 0; h < 2; ++h) {
    // The second pass searches the group of the complemented hash, and takes only entries whose
    // hash bit says they were placed there.
    u32 group = groupAddr(h ? ~hash : hash);
    for (u32 i = 0; i < 8; ++i) {
      u32 addr = group + 8 * i;
      const u8* w0p = pteWord(addr, quiet);
      if (!w0p) return out;
      u32 w0 = be32(w0p);
      if (!(w0 & 0x80000000) || ((w0 >> 7) & 0xFFFFFF) != vsid || (w0 & 0x3F) != api || ((w0 >> 6) & 1) != h) {
        continue;
      }
      const u8* w1p = pteWord(addr + 4, quiet);
      if (!w1p) return out;
      out.found = true;
      out.pteAddr = addr;
      out.word1 = be32(w1p);
      return out;
    }
  }
  return out;
}

// With the segment's supervisor key set only pp 2 may be written; with it clear, everything but pp
// 3.
bool writable(u32 ea, u32 word1) {
  u32 pp = word1 & 3;
  bool ks = s_sr[ea >> 28] & 0x40000000;
  return ks ? pp == 2 : pp != 3;
}

// Writes the low half of word 1 with `bits` set; the upper half stays.
void setBits(u32 pteAddr, u32 word1, u32 bits) {
  u8* p = physPtr(pteAddr + 4, 4);
  u32 v = word1 | bits;
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}

void parseReadWatch() {
  // Set before parsing, so that a bad value is logged once and not on every miss.
  s_rwParsed = true;
  const char* v = getenv("J5_RWATCH");
  if (!v || !*v) return;
  char* end = nullptr;
  unsigned long start = strtoul(v, &end, 16);
  unsigned long len = 4;
  // Both numbers are hexadecimal and the length defaults to 4: "7F001000,20" watches 7F001000 up
  // to, not including, 7F001020.
  if (end && *end == ',') len = strtoul(end + 1, nullptr, 16);
  if (start > 0xFFFFFFFFul || len == 0 || len > 0x100000000ul - start) {
    logf("rwatch", "J5_RWATCH=%s is not an address range; no reads watched", v);
    return;
  }
  s_rwLo = u32(start);
  s_rwHi = u32(start + len);
  logf("rwatch", "watching reads of %08X-%08X", s_rwLo, s_rwHi);
}

// True when the page overlaps the watched range at all; an empty range matches no page.
bool pageWatched(u32 page) { return s_rwHi > s_rwLo && page < s_rwHi && page + 0x1000 > s_rwLo; }

void noteRead(const Ctx& ctx, u32 ea) {
  u64 key = ((u64(ctx.curFn) << 32) | ea) ^ (u64(ctx.lr) << 12);
  u64 now = u64(tbNow());
  auto [it, fresh] = s_rwSeen.try_emplace(key, Seen{now, 0});
  Seen& s = it->second;
  ++s.reads;
  // The first read for a key is logged at once, later ones only after kWatchReportTicks have
  // passed, with the running count.
  if (fresh || now - s.tb > kWatchReportTicks) {
    logf("rwatch", "read %08X in %s (lr %08X), %llu reads", ea, describeAddr(ctx.curFn).c_str(), ctx.lr,
         (unsigned long long)s.reads);
    s.tb = now;
  }
}

int slotsSwitch() {
  if (s_aramLog < 0) {
    const char* v = getenv("J5_VM_SLOTS");
    s_aramLog = v ? atoi(v) : 0;
  }
  return s_aramLog;
}

// Calls the guest pager the way the exception entry would, on the guest
// stack, and gives the context back afterwards but for curFn.
void callPager(Ctx& ctx, u32 pager, u32 ea, u32 srr0) {
  if (slotsSwitch() != 0 && ea >= kModuleBase) {
    u32 map = s_slotMapPtr.get() ? rd32(s_slotMapPtr.get()) : 0;
    // The map holds one halfword per page from kModuleBase: 7F003010 is page 3, read at map + 6.
    // This must be looked at before the pager runs and can change it.
    if (map && rd16(map + ((ea - kModuleBase) >> 12) * 2) == 0xFFFF) {
      std::string bt = guestBacktrace();
      if (!bt.empty() && bt.back() == '\n') bt.pop_back();
      logf("vmslot", "new page %08X (%s %08X) in %s; %s", ea & 0xFFFFF000, (ctx.dsisr & kDsisrStore) ? "write" : "read",
           ea, describeAddr(ctx.curFn).c_str(), bt.c_str());
    }
  }
  const Ctx saved = ctx;
  u32 sp = ctx.gpr[1];
  u32 rec = sp - 708;
  // The old stack pointer at the new frame's base is the back chain. The register record begins 8
  // bytes above it, after the frame header.
  wr32(sp - 716, sp);
  for (u32 i = 0; i < 32; ++i) wr32(rec + 4 * i, ctx.gpr[i]);
  wr32(rec + 0x80, ctx.getcr());
  wr32(rec + 0x84, ctx.lr);
  wr32(rec + 0x88, ctx.ctr);
  wr32(rec + 0x8C, ctx.getxer());
  wr32(rec + 0x198, srr0);
  wr32(rec + 0x19C, ctx.msr);
  ctx.srr0 = srr0;
  ctx.srr1 = ctx.msr;
  ctx.msr = (ctx.msr & ~kMsrEE) | 0x2032;
  ctx.gpr[1] = sp - 716;
  // The pager's arguments: the exception number, 2 as for deliverException, and the register
  // record.
  ctx.gpr[3] = 2;
  ctx.gpr[4] = rec;
  ctx.lr = 0;
  dispatch(ctx, pager);
  u32 fn = ctx.curFn;
  // The registers come back from the host copy, not from the record in guest memory.
  ctx = saved;
  ctx.curFn = fn;
}

void pageFault(Ctx& ctx, u32 ea, u32 srr0) {
  u32 pagerPtr = s_pagerPtr.get();
  u32 pager = pagerPtr ? rd32(pagerPtr) : 0;
  if (pager) return callPager(ctx, pager, ea, srr0);
  u32 handler = s_dsiHandler.get();
  if (!handler) return deliverException(ctx, 2, srr0);
  u32 vector = s_dsiVector.get();
  if ((ctx.dsisr & kDsisrRead) && vector) {
    u32 word = rd32(kDsiVector);
    // Accepts only an unconditional relative branch without link. The shifts sign-extend its
    // 26-bit offset: 48001000 at the vector gives 300 + 1000 = 1300. Comparing the low 25 bits
    // ignores which address mirror the symbol uses.
    if ((word & 0xFC000003) == 0x48000000) {
      u32 target = (kDsiVector & 0x01FFFFFF) + u32(i32(word << 6) >> 6);
      if ((target & 0x01FFFFFF) == (vector & 0x01FFFFFF)) return deliverExceptionTo(ctx, 2, srr0, handler, ea);
    }
  }
  deliverException(ctx, 2, srr0);
}

// The pages mapped for reading at their window address (mapWindowPage),
// which follow g_vmRead.
bool s_direct[kVmPages];
bool s_anyDirect = false;

void clearTables() {
  memset(g_vmRead, 0, sizeof g_vmRead);
  memset(g_vmWrite, 0, sizeof g_vmWrite);
  if (s_anyDirect) {
    unmapWindow(kVmBase, kVmPages * 0x1000);
    memset(s_direct, 0, sizeof s_direct);
    s_anyDirect = false;
  }
}

void dropPage(u32 index) {
  g_vmRead[index] = nullptr;
  g_vmWrite[index] = nullptr;
  if (s_direct[index]) {
    unmapWindow(kVmBase + index * 0x1000, 0x1000);
    s_direct[index] = false;
  }
}

void setReadPage(u32 index, u8* host) {
  if (g_vmRead[index] == host) return;
  // A direct mapping still shows the old frame, so it has to go first. dropPage clears the write
  // entry as well.
  if (s_direct[index]) dropPage(index);
  g_vmRead[index] = host;
  if (host && mapWindowPage(kVmBase + index * 0x1000, u32(host - (g_base + kMem1Cached))))
    s_direct[index] = s_anyDirect = true;
}

// Translates a single byte, going to vmMissAt only when the page has no entry.
u8* byteFor(u32 ea, bool isWrite, u32 pc) {
  u8** table = isWrite ? g_vmWrite : g_vmRead;
  u8* page = table[(ea - kVmBase) >> 12];
  if (!page) page = vmMissAt(ea, isWrite, pc);
  return page + (ea & 0xFFF);
}

}  // namespace

// Returns the host address of the page's start, not of ea; callers add the page offset. pc becomes
// the guest's srr0 if a fault is delivered.
u8* vmMissAt(u32 ea, bool isWrite, u32 pc) {
  if (!s_rwParsed) parseReadWatch();
  Ctx& ctx = curCtx();
  const char* kind = isWrite ? "write" : "read";
  if (!isWrite && ea >= s_rwLo && ea < s_rwHi) noteRead(ctx, ea);
  Walk w;
  u32 bits = 0;
  for (int delivered = 0;; ++delivered) {
    u32 dsisr = isWrite ? kDsisrWrite : kDsisrRead;
    // Walked anew on each pass, since the handler changes the page table in guest memory.
    w = walk(ea, false);
    if (w.found) {
      if (!isWrite) {
        bits = kPteR;
        break;
      }
      if (writable(ea, w.word1)) {
        bits = kPteR | kPteC;
        break;
      }
      dsisr = kDsisrProtect;
    }
    // The handler gets its chances; one more look follows the last of them.
    if (delivered == kMaxDeliveries) fatal("the page fault handler did not map %08X (%s)", ea, kind);
    ctx.dar = ea;
    ctx.dsisr = dsisr;
    ++s_faults;
    if (s_log) {
      logf("vm", "DSI %s %08X (dsisr %08X), fault #%llu", kind, ea, dsisr, (unsigned long long)s_faults);
    }
    pageFault(ctx, ea, pc);
  }
  if ((w.word1 & bits) != bits) {
    setBits(w.pteAddr, w.word1, bits);
    // The local copy must follow, because the write entry below depends on the changed bit.
    w.word1 |= bits;
  }
  u32 frame = w.word1 & 0xFFFFF000;
  u8* host = physPtr(frame, 0x1000);
  if (!host) fatal("VM page %08X maps to frame %08X outside MEM1", ea & 0xFFFFF000, frame);
  u32 page = ea & 0xFFFFF000;
  u32 index = (ea - kVmBase) >> 12;
  // A watched page stays out of the read table, so that its reads keep coming here to be counted.
  setReadPage(index, pageWatched(page) ? nullptr : host);
  // Set after setReadPage, which may clear it. A page not yet changed gets no write entry, so its
  // first store comes here and sets the changed bit.
  g_vmWrite[index] = ((w.word1 & kPteC) && writable(ea, w.word1)) ? host : nullptr;
  return host;
}

u8* vmMiss(u32 ea, bool isWrite) { return vmMissAt(ea, isWrite, curCtx().curFn); }

// Each byte is translated by itself, so the access may cross into a page with an unrelated frame.
// Bytes join big-endian: 12 then 34 gives 1234.
u32 rdSplitAt(u32 ea, u32 size, u32 pc) {
  u32 v = 0;
  for (u32 i = 0; i < size && i < 4; ++i) v = (v << 8) | *byteFor(ea + i, false, pc);
  return v;
}

void wrSplitAt(u32 ea, u32 value, u32 size, u32 pc) {
  if (size > 4) size = 4;
  // The highest byte goes first: ABCD with size 2 stores AB, then CD.
  for (u32 i = 0; i < size; ++i) *byteFor(ea + i, true, pc) = u8(value >> (8 * (size - 1 - i)));
}

u32 rdSplit(u32 ea, u32 size) { return rdSplitAt(ea, size, curCtx().curFn); }
void wrSplit(u32 ea, u32 value, u32 size) { wrSplitAt(ea, value, size, curCtx().curFn); }

// Looks up an address without delivering a fault or filling the tables; null means it is not
// mapped now. A write marks the entry referenced and changed, as a guest store would.
u8* vmPeek(u32 ea, bool isWrite) {
  if (ea < kVmBase || ea > 0x7FFFFFFF || s_sdr1 == 0) return nullptr;
  u32 index = (ea - kVmBase) >> 12;
  u8* page = isWrite ? g_vmWrite[index] : g_vmRead[index];
  if (page) return page + (ea & 0xFFF);
  Walk w = walk(ea, true);
  if (!w.found) return nullptr;
  u8* host = physPtr(w.word1 & 0xFFFFF000, 0x1000);
  if (!host) return nullptr;
  if (isWrite && (w.word1 & (kPteR | kPteC)) != (kPteR | kPteC)) setBits(w.pteAddr, w.word1, kPteR | kPteC);
  return host + (ea & 0xFFF);
}

void mtsr(Ctx&, u32 n, u32 value) {
  s_sr[n & 15] = value;
  // A segment register takes part in every translation of its 256 MiB, so the cached pages are
  // dropped.
  clearTables();
}

u32 mfsr(Ctx&, u32 n) { return s_sr[n & 15]; }

void tlbie(Ctx&, u32 ea) {
  // The instruction invalidates a whole TLB set, chosen by the low six bits of the page number.
  // For 7F045000 that is 5, so indices 5, 69, 133 and so on are dropped.
  for (u32 i = (ea >> 12) & 0x3F; i < kVmPages; i += 64) dropPage(i);
}

void vmSetSdr1(u32 value) {
  s_sdr1 = value;
  clearTables();
  // The guest sets up its VM library once; the symbols, the slot switch and
  // the read watch are taken afresh there, so nothing from before it sticks.
  for (Sym* sym : {&s_dsiHandler, &s_dsiVector, &s_pagerPtr, &s_slotMapPtr, &s_slotArrayPtr}) sym->done = false;
  s_aramLog = -1;
  s_rwParsed = false;
  s_rwLo = s_rwHi = 0;
  s_log = envFlag("J5_VM_LOG");
  if (s_log) logf("vm", "SDR1 = %08X", value);
}

void vmFlushAll() { clearTables(); }

u64 vmFaults() { return s_faults; }

void vmAramReport() {
  if (slotsSwitch() < 1) return;
  u32 ptr = s_slotArrayPtr.get();
  u32 table = ptr ? rd32(ptr) : 0;
  if (!table) return;
  u32 byState[16] = {};
  u32 byMiB[16] = {};
  memset(s_cur64, 0, sizeof s_cur64);
  for (u32 i = 0; i < kSlotCount; ++i) {
    u32 slot = table + i * kSlotBytes;
    u32 state = rd16(slot + 4);
    u32 addr = rd32(slot + 8);
    ++byState[state >> 12];
    // A top digit of 0 marks a free slot, which is left out of the address counts.
    if (state >= 0x1000 && addr >= kModuleBase) {
      // A slot at 7F250000 counts under 7F2 in the MiB list and under 7F25 in the 64 KiB list.
      ++byMiB[((addr - kModuleBase) >> 20) & 15];
      ++s_cur64[((addr - kModuleBase) >> 16) & 255];
    }
  }
  std::string mib, changed;
  char buf[32];
  for (u32 i = 0; i < 16; ++i) {
    if (!byMiB[i]) continue;
    snprintf(buf, sizeof buf, " %X:%u", 0x7F0 + i, byMiB[i]);
    mib += buf;
  }
  for (u32 i = 0; i < 256; ++i) {
    if (s_cur64[i] == s_last64[i]) continue;
    snprintf(buf, sizeof buf, " %04X:%+d", 0x7F00 + i, int(s_cur64[i]) - int(s_last64[i]));
    changed += buf;
  }
  if (changed.empty()) changed = " none";
  logf("vmslot", "slots: free %u, reclaimable %u/%u, held %u, written %u | by MiB:%s | changed:%s", byState[0x0],
       byState[0xC], byState[0x8], byState[0xF], byState[0x4], mib.c_str(), changed.c_str());
  // The next report's changes are measured against these counts.
  memcpy(s_last64, s_cur64, sizeof s_last64);
}

// The page tables hold host pointers and are not saved; misses refill them after a load.
void vmSaveState(state::Writer& w) {
  for (u32 v : s_sr) w.put(v);
  w.put(s_sdr1);
}

void vmLoadState(state::Reader& r) {
  for (u32& v : s_sr) {
    // Zeroed first, so a read that stores nothing leaves 0 and not the old value.
    v = 0;
    r.get(v);
  }
  s_sdr1 = 0;
  r.get(s_sdr1);
  // The cached pages belong to the translations from before the load.
  clearTables();
}

}  // namespace rt
