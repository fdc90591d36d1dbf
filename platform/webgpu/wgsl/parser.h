#pragma once
// WGSL parser: tokens into the syntax tree of ast.h. It checks grammar only;
// names, types and the subset are the resolver's business.

#include <string_view>

#include "ast.h"

namespace wgsl {

struct ParseResult {
  bool ok = false;
  Error error;
};

// Fills `module` from `source`; `module` borrows text from `source`, which
// must outlive it.
ParseResult parse(std::string_view source, Module& module);

}  // namespace wgsl
