#pragma once
// Guest-side fixtures for the microcode tests: voice parameter blocks and
// command lists built in MEM1 as big-endian structures, the way the
// console's sound library lays them out, and readers for what the DSP
// wrote back, and the suites' common set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dev_fakes.h"
#include "runtime/audio/ax.h"
#include "runtime/audio/musyx.h"
#include "runtime/base/types.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/aram.h"

namespace axtest {

using rt::f32;
using rt::f64;
using rt::i8;
using rt::i16;
using rt::i32;
using rt::i64;
using rt::u16;
using rt::u32;
using rt::u8;

// Guest addresses of the pieces a test lays out.
constexpr u32 kList = 0x80100000;
constexpr u32 kVoice = 0x80110000;  // voice k at kVoice + 0x100 k
constexpr u32 kRamp = 0x80120000;
constexpr u32 kOut = 0x80130000;
constexpr u32 kSurround = 0x80131000;
constexpr u32 kAuxUp = 0x80140000;
constexpr u32 kAuxRet = 0x80141000;
constexpr u32 kUpdates = 0x80150000;
constexpr u32 kRear = 0x80160000;

inline u8* mem(u32 addr, u32 len) { return rt::physPtr(addr, len); }
inline void put16(u32 addr, u16 v) {
  u8* p = mem(addr, 2);
  p[0] = u8(v >> 8), p[1] = u8(v);
}
inline void put32(u32 addr, u32 v) {
  put16(addr, u16(v >> 16));
  put16(addr + 2, u16(v));
}
inline u16 get16(u32 addr) {
  const u8* p = mem(addr, 2);
  return u16(p[0] << 8 | p[1]);
}
inline u32 get32(u32 addr) { return u32(get16(addr)) << 16 | get16(addr + 2); }

// A voice parameter block, word by word.
struct Pb {
  u16 w[122] = {};
  void set32(u32 hi, u32 v) { w[hi] = u16(v >> 16), w[hi + 1] = u16(v); }
  u32 get32(u32 hi) const { return u32(w[hi]) << 16 | w[hi + 1]; }
  void store(u32 addr, u32 words = 122) const {
    for (u32 i = 0; i < words; ++i) put16(addr + 2 * i, w[i]);
  }
  static Pb load(u32 addr, u32 words = 122) {
    Pb pb;
    for (u32 i = 0; i < words; ++i) pb.w[i] = get16(addr + 2 * i);
    return pb;
  }
};

// A plain playing voice: running, the given format and addresses, one send
// to main L at unity, envelope at unity, no interpolation at ratio 1.
inline Pb voice(u16 format, u32 cur, u32 end, u32 loop = 0, bool looping = false) {
  Pb pb;
  pb.w[4] = 3;  // newest sample, the voice's own ratio
  pb.w[7] = 1;
  pb.w[9] = 0x8000;
  pb.w[50] = 0x8000;
  pb.w[55] = looping;
  pb.w[56] = format;
  pb.set32(57, loop);
  pb.set32(59, end);
  pb.set32(61, cur);
  pb.w[79] = format == 0x0A ? 0x800 : 1;  // PCM gain: unity
  pb.set32(83, 0x10000);
  return pb;
}

// A command list, big-endian, as the library writes it.
struct List {
  u32 at;
  explicit List(u32 start = kList) : at(start) {}
  List& h(u16 v) {
    put16(at, v);
    at += 2;
    return *this;
  }
  List& w(u32 v) {
    put32(at, v);
    at += 4;
    return *this;
  }
  List& ramp(u32 table) { return h(0).w(table); }
  List& voices(u32 head) { return h(2).w(head); }
  List& aux(u16 cmd, u32 up, u32 ret) { return h(cmd).w(up).w(ret); }
  List& output(u32 surround = kSurround, u32 out = kOut) { return h(14).w(surround).w(out); }
  List& end() { return h(15); }
};

// The nine ramp records {start, step}; all zero clears every bus.
inline void rampTable(const std::vector<std::pair<i32, i16>>& rows, u32 table = kRamp) {
  for (u32 k = 0; k < 9; ++k) {
    const auto r = k < rows.size() ? rows[k] : std::pair<i32, i16>{0, 0};
    put32(table + 6 * k, u32(r.first));
    put16(table + 6 * k + 4, u16(r.second));
  }
}

// The standard frame: clear the buses, mix the voices, output, end.
inline void standardList(u32 head) {
  rampTable({});
  List().ramp(kRamp).voices(head).output().end();
}

inline std::vector<i16> outChannel(int ch, u32 out = kOut) {
  std::vector<i16> v(160);
  for (u32 i = 0; i < 160; ++i) v[i] = i16(get16(out + 4 * i + 2 * ch));
  return v;
}

inline std::vector<i32> words160(u32 addr) {
  std::vector<i32> v(160);
  for (u32 i = 0; i < 160; ++i) v[i] = i32(get32(addr + 4 * i));
  return v;
}

inline void aramPut16(u32 sampleIndex, i16 v) {
  u8* a = rt::aramBase() + 2 * sampleIndex;
  a[0] = u8(u16(v) >> 8), a[1] = u8(v);
}

// Guest memory once per suite; every test starts from fresh device fakes
// and a zero ARAM.
class MicrocodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(rt::memInit()); }
  void SetUp() override {
    devtest::reset();
    rt::axResetForTest();
    rt::musyxResetForTest();
    memset(rt::aramBase(), 0, rt::kAramSize);
  }
};

}  // namespace axtest
