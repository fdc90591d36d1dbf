#pragma once
// What the pieces of the codes library share: the line formats, the file's
// parts the program keeps without understanding them, the code ranges, the
// live list and the engine's steps.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mods/codes/codes.h"

namespace rt::mods {

// ---- Line formats (text.cpp)

// Trailing "\r", "\n" and white space, then leading white space, removed.
std::string trim(const std::string& s);

// One Gecko or Action Replay line: white space dropped, 16 hex digits.
struct Pair {
  u32 address = 0;
  u32 value = 0;
};
// All body lines as pairs; ok false when one fails (the pairs before it
// are still there).
struct Pairs {
  std::vector<Pair> pairs;
  bool ok = true;
};
Pairs pairs(const Code& code);

// One OnFrame line: address:byte|word|dword:value[:compare].
struct Patch {
  u32 address = 0;
  u32 size = 0;  // 1, 2 or 4
  u32 value = 0;
  u32 compare = 0;
  bool conditional = false;
};
std::optional<Patch> parsePatch(const std::string& line);

// ---- codes.ini as a whole (ini.cpp)

// The parts of a codes file the program does not interpret, kept through
// rewrites: lines before the first section (but the program's own header),
// the lines of a known section that come before its first code or that a
// list does not read, list names that match no code, and every other
// section whole.
struct IniExtras {
  std::vector<std::string> preamble;
  std::vector<std::string> leading[kKinds];   // [Kind] before its first "$"
  std::vector<std::string> enabledOther[kKinds];  // [Kind_Enabled]'s non-"$" lines
  std::vector<std::string> disabledOther[kKinds];
  // Codes another of the same kind and name replaced, written right before
  // it so the file reads the same again (and dropped with it).
  std::vector<Code> shadowed[kKinds];
  std::vector<std::string> enabled[kKinds];   // names, in file order, once each
  std::vector<std::string> disabled[kKinds];
  std::vector<std::vector<std::string>> sections;  // header line first
};

struct IniFile {
  std::vector<Code> codes;  // merged by kind and name, switched by the lists
  IniExtras extras;
};
IniFile parseIniFile(const std::string& text);

// The canonical text of `codes` with `extras` kept around them.
std::string codesText(const std::vector<Code>& codes, const IniExtras& extras);

// The same code by kind and name, or -1.
i64 findCode(const std::vector<Code>& codes, u32 kind, const std::string& name);

// ---- Code ranges (classify.cpp)

// The guest address holds translated code of this build (the uncached
// mirror folded onto the cached one first).
bool inCodeRanges(u32 address);
u32 foldMirror(u32 address);

// ---- The live list (store.cpp)

std::mutex& codesMutex();
std::vector<Code>& codesList();  // under codesMutex
// The list as a file read now has it (under codesMutex).
void replaceList(std::vector<Code> codes);

struct FileText {
  int err = 0;  // errno; ENOENT when there is no file
  std::string text;
};
FileText readText(const std::string& path);

// One pass over the enabled codes (codesFrame, codesBoot).
void codesPass(bool boot);

// ---- The engine (engine files)

// Guest memory as the engine sees it: main memory and its mirror, the
// paged window where it is mapped; elsewhere reads give 0 and writes are
// dropped. A write stores only a byte that differs and reports a byte of
// translated code to the changed-code detection.
u32 read8(u32 address);
u32 read16(u32 address);
u32 read32(u32 address);
void write8(u32 address, u32 value);
void write16(u32 address, u32 value);
void write32(u32 address, u32 value);
// One value of `bytes` bytes: 1, 2, or anything else for 4.
u32 readWidth(u32 address, u32 bytes);
void writeWidth(u32 address, u32 value, u32 bytes);
// Main memory alone (Action Replay's fills, copies and 16-bit compares).
bool isMainMemory(u32 address);

// What one pass of one code may do: lines processed and bytes written.
struct Budget {
  u64 lines = 100000;
  u64 bytes = 1 << 20;
  bool overBytes = false;
  // Takes `n` bytes of writes; false (and from then on) once they run out.
  bool takeBytes(u64 n) {
    if (overBytes || n > bytes) {
      overBytes = true;
      return false;
    }
    bytes -= n;
    return true;
  }
};

struct Pass {
  bool boot = false;  // the pass at boot: C0 blocks are placed, not run
};

// One code, once. False when the code must stop running for this run (its
// own PowerPC code ran away); `why` then says so.
bool runGecko(Code& code, const Pass& pass, Budget& budget);
void runActionReplay(const Code& code, Budget& budget);
void runOnFrame(const Code& code);

// C0/C2 blocks (asm_blocks.cpp): the slot of the block of `lines` lines at
// line `line` of `code`, filled from `words`; 0 when the pool is full.
u32 placeBlock(const Code& code, u64 line, const Pair* words, u64 lines);
// Runs a placed C0 block on the current guest context, which gets its
// registers back afterwards; empty, or why the block had to be stopped.
std::string runBlock(u32 slot);

// Gecko registers gr0-gr15, shared by every code and kept between passes.
u32* geckoRegisters();

}  // namespace rt::mods
