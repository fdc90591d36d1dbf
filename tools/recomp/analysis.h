#pragma once
// Function discovery and the per-function facts the emitter needs: which
// instructions each translation covers, where it branches, what it writes.
#include <map>
#include <optional>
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

// A bctr whose target the build can read: a bounded index into a table of
// code addresses (absolute, or relative to the table's start).
struct JumpTable {
  u32 table = 0;
  u32 count = 0;
  bool relative = false;
  u32 base = 0;              // what a relative table's words are added to
  std::vector<u32> targets;  // per index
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
  // Jump tables: the bctr and the distinct targets that lie in this function.
  std::map<u32, std::vector<u32>> switches;
  // The context-save point: the call that becomes a host jump-buffer save,
  // and the hook it runs. A function with one keeps its registers in the context.
  u32 ctxSaveCall = 0;
  std::string ctxSaveHook;
};

struct Program {
  std::vector<Function> funcs;          // ascending by entry
  std::map<u32, u32> byEntry;           // entry address to function number
  std::vector<Symbol> symbols;          // ascending by address, unique names and addresses
  std::map<u32, std::string> hookName;  // hooked entry to its guest name
  std::map<u32, JumpTable> jumpTables;  // by the address of their bctr
  // Why each entry is one, for the build's report: "symbol", "call from
  // 80003100", "constant built at 80003108" ...
  std::map<u32, std::string> entryWhy;
  std::vector<u32> illegalWords;  // reachable words with no instruction form, ascending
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

// Where control comes from: the branches to each address, and the addresses
// where a value cannot be followed further back (function starts, called
// addresses).
struct Flow {
  std::map<u32, std::vector<u32>> branchesTo;
  std::set<u32> starts;
};
Flow flowOf(const Image& img, const std::set<u32>& starts);

// The jump table behind the bctr at `pc`, when the instructions on the way to
// it load the target from a table at an index they bound (a check or a
// mask); a table address built before ways join is followed back through
// `flow`.
std::optional<JumpTable> findJumpTable(const Image& img, u32 pc, const Flow& flow);

// Whether an address in code looks like the start of a routine: a valid
// instruction at the start of a code section, or after an unconditional
// transfer or padding.
bool plausibleStart(const Image& img, u32 a);

// Unconditional transfers (an undecodable word among them): control never
// goes on to the next word.
bool endsFlow(u32 word);

// The target of b or bc at pc, and whether a branch links (a call).
u32 branchTarget(u32 word, u32 pc);
bool isCall(u32 word);

// Registers an instruction writes (bit n for gpr[n]).
u32 gprWrites(u32 word);

}  // namespace recomp
