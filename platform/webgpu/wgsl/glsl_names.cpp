/*
 * Decides whether a WGSL name can stand in GLSL and finds a usable spelling when it cannot.
 * safeName() first rewrites a reserved name into a u_ form and then adds a number until the result
 * is neither reserved nor taken. Nothing is remembered between calls; the caller keeps the set of
 * names in use.
 */
#include "glsl_names.h"

#include <unordered_set>

namespace wgsl {

bool glslReserved(std::string_view n) {
  // Built on the first call. The views point at string literals, which live as long as the
  // program.
  static const std::unordered_set<std::string_view> kWords = {
      // Keywords and reserved words of GLSL 4.50.
      "attribute", "const", "uniform", "varying", "buffer", "shared", "coherent", "volatile", "restrict", "readonly",
      "writeonly", "atomic_uint", "layout", "centroid", "flat", "smooth", "noperspective", "patch", "sample", "break",
      "continue", "do", "for", "while", "switch", "case", "default", "if", "else", "subroutine", "in", "out", "inout",
      "float", "double", "int", "void", "bool", "true", "false", "invariant", "precise", "discard", "return", "lowp",
      "mediump", "highp", "precision", "struct", "uint", "common", "partition", "active", "asm", "class", "union",
      "enum", "typedef", "template", "this", "resource", "goto", "inline", "noinline", "public", "static", "extern",
      "external", "interface", "long", "short", "half", "fixed", "unsigned", "superp", "input", "output", "filter",
      "sizeof", "cast", "namespace", "using", "main", "packed", "row_major", "column_major", "demote", "packDouble2x32",
      "unpackDouble2x32", "anyInvocation", "allInvocations", "allInvocationsEqual",
      // Built-in functions we call or that a name could hide.
      "radians", "degrees", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh",
      "atanh", "pow", "exp", "log", "exp2", "log2", "sqrt", "inversesqrt", "abs", "sign", "floor", "trunc", "round",
      "roundEven", "ceil", "fract", "mod", "modf", "min", "max", "clamp", "mix", "step", "smoothstep", "isnan", "isinf",
      "floatBitsToInt", "floatBitsToUint", "intBitsToFloat", "uintBitsToFloat", "fma", "frexp", "ldexp",
      "packUnorm2x16", "packSnorm2x16", "packUnorm4x8", "packSnorm4x8", "unpackUnorm2x16", "unpackSnorm2x16",
      "unpackUnorm4x8", "unpackSnorm4x8", "packHalf2x16", "unpackHalf2x16", "length", "distance", "dot", "cross",
      "normalize", "faceforward", "reflect", "refract", "matrixCompMult", "outerProduct", "transpose", "determinant",
      "inverse", "lessThan", "lessThanEqual", "greaterThan", "greaterThanEqual", "equal", "notEqual", "any", "all",
      "not", "uaddCarry", "usubBorrow", "umulExtended", "imulExtended", "bitfieldExtract", "bitfieldInsert",
      "bitfieldReverse", "bitCount", "findLSB", "findMSB", "textureSize", "textureQueryLod", "textureQueryLevels",
      "textureSamples", "texture", "textureProj", "textureLod", "textureOffset", "texelFetch", "texelFetchOffset",
      "textureProjOffset", "textureLodOffset", "textureProjLod", "textureProjLodOffset", "textureGrad",
      "textureGradOffset", "textureProjGrad", "textureProjGradOffset", "textureGather", "textureGatherOffset",
      "textureGatherOffsets", "dFdx", "dFdy", "dFdxFine", "dFdyFine", "dFdxCoarse", "dFdyCoarse", "fwidth",
      "fwidthFine", "fwidthCoarse", "interpolateAtCentroid", "interpolateAtSample", "interpolateAtOffset", "noise1",
      "noise2", "noise3", "noise4", "EmitVertex", "EndPrimitive", "barrier", "memoryBarrier", "memoryBarrierShared",
      "memoryBarrierBuffer", "memoryBarrierImage", "memoryBarrierAtomicCounter", "groupMemoryBarrier", "length"};
  if (kWords.count(n)) return true;
  // Type names: vecN, ivecN, matN, matNxM, samplers, images.
  static constexpr std::string_view kPrefixes[] = {"vec",    "ivec",    "uvec",     "bvec",     "dvec",  "mat",
                                                   "dmat",   "sampler", "isampler", "usampler", "image", "iimage",
                                                   "uimage", "hvec",    "fvec",     "atomic",   "gl_",   "_qv"};
  // The prefix match is broader than GLSL demands: material starts with mat and vector with vec,
  // so both count as reserved. The price is a needless rename, but user names stay clear of the
  // type families and of the generated _qv names.
  for (auto p : kPrefixes)
    if (n.substr(0, p.size()) == p) return true;
  return n.find("__") != std::string_view::npos;
}

// Adapts a plain set to the predicate form below; the set is read and not changed.
std::string safeName(std::string_view name, const std::set<std::string>& taken) {
  return safeName(name, [&](const std::string& n) { return taken.count(n) != 0; });
}

// The result is not recorded anywhere. A caller that needs unique names has to add it to its own
// set before asking again, or the next request for the same name gets the same answer.
std::string safeName(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  std::string base(name);
  if (glslReserved(base)) {
    // "u_" + name keeps it readable; double underscores are reserved.
    std::string cleaned;
    // Collapses runs of underscores, so a__b becomes a_b.
    for (char c : base) {
      if (c == '_' && !cleaned.empty() && cleaned.back() == '_') continue;
      cleaned += c;
    }
    // Drops the built-in prefix, so gl_Foo ends up as u_Foo.
    if (cleaned.substr(0, 3) == "gl_") cleaned = cleaned.substr(3);
    // A name that starts with an underscore meets the one in the prefix: _qv_x gives u__qv_x, and
    // the loop after this line removes one underscore to leave u_qv_x.
    base = "u_" + cleaned;
    while (base.find("__") != std::string::npos) base.erase(base.find("__"), 1);
  }
  std::string n = base;
  // Tries the base name first and then counts from 1: with x and x_1 taken, the result is x_2. The
  // reserved test is repeated because a suffix makes a new name.
  for (int k = 1; taken(n) || glslReserved(n); ++k) n = base + "_" + std::to_string(k);
  return n;
}

}  // namespace wgsl
