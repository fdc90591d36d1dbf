/*
 * Reserves a 4 GiB host window, maps main memory into it twice from one memory object, and turns
 * faults inside it into guest behaviour. memInit has to run first, on the guest's thread: it sets
 * g_base, sorts the fast-load list, records the calling thread and installs onSegv. A later fault
 * in the window then commits a zero page, diverts a fast load to its stub, or ends in a fatal
 * report. Save states copy blocks through the same window, and hostLayout reports the addresses
 * and code digest a state has to match.
 */
#include "runtime/cpu/memory.h"

#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>

#include <atomic>

#include "runtime/base/log.h"
#include "runtime/base/sigsafe.h"
#include "runtime/cpu/current.h"

// Each fast load of translated code, as the assembler lists it (access.h).
struct QvFastLoadSite {
  rt::u64 host;  // the load instruction
  rt::u32 pc;    // its guest instruction
  rt::u8 size;   // 1, 2, 4 or 8 bytes
  rt::u8 len;    // bytes of the host instruction
  rt::u16 pad;
};
extern "C" {
// The linker supplies these section bounds. Being weak, they are null in a program without the
// section, which the users below test for.
extern QvFastLoadSite __start_qv_fast_loads[] __attribute__((weak));
extern QvFastLoadSite __stop_qv_fast_loads[] __attribute__((weak));
// With the accesses' stubs (access_stubs.S), linked where translated code is.
void qv_fastLoadStub() __attribute__((weak));
}

namespace rt {

u8* g_base = nullptr;
// Set by the code-change check while writes into guest code are checked.
u8 g_codeWatch = 0;

namespace {

// Stays open after memInit, because mapWindowPage maps further views of main memory from it.
int s_memFd = -1;
void* s_stacks = nullptr;
pthread_t s_guestThread;
// Set after s_guestThread, which means nothing before; atomic because a fault handler on another
// thread may read it.
std::atomic<bool> s_guestThreadKnown{false};
std::atomic<int> s_pastMem1Events{0};
constexpr int kPastMem1Logged = 8;

// Both mirrors share offset 0 of one object, so a write at 0x80000000 is seen at 0xC0000000.
// MAP_FIXED replaces that part of the reservation.
bool mapMirror(u32 guest) {
  void* want = g_base + guest;
  void* got = mmap(want, kMem1Size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, s_memFd, 0);
  return got == want;
}

struct ImageInfo {
  u64 base = 0;
  const u8* code = nullptr;
  size_t codeSize = 0;
};

// The first object dl_iterate_phdr reports is the main executable.
int findMainImage(dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<ImageInfo*>(data);
  bool haveBase = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    u64 start = info->dlpi_addr + ph.p_vaddr;
    if (!haveBase || start < out->base) out->base = start;
    haveBase = true;
    // The first executable segment counts as the code; its file size bounds what hostLayout
    // hashes.
    if ((ph.p_flags & PF_X) && !out->code) {
      out->code = reinterpret_cast<const u8*>(start);
      out->codeSize = ph.p_filesz;
    }
  }
  // A nonzero result ends the iteration after this first object.
  return 1;
}

// Each range starts where a 32 MiB mirror ends. kScratch lies inside the first one, but memInit
// has already made it accessible.
bool isPastMem1(u32 ga) { return (ga >= 0x82000000u && ga < 0x90000000u) || (ga >= 0xC2000000u && ga < 0xC8000000u); }

// Opens the 64 KiB block around ga, so 0x82012345 opens from 0x82010000. The anonymous pages read
// as zeros, and the faulting instruction succeeds when the handler returns and it runs again.
bool commitPastMem1(u32 ga, bool write) {
  u8* page = g_base + (ga & ~0xFFFFu);
  if (mprotect(page, 0x10000, PROT_READ | PROT_WRITE) != 0) return false;
  if (s_pastMem1Events.fetch_add(1) < kPastMem1Logged) {
    SafeText t;
    t.add(write ? "write to " : "read of ").hex8(ga).add(", past the end of MEM1 (as on hardware: zeros, no fault)");
    if (onGuestThread()) {
      t.add(" in ");
      describeAddrInto(t, curCtx().curFn);
    } else {
      t.add(" by a host thread");
    }
    logRaw("mem", t.c_str());
  }
  return true;
}

// The dump and the stack come first because fatalMessage ends the report; the text is built in
// SafeText since this runs in a signal handler.
[[noreturn]] void guestFault(u32 ga, bool write) {
  Ctx& ctx = curCtx();
  faultDump(ctx);
  if (envFlag("J5_FAULT_DUMP")) printHostStackFd(2, 0);  // inside a signal handler: no stdio
  SafeText t;
  t.add("guest ").add(write ? "write" : "read").add(" of unmapped address ").hex8(ga).add(" (current fn ");
  describeAddrInto(t, ctx.curFn);
  t.add(')');
  for (int i = 0; i < 32; ++i) {
    t.add(i % 8 == 0 ? "\n  " : " ").add('r').dec(u64(i)).add('=').hex8(ctx.gpr[i]);
  }
  t.add("\n  lr=").hex8(ctx.lr).add(" ctr=").hex8(ctx.ctr);
  fatalMessage(t.c_str());
}

[[noreturn]] void hostThreadFault(u32 ga, bool write, const void* pc) {
  SafeText t;
  t.add("host thread ").dec(hostThreadId()).add(write ? " wrote" : " read").add(" guest address ").hex8(ga);
  t.add(" at ").ptr(pc);
  logRaw("fault", t.c_str());
  printHostStackFd(2, 0);
  SafeText m;
  m.add("host ").add(write ? "write" : "read").add(" of unmapped guest address ").hex8(ga);
  m.add(" (not the guest's thread)");
  fatalMessage(m.c_str());
}

// Parses a hex number; stops at the first non-digit.
u32 parseHex(const char*& s) {
  u32 v = 0;
  for (;; ++s) {
    char c = *s;
    if (c >= '0' && c <= '9')
      v = v * 16 + u32(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + u32(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = v * 16 + u32(c - 'A' + 10);
    else
      return v;
  }
}

bool inMainMemory(u32 a) { return a >= kMem1Cached && a < kMem1Cached + kMem1Size; }

// An item is a register, then any mix of +hex and *, then an optional :hex byte count. r3+10*:20
// adds 0x10 to r3, loads the big-endian word there and dumps 0x20 bytes, two lines, from the
// address it holds.
void dumpItem(const Ctx& ctx, const char*& s) {
  ++s;  // 'r'
  u32 reg = 0;
  while (*s >= '0' && *s <= '9') reg = reg * 10 + u32(*s++ - '0');
  u32 addr = reg <= 31 ? ctx.gpr[reg] : 0;
  bool readable = true;
  for (;;) {
    if (*s == '+') {
      ++s;
      addr += parseHex(s);
    } else if (*s == '*') {
      ++s;
      // Both ends of the word are checked, since a bad pointer here would fault inside the fault
      // handler.
      if (!inMainMemory(addr) || !inMainMemory(addr + 3)) {
        readable = false;
        break;
      }
      const u8* p = g_base + addr;
      addr = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
    } else {
      break;
    }
  }
  u32 count = 64;
  if (readable && *s == ':') {
    ++s;
    count = parseHex(s);
  }
  while (*s && *s != ';') ++s;
  if (!readable || !inMainMemory(addr)) {
    SafeText t;
    t.add("dump: ").hex8(addr).add(" not readable");
    logRaw("fault", t.c_str());
    return;
  }
  // Lines are whole, so a count of 0x14 prints 32 bytes; the dump stops early at the end of main
  // memory.
  for (u32 off = 0; off < count; off += 16) {
    u32 line = addr + off;
    if (!inMainMemory(line) || !inMainMemory(line + 15)) break;
    SafeText t;
    t.hex8(line).add(':');
    for (u32 i = 0; i < 16; ++i) {
      if (i % 4 == 0) t.add(' ');
      t.hex(g_base[line + i], 2);
    }
    logRaw("fault", t.c_str());
  }
}

}  // namespace

// Without MAP_FIXED the hint cannot overwrite an existing mapping; the kernel picks another place,
// which is given up for a reservation without a hint. Failure is null, not MAP_FAILED.
void* reserve(void* hint, size_t len) {
  constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* p = mmap(hint, len, PROT_NONE, flags, -1, 0);
  if (p == MAP_FAILED) p = nullptr;
  if (p && p != hint) {
    munmap(p, len);
    p = mmap(nullptr, len, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED) p = nullptr;
  }
  return p;
}

bool memInit() {
  // An anonymous object: nothing named is left behind if the process dies.
  s_memFd = memfd_create("mem1", MFD_CLOEXEC);
  if (s_memFd < 0) return false;
  if (ftruncate(s_memFd, kMem1Size) != 0) return false;

  // The whole window starts inaccessible and pieces are opened afterwards, so a stray guest access
  // faults at an address onSegv can translate.
  auto* base = static_cast<u8*>(reserve(kWindowHint, kWindowSize));
  if (!base) return false;
  g_base = base;
  if (!mapMirror(kMem1Cached) || !mapMirror(kMem1Uncached)) return false;
  if (mprotect(base + kLockedCache, kLockedCacheMapped, PROT_READ | PROT_WRITE) != 0) return false;
  if (mprotect(base + kScratch, kScratchSize, PROT_READ | PROT_WRITE) != 0) return false;

  s_stacks = reserve(kStackHint, kFiberStackBytes);
  if (!s_stacks) return false;
  if (base != kWindowHint || s_stacks != kStackHint) {
    logf("mem",
         "guest memory at %p, stacks at %p (not the fixed addresses: save states of other sessions will not load)",
         static_cast<void*>(base), s_stacks);
  }

  // Must precede the handler, whose lookup is a binary search.
  sortFastLoads();
  s_guestThread = pthread_self();
  s_guestThreadKnown = true;

  struct sigaction sa = {};
  sa.sa_sigaction = onSegv;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
  // The stack printer loads its unwinder on first use; do that now, not in a handler.
  void* warm[1];
  backtrace(warm, 1);
  return true;
}

void* fiberStackRegion() { return s_stacks; }

// The page shares its bytes with main memory, so writes through a mirror show up here, while
// writes to the page itself still fault. If mapping fails, the address is made inaccessible again.
bool mapWindowPage(u32 ea, u32 frame) {
  if (s_memFd < 0) return false;
  u8* at = g_base + (ea & ~0xFFFu);
  if (mmap(at, 0x1000, PROT_READ, MAP_SHARED | MAP_FIXED, s_memFd, frame & ~0xFFFu) == at) return true;
  unmapWindow(ea & ~0xFFFu, 0x1000);
  return false;
}

void unmapWindow(u32 ea, u32 len) {
  constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED;
  // A hole here would let other mappings into the window.
  if (g_base && mmap(g_base + ea, len, PROT_NONE, flags, -1, 0) == MAP_FAILED)
    fatal("cannot take back guest addresses %08X-%08X", ea, ea + len - 1);
}

// Dropping the top two bits makes 0x00001000, 0x80001000 and 0xC0001000 the same byte. Comparing
// len with the space left avoids overflow in p + len: 0x81FFFFF0 allows 0x10 bytes, and 0x11 gives
// null.
u8* physPtr(u32 addr, u32 len) {
  u32 p = addr & 0x3FFFFFFF;
  if (p >= kMem1Size || len > kMem1Size - p) return nullptr;
  return g_base + (p | kMem1Cached);
}

HostLayout hostLayout() {
  static const ImageInfo image = [] {
    ImageInfo info;
    dl_iterate_phdr(findMainImage, &info);
    return info;
  }();
  static const u64 digest = image.code ? XXH3_64bits(image.code, image.codeSize) : 0;
  return {image.base, digest, reinterpret_cast<u64>(g_base), reinterpret_cast<u64>(s_stacks)};
}

// The order and sizes must match memLoadState. Of the 64 KiB mapped for the locked cache, the
// first 16 KiB are saved.
void memSaveState(state::Writer& w) {
  w.tag("MEM1");
  w.bytes(g_base + kMem1Cached, kMem1Size);
  w.bytes(g_base + kLockedCache, kLockedCacheSaved);
  w.bytes(g_base + kScratch, kScratchSize);
}

void memLoadState(state::Reader& r) {
  // A failed block and all after it are zero-filled by the reader, so no
  // block is ever left half old, half new.
  r.tag("MEM1");
  r.bytes(g_base + kMem1Cached, kMem1Size);
  r.bytes(g_base + kLockedCache, kLockedCacheSaved);
  r.bytes(g_base + kScratch, kScratchSize);
}

bool onGuestThread() { return s_guestThreadKnown && pthread_equal(s_guestThread, pthread_self()); }

u64 hostThreadId() { return u64(syscall(SYS_gettid)); }

// Items are separated by semicolons, as in r1;r3+8:40. The walk ends at the first one that does
// not start with r.
void faultDump(const Ctx& ctx) {
  if (!envFlag("J5_FAULT_DUMP")) return;
  const char* s = getenv("J5_FAULT_DUMP");
  while (*s == 'r') {
    dumpItem(ctx, s);
    if (*s != ';') break;
    ++s;
  }
}

// The order matters: pages past MEM1 are committed for any thread, then a read on the guest's
// thread may go on in the stub, and what remains is fatal. Returning resumes at the registers in
// uctx, which redirectFastLoad has changed.
void onSegv(int sig, siginfo_t* info, void* uctx) {
  auto addr = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  auto base = reinterpret_cast<uintptr_t>(g_base);
  if (!g_base || addr < base || addr - base >= kWindowSize) hostCrash(sig, info, uctx);
  u32 ga = u32(addr - base);
  const mcontext_t& mc = static_cast<ucontext_t*>(uctx)->uc_mcontext;
  // Bit 1 of the x86 page-fault error code is set for a write.
  bool write = (mc.gregs[REG_ERR] & 2) != 0;
  if (isPastMem1(ga) && commitPastMem1(ga, write)) return;
  if (onGuestThread()) {
    if (!write && redirectFastLoad(uctx)) return;
    guestFault(ga, write);
  }
  hostThreadFault(ga, write, reinterpret_cast<const void*>(mc.gregs[REG_RIP]));
}

namespace {

const QvFastLoadSite* findFastLoad(u64 rip) {
  const QvFastLoadSite* first = __start_qv_fast_loads;
  const QvFastLoadSite* last = __stop_qv_fast_loads;
  if (!first || first == last) return nullptr;
  const QvFastLoadSite* it =
      std::lower_bound(first, last, rip, [](const QvFastLoadSite& s, u64 v) { return s.host < v; });
  // lower_bound gives the first site at or after rip, so only an exact match counts.
  return it != last && it->host == rip ? it : nullptr;
}

// The signal context's slot of each x86-64 register by encoding number.
constexpr int kGreg[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                           REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

struct Decoded {
  u32 reg;   // the destination register
  u64 addr;  // the host address read
  u32 len;
};

// The load forms access.h writes: [REX] 8B, or [REX] 0F B6/B7, then a
// memory operand by ModRM (with SIB and displacement). Anything else is
// not ours.
bool decodeLoad(const u8* code, const greg_t* g, Decoded& out) {
  u32 i = 0, rex = 0;
  if ((code[i] & 0xF0) == 0x40) rex = code[i++];
  if (code[i] == 0x8B) {
    i += 1;
  } else if (code[i] == 0x0F && (code[i + 1] == 0xB6 || code[i + 1] == 0xB7)) {
    i += 2;
  } else {
    return false;
  }
  u32 modrm = code[i++];
  u32 mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return false;
  // REX.R supplies the fourth register bit: prefix 0x44 with field 1 gives 9, which is r9.
  out.reg = ((modrm >> 3) & 7) | ((rex & 4) << 1);
  u64 addr = 0;
  bool disp32 = mod == 2;
  if (rm == 4) {
    u32 sib = code[i++];
    u32 index = ((sib >> 3) & 7) | ((rex & 2) << 2), base = (sib & 7) | ((rex & 1) << 3);
    // Index 4 means no index. The test follows the REX.X bit, so r12 still counts as one.
    if (index != 4) addr += u64(g[kGreg[index]]) << (sib >> 6);
    // Without a displacement mode, base field 5 means no base register but a 32-bit displacement.
    if (mod == 0 && (base & 7) == 5)
      disp32 = true;
    else
      addr += u64(g[kGreg[base]]);
  } else {
    if (mod == 0 && rm == 5) return false;  // rip-relative
    addr += u64(g[kGreg[rm | ((rex & 1) << 3)]]);
  }
  if (mod == 1) {
    addr += u64(i64(i8(code[i])));
    i += 1;
  } else if (disp32) {
    i32 d;
    memcpy(&d, code + i, 4);
    addr += u64(i64(d));
    i += 4;
  }
  out.addr = addr;
  // These loads have no immediate, so the instruction ends here; the caller compares this length
  // with the listed one.
  out.len = i;
  return true;
}

}  // namespace

void sortFastLoads() {
  QvFastLoadSite* first = __start_qv_fast_loads;
  QvFastLoadSite* last = __stop_qv_fast_loads;
  if (first && first != last)
    std::sort(first, last,
              [](const QvFastLoadSite& a, const QvFastLoadSite& b) { return a.host < b.host; });
}

size_t fastLoadSites() { return size_t(__stop_qv_fast_loads - __start_qv_fast_loads); }

// The fault handler's part: a fast load that reached an inaccessible page
// goes on as a call of the stub, which completes it by the slow path and
// returns after the load. The call is pushed where the red zone would be,
// which translated code does not use.
bool redirectFastLoad(void* uctx) {
  greg_t* g = static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs;
  const QvFastLoadSite* site = findFastLoad(u64(g[REG_RIP]));
  if (!site || !qv_fastLoadStub) return false;
  Decoded d;
  if (!decodeLoad(reinterpret_cast<const u8*>(g[REG_RIP]), g, d) || d.len != site->len) return false;
  // An address below g_base wraps to a huge offset and fails the range check too.
  u64 off = d.addr - reinterpret_cast<u64>(g_base);
  if (off >= kWindowSize) return false;
  auto* sp = reinterpret_cast<u64*>(g[REG_RSP]);
  // Return address for the stub: the instruction after the load.
  sp[-1] = u64(g[REG_RIP]) + d.len;
  // Guest address in the low half, guest pc in the high half; off is below 2^32, so they cannot
  // overlap.
  sp[-2] = off | u64(site->pc) << 32;
  // Register in the low byte, size in the next: a 4-byte load into r9 gives 0x409.
  sp[-3] = d.reg | u64(site->size) << 8;
  g[REG_RSP] = greg_t(sp - 3);
  g[REG_RIP] = greg_t(reinterpret_cast<u64>(&qv_fastLoadStub));
  return true;
}

}  // namespace rt
