#pragma once
// Function discovery and the per-function facts the emitter needs: which
// instructions each translation covers, where it branches, what it writes.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "image.h"

namespace recomp {

// How control leaves an instruction towards another entry point.
struct TailCall {
  u32 pc;      // the branching instruction (or the last one, for a fall-through)
  u32 target;  // the other entry
};

struct Function {
  u32 entry = 0;
  u32 index = 0;  // function number: position among all entries, ascending
  std::string name;
  bool hooked = false;
  std::vector<u32> code;    // covered instruction addresses, ascending
  std::set<u32> labels;     // covered addresses that need a host label
  std::set<u32> backEdges;  // branch instructions whose target lies at or before them
  std::set<u32> idleHeads;  // loop heads whose back-edges call idleWait
  u32 writeSet = 0;         // bit n: some instruction writes gpr[n]
  u32 start = 0, end = 0;   // covered range, end exclusive
  u64 digest = 0;           // FNV-1a 64 over the guest bytes of [start, end)
};

struct Program {
  std::vector<Function> funcs;          // ascending by entry
  std::map<u32, u32> byEntry;           // entry address to function number
  std::vector<Symbol> symbols;          // ascending by address, unique names and addresses
  std::map<u32, std::string> hookName;  // hooked entry to its guest name
  u64 dolHash = 0;
  std::vector<std::string> warnings;

  const Function* at(u32 entry) const {
    auto it = byEntry.find(entry);
    return it == byEntry.end() ? nullptr : &funcs[it->second];
  }
};

// Finds every entry point and analyses every function; the error names the
// function and address that could not be analysed.
Result<Program> analyse(const Image& img, const std::vector<Symbol>& syms, const Config& cfg);

// Registers an instruction writes (bit n for gpr[n]).
u32 gprWrites(u32 word);

}  // namespace recomp
