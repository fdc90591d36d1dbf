// gamelike: writes an executable and a module laid out at the game's
// addresses, from the game's own configuration, so the build can be tried as
// a player's disc would try it without the disc.
//   gamelike CONFIG_DIR OUT_DIR
// OUT_DIR gets main.dol, the module file of the configuration's row and a
// copy of recomp.json. Every function of the symbol list gets a body at its
// address: a hook's body sets r3 to its position in the hook list (so a test
// sees the kept body run), the idle loops' functions loop at their heads, the
// context save's function calls its callee once, and the entry point calls a
// routine that never returns, with padding after the call, as boot code does.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "image.h"

using namespace recomp;

namespace {

[[noreturn]] void die(const std::string& msg) {
  fprintf(stderr, "gamelike: %s\n", msg.c_str());
  exit(1);
}

std::string text(const std::string& path) {
  auto b = readFile(path);
  if (!b) die("cannot read " + path);
  return std::string(b->begin(), b->end());
}

void put32(std::vector<u8>& v, size_t at, u32 x) {
  if (v.size() < at + 4) v.resize(at + 4, 0);
  v[at] = u8(x >> 24), v[at + 1] = u8(x >> 16), v[at + 2] = u8(x >> 8), v[at + 3] = u8(x);
}

void write(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) die("cannot write " + path);
}

constexpr u32 kBlr = 0x4E800020;
u32 li(u32 r, u32 v) { return 0x38000000 | r << 21 | (v & 0xFFFF); }
u32 b(u32 from, u32 to, bool link = false) { return 0x48000000 | ((to - from) & 0x03FFFFFC) | (link ? 1 : 0); }
u32 cmpwi(u32 r, u32 v) { return 0x2C000000 | r << 16 | (v & 0xFFFF); }
u32 beq(u32 from, u32 to) { return 0x41820000 | ((to - from) & 0xFFFC); }

// Code words by guest address.
struct Code {
  std::map<u32, u32> words;
  void at(u32 a, std::vector<u32> ws) {
    for (u32 w : ws) words[a] = w, a += 4;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: gamelike CONFIG_DIR OUT_DIR");
  const std::string dir = argv[1], out = argv[2];
  auto syms = parseSymbols(text(dir + "/symbols.txt"));
  if (!syms.value) die(syms.error);
  const std::string json = text(dir + "/recomp.json");
  auto cfg = parseConfig(json, dir);
  if (!cfg.value) die(cfg.error);
  if (cfg.value->modules.size() != 1) die("the configuration has no one module row");
  const ModuleRow& row = cfg.value->modules[0];

  std::map<std::string, u32> addr;
  for (const Symbol& s : *syms.value) addr[s.name] = s.addr;
  auto need = [&](const std::string& n) {
    auto it = addr.find(n);
    if (it == addr.end()) die("no symbol " + n);
    return it->second;
  };

  Code code;
  for (const Symbol& s : *syms.value)
    if (s.function) code.at(s.addr, {kBlr});
  for (size_t i = 0; i < cfg.value->hooks.size(); ++i) code.at(need(cfg.value->hooks[i]), {li(3, u32(i + 1)), kBlr});
  for (const IdleLoop& l : cfg.value->idleLoops) {
    u32 f = need(l.function);
    code.at(f, {b(f, l.head)});
    code.at(l.head, {cmpwi(3, 0), beq(l.head + 4, l.head), kBlr});
  }
  for (const ContextSave& cs : cfg.value->contextSaves) {
    u32 f = need(cs.function), callee = need(cs.callee);
    code.at(f, {b(f, callee, true), b(f + 4, f + 8)});  // then on to the idle loop's jump
    bool idle = false;
    for (const IdleLoop& l : cfg.value->idleLoops)
      if (l.function == cs.function) code.at(f + 8, {b(f + 8, l.head)}), idle = true;
    if (!idle) code.at(f + 8, {kBlr});
  }
  u32 start = need("__start");
  code.at(start, {b(start, need("PPCHalt"), true), 0, 0});

  // The executable: one text section over its functions, one data section.
  u32 lo = ~0u, hi = 0;
  for (auto [a, w] : code.words)
    if (a >= 0x80000000u) lo = std::min(lo, a), hi = std::max(hi, a + 4);
  lo &= ~0xFFu, hi = (hi + 0xFF) & ~0xFFu;
  std::vector<u8> dol(0x100, 0);
  put32(dol, 0x00, 0x100);
  put32(dol, 0x48, lo);
  put32(dol, 0x90, hi - lo);
  for (auto [a, w] : code.words)
    if (a >= lo && a < hi) put32(dol, 0x100 + (a - lo), w);
  dol.resize(0x100 + (hi - lo), 0);
  put32(dol, 0x1C, u32(dol.size()));  // data section 0: a page of zeros
  put32(dol, 0x64, 0x80400000);
  put32(dol, 0xAC, 0x1000);
  dol.resize(dol.size() + 0x1000, 0);
  put32(dol, 0xE0, start);
  write(out + "/main.dol", dol);

  // The module (version 3): a code section from the first of its functions
  // on, placed in the file so that it links at the symbols' addresses, and a bss.
  u32 mlo = ~0u, mhi = 0;
  for (auto [a, w] : code.words)
    if (a >= row.loadAddr && a < 0x80000000u) mlo = std::min(mlo, a), mhi = std::max(mhi, a + 4);
  if (mlo == ~0u) die("no function of the module in the symbol list");
  const u32 textOff = (mlo - row.loadAddr) & ~3u, textSize = mhi - row.loadAddr - textOff;
  if (textOff < 0x100) die("the module's first function lies in its header");
  std::vector<u8> rel(textOff + textSize, 0);
  put32(rel, 0x00, 1);      // module number
  put32(rel, 0x0C, 3);      // sections: none, code, bss
  put32(rel, 0x10, 0x4C);   // the section table
  put32(rel, 0x1C, 3);      // version
  put32(rel, 0x20, 0x100);  // bss size
  put32(rel, 0x24, 0x70);   // relocations: none
  put32(rel, 0x28, 0x70);   // imports: none
  put32(rel, 0x2C, 0);
  put32(rel, 0x40, 32);
  put32(rel, 0x44, 32);
  put32(rel, 0x4C + 8, textOff | 1);
  put32(rel, 0x4C + 12, textSize);
  put32(rel, 0x4C + 20, 0x100);
  for (auto [a, w] : code.words)
    if (a >= mlo && a < mhi) put32(rel, a - row.loadAddr, w);
  write(out + "/" + (row.file.empty() ? row.path : row.file), rel);

  std::ofstream copy(out + "/recomp.json", std::ios::trunc);
  copy << json;
  if (!copy) die("cannot write " + out + "/recomp.json");
  return 0;
}
