#pragma once
// Name resolution and typing: WGSL's types, abstract numbers and their
// conversions, references and address spaces, built-in overloads, constant
// evaluation, struct layouts, and the call graph. Anything outside the
// subset the writer can translate faithfully is refused here.

#include "ast.h"

namespace wgsl {

struct ResolveResult {
  bool ok = false;
  Error error;
};

ResolveResult resolve(Module& module);

// WGSL layout of a host-shareable type.
struct Layout {
  uint32_t align = 0;
  uint32_t size = 0;
};
Layout layoutOf(const Type* t);

// A constant converted to another type of the same shape (WGSL's rules:
// float to integer saturates, integers wrap to 32 bits).
Value convertScalarValue(const Value& v, const Type* to);
Value convertValueTo(const Value& v, const Type* to, TypeTable& types);
// The zero value of `t`, every scalar spelled out.
Value zeroValueOf(const Type* t, TypeTable& types);

}  // namespace wgsl
