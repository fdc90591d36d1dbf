// GX FIFO throughput: guest word stores to the write-gather pipe, through
// the bursts, the CPU FIFO and the command processor, to a counting sink.
// The mix is what a game sends per draw call: BP and CP register loads, an
// XF load, a draw of textured, coloured vertices, and NOP padding.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "runtime/cpu/access.h"
#include "runtime/cpu/memory.h"
#include "runtime/hw/gx_fifo.h"
#include "runtime/hw/io.h"
#include "runtime/hw/pi.h"

namespace {

using rt::u16;
using rt::u32;
using rt::u64;
using rt::u8;

constexpr u32 kBase = 0x00100000;
constexpr u32 kFifoSize = 0x40000;  // 256 KiB, as games set it up
constexpr u32 kCp = 0xCC000000;

u64 s_commands = 0;
u64 s_bytes = 0;

void countingSink(const u8*, u32 length) {
  ++s_commands;
  s_bytes += length;
}

void put32(std::vector<u8>& out, u32 v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(u8(v >> s));
}
void cpLoad(std::vector<u8>& out, u8 reg, u32 v) {
  out.push_back(0x08);
  out.push_back(reg);
  put32(out, v);
}
void bpLoad(std::vector<u8>& out, u8 reg, u32 v) { out.insert(out.end(), {0x61, reg, u8(v >> 16), u8(v >> 8), u8(v)}); }

// One batch of draw calls, padded to whole words.
std::vector<u8> commandMix(u32 drawsPerBatch, u32 vertsPerDraw) {
  std::vector<u8> out;
  // Vertex format 0: position and colour direct, one texture coordinate.
  cpLoad(out, 0x50, 1u << 9 | 1u << 13);
  cpLoad(out, 0x60, 1);
  cpLoad(out, 0x70, (4u << 1 | 1) | (5u << 14) | (4u << 22 | 1u << 21));  // f32 xyz, RGBA8, f32 st
  for (u32 d = 0; d < drawsPerBatch; ++d) {
    for (u8 reg : {0x41, 0x42, 0x40, 0x00, 0x28, 0xC0, 0xC1}) bpLoad(out, reg, d * 7 + reg);
    // XF load of one 3x4 matrix.
    out.insert(out.end(), {0x10, 0x00, 0x0B, 0x00, 0x00});
    for (u32 i = 0; i < 12; ++i) put32(out, 0x3F800000 + i);
    out.insert(out.end(), {0x90, u8(vertsPerDraw >> 8), u8(vertsPerDraw)});
    for (u32 v = 0; v < vertsPerDraw; ++v)
      for (u32 i = 0; i < 6; ++i) put32(out, v * 6 + i);
    out.push_back(0x00);  // NOP
  }
  while (out.size() % 4) out.push_back(0x00);
  return out;
}

void setUp() {
  if (!rt::memInit()) {
    fprintf(stderr, "cannot reserve the guest address space\n");
    exit(1);
  }
  rt::ioRegister(rt::IoBlock::CP, {"CP", [](u32 o) -> u32 { return rt::gxCpRead(o); }, rt::gxCpWrite, nullptr});
  rt::piRegister();
  rt::gxInit();
  rt::gxSetSink(countingSink);
  rt::wr32(0xCC00300C, kBase);
  rt::wr32(0xCC003010, kBase + kFifoSize - 32);
  rt::wr32(0xCC003014, kBase);
  auto pair = [](u32 off, u32 v) {
    rt::wr16(kCp + off, u16(v));
    rt::wr16(kCp + off + 2, u16(v >> 16));
  };
  pair(0x20, kBase);
  pair(0x24, kBase + kFifoSize - 32);
  pair(0x38, kBase);
  pair(0x34, kBase);
  rt::wr16(kCp + 0x02, 0x0011);  // reading, linked
}

void GxFifoThroughput(benchmark::State& state) {
  static bool ready = [] {
    setUp();
    return true;
  }();
  (void)ready;
  std::vector<u8> mix = commandMix(64, u32(state.range(0)));
  std::vector<u32> words(mix.size() / 4);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = u32(mix[4 * i]) << 24 | u32(mix[4 * i + 1]) << 16 | u32(mix[4 * i + 2]) << 8 | mix[4 * i + 3];
  s_commands = s_bytes = 0;
  for (auto _ : state) {
    for (u32 w : words) rt::wr32(0xCC008000, w);
  }
  rt::gxFlushGatherPipe();
  state.counters["commands/s"] = benchmark::Counter(double(s_commands), benchmark::Counter::kIsRate);
  state.counters["sink bytes/s"] = benchmark::Counter(double(s_bytes), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mix.size()));
}

BENCHMARK(GxFifoThroughput)->Arg(3)->Arg(24)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
