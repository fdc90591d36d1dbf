#pragma once
// Guest addresses to host code: the function table, hooks and dispatch.
#include <vector>

#include "runtime/cpu/ctx.h"
#include "runtime/cpu/tables.h"

namespace rt {

// Builds the lookup regions and the hook list from the generated tables.
void tableInit();

// The same from any rows: `orig` is closed by a row with a null function.
void tableBuild(const FuncEntry* rows, u32 count, const FuncEntry* orig);

// A dense run of entries, [start, end) in guest addresses.
struct TableRegion {
  u32 start;
  u32 end;
  bool operator==(const TableRegion&) const = default;
};
std::vector<TableRegion> tableRegions();

// The host function whose entry is exactly `ea`, or null.
HostFn lookupFn(u32 ea);

// The kept body of the hooked function at `ea`, or null.
HostFn lookupOrig(u32 ea);

// Runs the guest code at `ea` (translated or interpreted) and returns when it does.
void dispatch(Ctx& ctx, u32 ea);

// Entry check of translated function `index`, called when its flag byte is
// set; true means the translated body must not run.
bool fnEntry(Ctx& ctx, u32 ea, u32 index);

// Runs the guest function at `ea` in the interpreter.
void interpret(Ctx& ctx, u32 ea);

}  // namespace rt
