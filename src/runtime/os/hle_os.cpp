// Debug prints, panics and halts, the real-mode and page-table set-up, the
// audio converter check and memcpy, done on the host.
#include "runtime/os/hle_os.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/cpu.h"
#include "runtime/cpu/cpu_calls.h"
#include "runtime/cpu/dispatch.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/trace.h"

namespace rt {

namespace {

constexpr size_t kOutLimit = 4096;
constexpr size_t kConvBuf = 512;
// Widths and precisions beyond what one conversion can show are cut here,
// so a guest "%2147483647d" costs no more than "%511d".
constexpr int kFieldCap = kConvBuf - 1;
constexpr u32 kStrLimit = 1024;
constexpr u32 kAiControl = 0xCC006C00;
constexpr u32 kMem1End = 0x81800000;

// The guest's variadic argument list.
struct Args {
  Ctx& ctx;
  u32 k;         // next integer register
  u32 f = 1;     // next floating-point register
  u32 overflow;  // next stack word

  u32 nextInt() {
    if (k <= 10) return ctx.gpr[k++];
    u32 v = rd32(overflow);
    overflow += 4;
    return v;
  }
  f64 nextFloat() {
    if (f <= 8) return ctx.ps0[f++];
    overflow = (overflow + 7) & ~7u;
    u64 bits = rd64(overflow);
    overflow += 8;
    return std::bit_cast<f64>(bits);
  }
};

std::string guestString(u32 ea, u32 limit) {
  std::string s;
  for (u32 i = 0; i < limit; ++i) {
    char c = char(rd8(ea));
    if (!c) break;
    s += c;
    if (ea == 0xFFFFFFFF) break;  // the end of the address space
    ++ea;
  }
  return s;
}

// A conversion as the guest wrote it, kept in parts so the
// host format is rebuilt from checked values.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;  // -1: none
  bool inPrecision = false;

  void digit(char c) {
    int& field = inPrecision ? precision : width;
    if (field < 0) field = 0;
    if (field <= kFieldCap) field = field * 10 + (c - '0');
  }
  void star(i32 v) {
    if (inPrecision) {
      precision = v < 0 ? -1 : v;  // a negative precision is no precision
    } else if (v < 0) {
      flags += '-';
      width = v == INT32_MIN ? kFieldCap : -v;
    } else {
      width = v;
    }
  }
  std::string format(char conv) const {
    std::string f = "%" + flags;
    if (width >= 0) f += std::to_string(width < kFieldCap ? width : kFieldCap);
    if (precision >= 0) f += "." + std::to_string(precision < kFieldCap ? precision : kFieldCap);
    f += conv;
    return f;
  }
};

// Appends one host-formatted conversion; a failed one adds nothing.
template <class T>
void appendConv(std::string& out, const Conversion& how, char conv, T value) {
  char buf[kConvBuf];
  std::string f = how.format(conv);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = snprintf(buf, sizeof buf, f.c_str(), value);
#pragma GCC diagnostic pop
  if (n < 0) return;
  out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace

std::string guestFormat(Ctx& ctx, u32 fmt, u32 firstReg) {
  Args args{ctx, firstReg, 1, ctx.gpr[1] + 8};
  std::string out;
  u32 p = fmt;
  while (out.size() < kOutLimit) {
    char c = char(rd8(p++));
    if (!c) break;
    if (c != '%') {
      out += c;
      continue;
    }
    Conversion cur;
    for (;;) {
      c = char(rd8(p++));
      if (!c) return out;
      if (c == ' ' || c == '#' || c == '+' || c == '-' || (c == '0' && cur.width < 0 && !cur.inPrecision)) {
        // Flags after the width mean nothing to the host; keep them in front.
        if (cur.width < 0 && !cur.inPrecision) cur.flags += c;
        continue;
      }
      if (c >= '0' && c <= '9') {
        cur.digit(c);
        continue;
      }
      if (c == '.') {
        cur.inPrecision = true;
        cur.precision = 0;  // "%.d" is precision 0
        continue;
      }
      if (c == '*') {
        cur.star(i32(args.nextInt()));
        continue;
      }
      if (strchr("hljztL", c)) continue;
      break;
    }
    switch (c) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'i':
        appendConv(out, cur, 'd', int(i32(args.nextInt())));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        appendConv(out, cur, c, unsigned(args.nextInt()));
        break;
      case 'c':
        appendConv(out, cur, 'c', int(u8(args.nextInt())));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        appendConv(out, cur, c, args.nextFloat());
        break;
      case 's': {
        u32 ea = args.nextInt();
        std::string s = ea ? guestString(ea, kStrLimit) : "(null)";
        appendConv(out, cur, 's', s.c_str());
        break;
      }
      case 'p': {
        char buf[16];
        snprintf(buf, sizeof buf, "0x%08X", args.nextInt());
        out += buf;
        break;
      }
      default:
        out += '%';
        out += c;
        break;
    }
  }
  return out;
}

void hle_OSReport(Ctx& ctx) {
  std::string text = guestFormat(ctx, ctx.gpr[3], 4);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) logf("game", "%s", text.c_str());
}

void hle_OSPanic(Ctx& ctx) {
  std::string file = ctx.gpr[3] ? guestString(ctx.gpr[3], 256) : "";
  std::string msg = guestFormat(ctx, ctx.gpr[5], 6);
  fatal("the game panicked at %s:%u: %s", file.c_str(), ctx.gpr[4], msg.c_str());
}

void hle_PPCHalt(Ctx& ctx) { fatal("the game halted (PPCHalt, called from %08X)", ctx.lr); }

void hle_RealMode(Ctx& ctx) {
  static bool logged = false;
  if (logged) return;
  logged = true;
  logf("os", "BAT setup %08X in real mode (from %08X) left out", ctx.gpr[3], ctx.lr);
}

void hle_VMSetSdr1(Ctx& ctx) {
  mtspr(ctx, 25, ctx.gpr[4]);
  logf("vm", "SDR1 = %08X (the VM library's page table)", ctx.gpr[4]);
}

void hle_AISrcInit(Ctx&) {
  static bool logged = false;
  if (!logged) {
    logged = true;
    logf("audio", "AI sample rate converter check skipped (__AI_SRC_INIT)");
  }
  auto write = [](u32 v) {
    if (g_watch) watchStore(kAiControl, v, 4);
    ioWrite(kAiControl, v, 4);
  };
  write(ioRead(kAiControl, 4) | 0x20);
  write(ioRead(kAiControl, 4) & ~3u);
}

namespace {

bool inCachedMem1(u32 ea, u32 n) { return ea >= kMem1Cached && ea <= kMem1End && n <= kMem1End - ea; }

HostFn s_memcpyOrig = nullptr;  // the guest's own body, looked up on first need

}  // namespace

void hle_memcpy(Ctx& ctx) {
  u32 dst = ctx.gpr[3], src = ctx.gpr[4], n = ctx.gpr[5];
  if (!g_watch && inCachedMem1(dst, n) && inCachedMem1(src, n)) {
    // The registers as the guest's loop leaves them: it copies backwards
    // when the source lies below the destination, else forwards.
    u32 i = src < dst ? 0 : n - 1;
    if (n > 0) {
      memmove(g_base + dst, g_base + src, n);
      ctx.gpr[0] = g_base[src + i];
    }
    ctx.gpr[5] = 0;
    ctx.gpr[6] = dst + i;
    ctx.gpr[4] = src + i;
    ctx.ca = 1;
    ctx.cr[0] = u8(2 | ctx.so);
    return;
  }
  if (!s_memcpyOrig) {
    // By name: the address is the symbol list's, never one built in here.
    u32 addr = gameSym("memcpy");
    s_memcpyOrig = addr ? lookupOrig(addr) : nullptr;
    if (!s_memcpyOrig) fatal("hle_memcpy: memcpy is not hooked at %08X", addr);
  }
  s_memcpyOrig(ctx);
}

void hleResetForTest() { s_memcpyOrig = nullptr; }

}  // namespace rt
