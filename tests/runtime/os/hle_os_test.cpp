// The OS replacements: the guest printf against the host's, the report,
// panic and halt texts, the audio and SDR1 set-ups, and memcpy against the
// guest's own loop run under qemu-ppc.
#include "runtime/os/hle_os.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/cpu/access.h"
#include "runtime/cpu/cpu.h"
#include "runtime/cpu/memory.h"
#include "runtime/cpu/tables.h"
#include "runtime/cpu/trace.h"
#include "runtime/os/threads.h"

namespace {

using rt::u32;

constexpr u32 kMemcpy = 0x8000519C;

struct IoCall {
  bool write;
  u32 ea, value;
  // Lets the whole recorded sequence be compared with the expected one in a single step.
  bool operator==(const IoCall&) const = default;
};
std::vector<IoCall> g_io;
// One value stands for the I/O register at any address: a write replaces it and the next read
// returns it, so read-modify-write sequences behave as on a real register.
u32 g_aiControl = 0;
// Tells which path hle_memcpy took: it stays 0 when the replacement did the copy itself.
int g_origCalls = 0;
bool g_hooked = true;
bool g_copy = true;

// Stands in for the translated, un-replaced memcpy: the guest's loop byte by
// byte under the access rule.
void guestMemcpy(rt::Ctx& ctx) {
  ++g_origCalls;
  if (!g_copy) return;
  u32 dst = ctx.gpr[3], src = ctx.gpr[4], n = ctx.gpr[5];
  for (u32 k = 0; k < n; ++k) {
    // With the source below the destination the copy starts at the last byte, so overlapping bytes
    // are read before they are overwritten. For n = 10 the first index is 9.
    u32 i = src < dst ? n - 1 - k : k;
    rt::wr8(dst + i, rt::rd8(src + i));
  }
}

}  // namespace

namespace rt {

u32 gameSym(const char* name) { return strcmp(name, "memcpy") == 0 ? kMemcpy : 0; }
// Clearing g_hooked makes the lookup fail, as if memcpy had no un-replaced body.
HostFn lookupOrig(u32 ea) { return g_hooked && ea == kMemcpy ? guestMemcpy : nullptr; }
// These empty definitions stand in for parts of the runtime whose effects the tests here do not
// look at.
void deliverException(Ctx&, u32, u32) {}
void deliverExceptionTo(Ctx&, u32, u32, u32, u32) {}
void dispatch(Ctx&, u32) {}
void decWrite(u32) {}
u32 decRead() { return 0; }
void gxResetGatherPipe() {}
u32 ioRead(u32 ea, u32) {
  // A read is logged with the value it returns, so the expected list shows what each following
  // write was computed from.
  g_io.push_back({false, ea, g_aiControl});
  return g_aiControl;
}
void ioWrite(u32 ea, u32 value, u32) {
  g_io.push_back({true, ea, value});
  g_aiControl = value;
}

}  // namespace rt

namespace rt {
namespace {

using qvtest::runChild;
using qvtest::stripStamps;

// The strings begin 0x1000 bytes after the format. guest() writes the format last, so one of 4096
// characters or more would overwrite the string arguments.
constexpr u32 kFmt = 0x80020000;
constexpr u32 kStrings = 0x80021000;
constexpr u32 kStack = 0x80400000;

// A guest string argument; the host side gets the text itself.
struct Str {
  const char* s;
};

// Lays out a variadic call as an EABI caller would: integers in r4-r10 and
// doubles in f1-f8, then both kinds in the stack's overflow area.
struct Caller {
  Ctx ctx{};
  // k and f are the next free integer and floating-point registers; r3 is taken by the format.
  // over starts 8 bytes above the stack pointer, past the back chain and the saved LR word.
  u32 k = 4, f = 1, over = kStack + 8, strAt = kStrings;
  Caller() { ctx.gpr[1] = kStack; }
  void put(u32 v) {
    if (k <= 10) {
      ctx.gpr[k++] = v;
    } else {
      wr32(over, v);
      over += 4;
    }
  }
  void put(i32 v) { put(u32(v)); }
  void put(double d) {
    if (f <= 8) {
      ctx.ps0[f++] = d;
    } else {
      // Doubles on the stack are 8-byte aligned: after one word, over is kStack + 12 and moves up
      // to kStack + 16.
      over = (over + 7) & ~7u;
      wr64(over, std::bit_cast<u64>(d));
      over += 8;
    }
  }
  void put(Str s) {
    // A null string becomes a null guest pointer and takes up no string memory.
    if (!s.s) return put(u32(0));
    u32 at = strAt;
    for (const char* c = s.s;; ++c, ++strAt) {
      wr8(strAt, u8(*c));
      if (!*c) break;
    }
    // The loop stops on the terminator without stepping past it; without this step the next string
    // would overwrite it and run on from this one.
    ++strAt;
    put(at);
  }
};

void putString(u32 at, const std::string& s) {
  // Runs one index past the text to write the terminating zero.
  for (size_t i = 0; i <= s.size(); ++i) wr8(at + u32(i), i < s.size() ? u8(s[i]) : 0);
}

template <class T>
auto hostArg(T v) {
  return v;
}
// Preferred over the template for Str, which cannot itself be passed to snprintf.
inline const char* hostArg(Str s) { return s.s; }

template <class... A>
std::string host(const char* fmt, A... a) {
  char buf[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  int n = snprintf(buf, sizeof buf, fmt, hostArg(a)...);
#pragma GCC diagnostic pop
  // snprintf returns the full length even when it cuts the text, so the expected text has to stay
  // under 4096 characters for n to lie within buf.
  return std::string(buf, size_t(n));
}

template <class... A>
std::string guest(const char* fmt, A... a) {
  Caller c;
  (c.put(a), ...);
  putString(kFmt, fmt);
  // The 4 is the first integer register with a variadic argument, matching where Caller starts.
  return guestFormat(c.ctx, kFmt, 4);
}

class HleOs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(memInit()); }
  void SetUp() override {
    // The memcpy body is kept once it has been looked up, so tests that change the lookup need the
    // module's state reset first.
    hleResetForTest();
    g_origCalls = 0;
    g_hooked = true;
    g_copy = true;
  }
};

// The arguments are expanded twice, once for each side, so they must not have side effects.
#define SAME(fmt, ...) EXPECT_EQ(guest(fmt, __VA_ARGS__), host(fmt, __VA_ARGS__)) << fmt
// The guest's length modifiers change nothing: compare with the host format
// that means the same.
#define LIKE(gfmt, hfmt, ...) EXPECT_EQ(guest(gfmt, __VA_ARGS__), host(hfmt, __VA_ARGS__)) << gfmt

// The un-replaced body is looked up on first need and kept.
TEST_F(HleOs, MemcpyWithoutTheGuestBodyStops) {
  g_hooked = false;
  auto r = runChild([] {
    Ctx ctx{};
    // An uncached destination forces the guest's loop, and with it the lookup that fails here.
    ctx.gpr[3] = 0xC0001000;
    ctx.gpr[4] = 0x80002000;
    ctx.gpr[5] = 4;
    hle_memcpy(ctx);
  });
  g_hooked = true;
  EXPECT_EQ(r.exitCode, 1);
  // Searching backwards from position 0 matches at the very start or not at all, so this is a
  // prefix check; the report may go on after that line.
  EXPECT_EQ(stripStamps(r.err).rfind("\nFATAL: hle_memcpy: memcpy is not hooked at 8000519C\n", 0), 0u) << r.err;
}

TEST_F(HleOs, ConversionsMatchTheHostPrintf) {
  SAME("%d|%i|%5d|%-5d|%05d|%+d|% d", -5, 17, 42, 42, -42, 7, 7);
  SAME("%o|%u|%x|%X|%#x|%#o|%8.3x", 8u, 4000000000u, 0xBEEFu, 0xBEEFu, 255u, 8u, 0xAu);
  SAME("%c%c|%3c|%-3c|", 'O', 'K', 'x', 'y');
  SAME("%e|%E|%.3e|%12.4E", 12345.678, -0.000123, 1.0, 6.02e23);
  SAME("%f|%F|%5.2f|%-9.1f|%+.0f|%#.0f", 3.14159, -2.5, 3.14159, 1e3, 2.5, 3.0);
  SAME("%g|%G|%.10g|%g|%g", 0.0001, 1e-10, 1.0 / 3, 1e20, -0.0);
  SAME("%a|%A|%.2a", 1.0, -0.5, 3.14159);
  SAME("%s|%10s|%-10s|%.3s|%s", Str{"guest"}, Str{"right"}, Str{"left"}, Str{"truncate"}, Str{""});
  SAME("100%% %d%%", 5);
  // A precision of zero prints nothing for the integer 0, so "%5.d" leaves five blanks.
  SAME("%.d|%.0d|%.x|%5.d|%.f|%.s|", 0, 0, 0u, 0, 2.5, Str{"gone"});
  SAME("%*d|%-*d|%.*f|%*.*f", 6, 42, 6, 42, 2, 3.14159, 8, 3, 2.71828);
  // The guest ignores h: 0x12345 prints as 74565, where the host's %hd would cut it to 16 bits.
  LIKE("%lld|%hd|%lu|%zx|%Lf", "%d|%d|%u|%x|%f", 123, 0x12345, 7u, 0xABu, 1.5);
  EXPECT_EQ(guest("%s", Str{nullptr}), "(null)");
}

TEST_F(HleOs, TheGuestsOwnRulesWhereTheHostHasNone) {
  // A guest pointer prints as 0x and eight digits, with width and flags ignored.
  EXPECT_EQ(guest("%p|%20p|%-p", 0x80001234u, 0x80001234u, 0x1u), "0x80001234|0x80001234|0x00000001");
  EXPECT_EQ(guest("%q%d", 5), "%q5");  // no argument taken by %q
  EXPECT_EQ(guest("%n%d", 5), "%n5");
  EXPECT_EQ(guest("end %"), "end ");
  EXPECT_EQ(guest("end %5.2"), "end ");
  // A negative width from * means left-justify to its absolute value.
  EXPECT_EQ(guest("%*d|%-*d", -4, 1, -4, 2), "1   |2   ");
  // The second value is the telling one: with a precision of 0 it would print nothing, with none
  // it prints 0.
  EXPECT_EQ(guest("%.*d|%.*d", -1, 7, -1, 0), "7|0");  // a negative precision is none
}

TEST_F(HleOs, WidthsAndPrecisionsAreCapped) {
  // Each conversion is at most 511 characters, however wide it asks to be.
  std::string wide = guest("%2147483647d|", 5);
  EXPECT_EQ(wide, host("%511d", 5).substr(0, 511) + "|");
  EXPECT_EQ(guest("%99999999999999999999d", 5).size(), 511u);
  EXPECT_EQ(guest("%.2147483647f", 1.0).size(), 511u);
  EXPECT_EQ(guest("%*d", i32(0x7FFFFFFF), 5).size(), 511u);
  // The most negative width has no positive 32-bit counterpart, so negating it must not get round
  // the cap.
  EXPECT_EQ(guest("%*d", i32(0x80000000), 5).size(), 511u);
  // The precision is an upper limit; the string still ends at its terminator.
  EXPECT_EQ(guest("%.*s", i32(0x7FFFFFFF), Str{"abc"}), "abc");
  // The output stops at 4096 characters.
  std::string many(5000, 'a');
  EXPECT_EQ(guest(many.c_str(), 0).size(), 4096u);
  std::string convs;
  for (int i = 0; i < 10; ++i) convs += "%500d";
  std::string out = guest(convs.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  // After eight conversions there are 4000 characters, still under 4096, so the ninth runs in full
  // and makes 4500. The tenth is not started.
  EXPECT_EQ(out.size(), 4500u);  // the conversion that crosses the limit is the last
}

TEST_F(HleOs, VarargsComeFromRegistersThenTheOverflowArea) {
  // Seven integers fill r4-r10; the rest are words on the stack, shared
  // with the doubles after f8, which are 8-byte aligned.
  SAME("%d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8, 9);
  SAME("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.5, 10.5);
  SAME("%d %d %d %d %d %d %d %d %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.3f %d", 1, 2, 3, 4, 5, 6, 7, 8, 1.0, 2.0, 3.0,
       4.0, 5.0, 6.0, 7.0, 8.0, 9.125, 10);
  SAME("%d %d %d %d %d %d %d %s %s", 1, 2, 3, 4, 5, 6, 7, Str{"eighth"}, Str{"ninth"});
  // The ninth double sits at an 8-byte boundary after one stack word.
  Caller c;
  // Doubles are placed first although the format prints the integers first. The two register files
  // fill independently, so the order matters just for what reaches the stack.
  for (u32 i = 0; i < 8; ++i) c.put(double(i));
  for (i32 i = 0; i < 8; ++i) c.put(i);
  c.put(9.75);
  EXPECT_EQ(c.over, kStack + 8 + 8 + 8);  // one word, a pad word, the double
  putString(kFmt, "%d%d%d%d%d%d%d%d %.0f%.0f%.0f%.0f%.0f%.0f%.0f%.0f %.2f");
  EXPECT_EQ(guestFormat(c.ctx, kFmt, 4), "01234567 01234567 9.75");
}

TEST_F(HleOs, ReportsPanicsAndHalts) {
  struct Case {
    const char* fmt;
    u32 arg;
    const char* log;
  };
  const Case cases[] = {
      {"%d\n", 0xFFFFFFFB, "-5\n"},
      {"\n", 0, ""},
      {"two lines\nend\r\n\n", 0, "two lines\nend\n"},
  };
  for (const Case& k : cases) {
    auto r = runChild([&] {
      Ctx ctx{};
      putString(kFmt, k.fmt);
      ctx.gpr[3] = kFmt;
      ctx.gpr[4] = k.arg;
      hle_OSReport(ctx);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(stripStamps(r.err), k.log) << k.fmt;
    if (*k.log) {
      EXPECT_NE(r.err.find("game"), std::string::npos) << r.err;
    }
  }

  auto r = runChild([] {
    // OSPanic takes file, line and format in r3 to r5, so its variadic arguments start at r6.
    Ctx ctx{};
    putString(kStrings, "dvd.c");
    putString(kFmt, "bad %s %d\n");
    putString(kStrings + 0x100, "sector");
    ctx.gpr[3] = kStrings;
    ctx.gpr[4] = 42;
    ctx.gpr[5] = kFmt;
    ctx.gpr[6] = kStrings + 0x100;
    ctx.gpr[7] = 7;
    hle_OSPanic(ctx);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(stripStamps(r.err).rfind("\nFATAL: the game panicked at dvd.c:42: bad sector 7\n", 0), 0u) << r.err;

  r = runChild([] {
    Ctx ctx{};
    // The file name is cut to 256 characters. r4 is left at 0, which gives the ":0:" in the
    // message.
    putString(kStrings, std::string(300, 'f'));
    putString(kFmt, "x");
    ctx.gpr[3] = kStrings;
    ctx.gpr[5] = kFmt;
    hle_OSPanic(ctx);
  });
  EXPECT_NE(stripStamps(r.err).find("panicked at " + std::string(256, 'f') + ":0: x\n"), std::string::npos) << r.err;

  r = runChild([] {
    // r3 stays 0 here: a null file name prints as empty, and so does an empty message.
    Ctx ctx{};
    putString(kFmt, "");
    ctx.gpr[5] = kFmt;
    hle_OSPanic(ctx);
  });
  EXPECT_EQ(stripStamps(r.err).rfind("\nFATAL: the game panicked at :0: \n", 0), 0u) << r.err;

  r = runChild([] {
    Ctx ctx{};
    ctx.lr = 0x80012344;
    hle_PPCHalt(ctx);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(stripStamps(r.err).rfind("\nFATAL: the game halted (PPCHalt, called from 80012344)\n", 0), 0u) << r.err;
}

TEST_F(HleOs, RealModeSdr1AndTheAudioCheck) {
  auto r = runChild([] {
    Ctx ctx{};
    ctx.gpr[3] = 0x80003400;
    ctx.lr = 0x80021900;
    hle_RealMode(ctx);
    // The set-ups are called twice but the expected log has each line once, so the repeat must
    // stay silent.
    hle_RealMode(ctx);
    ctx.gpr[4] = 0x00F00000;
    hle_VMSetSdr1(ctx);
    if (mfspr(ctx, 25) != 0x00F00000) fprintf(stderr, "SDR1 not stored\n");
    // Each call makes two read-modify-write steps: 0x41 gains bit 0x20 and becomes 0x61, then
    // loses bit 0 and becomes 0x60. The second call repeats both steps and finds nothing to
    // change.
    g_aiControl = 0x41;
    hle_AISrcInit(ctx);
    hle_AISrcInit(ctx);
    const std::vector<IoCall> expect = {
        {false, 0xCC006C00, 0x41}, {true, 0xCC006C00, 0x61}, {false, 0xCC006C00, 0x61}, {true, 0xCC006C00, 0x60},
        {false, 0xCC006C00, 0x60}, {true, 0xCC006C00, 0x60}, {false, 0xCC006C00, 0x60}, {true, 0xCC006C00, 0x60},
    };
    if (g_io != expect) fprintf(stderr, "io calls differ\n");
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(stripStamps(r.err),
            "BAT setup 80003400 in real mode (from 80021900) left out\n"
            "SDR1 = 00F00000 (the VM library's page table)\n"
            "AI sample rate converter check skipped (__AI_SRC_INIT)\n");
}

// What the guest's loop left, read from the reference program's output.
struct Ref {
  // r3, r4 and r6 are offsets from the buffer's base, as the guest and reference buffers lie at
  // different addresses. An offset of -16 reads as FFFFFFF0, which the unsigned subtraction in the
  // test also gives.
  u32 r0, r3, r4, r5, r6, cr0, ca;
  std::string bytes;
};

#if defined(QV_MEMCPY_REF) && defined(QV_QEMU_PPC)
Ref runReference(int dOff, int sOff, u32 n, int so) {
  std::string cmd = std::string(QV_QEMU_PPC) + " " + QV_MEMCPY_REF + " " + std::to_string(dOff) + " " +
                    std::to_string(sOff) + " " + std::to_string(n) + " " + std::to_string(so);
  FILE* p = popen(cmd.c_str(), "r");
  Ref ref{};
  // Room for the 192 hexadecimal digits of the 96-byte buffer; the %255s limit leaves space for
  // the terminator.
  char bytes[256] = {};
  int got =
      p ? fscanf(p, "%x %x %x %x %x %x %x %255s", &ref.r0, &ref.r3, &ref.r4, &ref.r5, &ref.r6, &ref.cr0, &ref.ca, bytes)
        : 0;
  if (p) pclose(p);
  EXPECT_EQ(got, 8) << cmd;
  ref.bytes = bytes;
  return ref;
}
#endif

TEST_F(HleOs, MemcpyLeavesWhatTheGuestLoopLeaves) {
#if !defined(QV_MEMCPY_REF) || !defined(QV_QEMU_PPC)
  GTEST_SKIP() << "needs powerpc-linux-gnu-gcc and qemu-ppc";
#else
  struct Case {
    int dOff, sOff;
    u32 n;
    int so;
  };
  const Case cases[] = {
      {0, 8, 0, 0},  {8, 0, 0, 1},     {0, 0, 0, 0},
      {0, 8, 5, 0},  {8, 0, 5, 1},     {2, 0, 10, 0},  // overlap, source below: copied backwards
      {0, 2, 10, 1},                                   // overlap, source above: copied forwards
      {0, 0, 4, 0},  {-16, 40, 40, 0},
  };
  constexpr u32 kBuf = 0x80010000;  // the reference's buffer, base at +16
  for (const Case& c : cases) {
    Ref ref = runReference(c.dOff, c.sOff, c.n, c.so);
    // The same fill as in the reference program, or the byte comparison would mean nothing.
    for (u32 i = 0; i < 96; ++i) wr8(kBuf + i, u8(i * 7 + 3));
    Ctx ctx{};
    // Sixteen bytes of lead-in keep the -16 case inside the buffer: it writes from byte 0, and its
    // source ends exactly at byte 96.
    const u32 base = kBuf + 16;
    ctx.gpr[0] = 0x12345678;
    ctx.gpr[3] = base + u32(c.dOff);
    ctx.gpr[4] = base + u32(c.sOff);
    ctx.gpr[5] = c.n;
    ctx.gpr[6] = 0x5555;
    // On PowerPC a compare copies the summary overflow bit into the lowest bit of cr0, so the flag
    // shows up in the cr0 check below.
    ctx.so = u32(c.so);
    hle_memcpy(ctx);
    std::string bytes;
    char hex[3];
    for (u32 i = 0; i < 96; ++i) {
      snprintf(hex, sizeof hex, "%02X", rd8(kBuf + i));
      bytes += hex;
    }
    SCOPED_TRACE(testing::Message() << "dst " << c.dOff << " src " << c.sOff << " n " << c.n << " so " << c.so);
    EXPECT_EQ(ctx.gpr[0], ref.r0);
    EXPECT_EQ(ctx.gpr[3] - base, ref.r3);
    EXPECT_EQ(ctx.gpr[4] - base, ref.r4);
    EXPECT_EQ(ctx.gpr[5], ref.r5);
    EXPECT_EQ(ctx.gpr[6] - base, ref.r6);
    EXPECT_EQ(ctx.cr[0], ref.cr0);
    EXPECT_EQ(ctx.ca, ref.ca);
    EXPECT_EQ(bytes, ref.bytes);
  }
  EXPECT_EQ(g_origCalls, 0);
#endif
}

TEST_F(HleOs, MemcpyOutsideCachedMainMemoryRunsTheGuestLoop) {
  struct Case {
    u32 dst, src, n;
    bool fast;
  };
  // The fast path needs both ranges inside 0x80000000 to 0x817FFFFF. An end of exactly 0x81800000
  // is allowed, which also admits the empty copy there. 0x80001000 + 0xFFFFFFFF wraps to
  // 0x80000FFF in 32 bits, so a plain end check would take that length for a valid one.
  const Case cases[] = {
      {0x80001000, 0x80002000, 16, true},          {0x817FFFF0, 0x80002000, 16, true},
      {0x817FFFF1, 0x80002000, 16, false},  // ends past 0x817FFFFF
      {0x80001000, 0x817FFFF8, 16, false},         {0xC0001000, 0x80002000, 16, false},
      {0x80001000, 0xC0002000, 16, false},         {0x7F000000, 0x80002000, 16, false},
      {0x80001000, 0x80002000, 0xFFFFFFFF, false}, {0x81800000, 0x81800000, 0, true},
      {0x81800001, 0x80002000, 0, false},
  };
  g_copy = false;  // only the choice of path is looked at here
  for (const Case& c : cases) {
    g_origCalls = 0;
    Ctx ctx{};
    ctx.gpr[3] = c.dst;
    ctx.gpr[4] = c.src;
    ctx.gpr[5] = c.n;
    hle_memcpy(ctx);
    EXPECT_EQ(g_origCalls, c.fast ? 0 : 1) << std::hex << c.dst << " " << c.src << " " << c.n;
  }
  // With a store watched, every copy runs the guest's loop.
  watchSet(0x80300000, 4);
  g_origCalls = 0;
  Ctx ctx{};
  // Neither range touches the watched word at 0x80300000; a watch anywhere is enough to give up
  // the fast path.
  ctx.gpr[3] = 0x80001000;
  ctx.gpr[4] = 0x80002000;
  ctx.gpr[5] = 4;
  hle_memcpy(ctx);
  EXPECT_EQ(g_origCalls, 1);
  // The watch is global and would push later copies onto the slow path.
  watchSet(0, 0);
  g_copy = true;
}

}  // namespace
}  // namespace rt
