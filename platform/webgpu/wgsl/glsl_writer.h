#pragma once
// GLSL 4.50 from a resolved module: one shader per entry point, plus the
// resources, combined samplers and immediate block they use.

#include "ast.h"

namespace wgsl {

// Fills `result` (entry points, resources, combined samplers, immediate
// block); on a construct it cannot write faithfully it sets result.ok =
// false with the error.
void writeGlsl(Module& module, const Options& options, Result& result);

}  // namespace wgsl
