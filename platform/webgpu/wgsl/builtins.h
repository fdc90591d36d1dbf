/*
 * One macro list feeds both the enum and the string table, so a name's position is at once its
 * Builtin value and its slot in kBuiltinNames. builtinIndex turns source text into that number,
 * and builtinName turns the number back into text. Nothing else ties the two together, so both
 * must expand the same list in the same order.
 */
#pragma once
// The WGSL built-in functions of the subset, shared by resolver and writer.

#include <string_view>
#include <unordered_map>

namespace wgsl {

// Each entry becomes an enumerator and a lookup string, so it must be a valid C++ identifier
// spelled exactly as in WGSL.
#define QV_WGSL_BUILTINS(X)                                                                                            \
  X(abs)                                                                                                               \
  X(acos) X(acosh) X(asin) X(asinh) X(atan) X(atanh) X(atan2) X(ceil) X(clamp) X(cos) X(cosh) X(cross) X(degrees)      \
      X(determinant) X(distance) X(dot) X(exp) X(exp2) X(faceForward) X(floor) X(fma) X(fract) X(inverseSqrt) X(ldexp) \
          X(length) X(log) X(log2) X(max) X(min) X(mix) X(normalize) X(pow) X(quantizeToF16) X(radians) X(reflect)     \
              X(refract) X(round) X(saturate) X(sign) X(sin) X(sinh) X(smoothstep) X(sqrt) X(step) X(tan) X(tanh)      \
                  X(transpose) X(trunc) X(all) X(any) X(select) X(arrayLength) X(countLeadingZeros) X(countOneBits)    \
                      X(countTrailingZeros) X(extractBits) X(firstLeadingBit) X(firstTrailingBit) X(insertBits)        \
                          X(reverseBits) X(pack4x8snorm) X(pack4x8unorm) X(pack2x16snorm) X(pack2x16unorm)             \
                              X(pack2x16float) X(unpack4x8snorm) X(unpack4x8unorm) X(unpack2x16snorm)                  \
                                  X(unpack2x16unorm) X(unpack2x16float) X(dpdx) X(dpdxCoarse) X(dpdxFine) X(dpdy)      \
                                      X(dpdyCoarse) X(dpdyFine) X(fwidth) X(fwidthCoarse) X(fwidthFine)                \
                                          X(textureSample) X(textureSampleBias) X(textureSampleLevel)                  \
                                              X(textureSampleGrad) X(textureLoad) X(textureDimensions)                 \
                                                  X(textureNumLevels) X(textureNumSamples) X(workgroupBarrier)         \
                                                      X(storageBarrier)

enum class Builtin : int {
#define QV_X(name) name,
  QV_WGSL_BUILTINS(QV_X)
#undef QV_X
      Count
};

inline constexpr const char* kBuiltinNames[] = {
#define QV_X(name) #name,
    QV_WGSL_BUILTINS(QV_X)
#undef QV_X
};

// There is no range check: b must be below Count, which is one past the table's end.
inline const char* builtinName(Builtin b) { return kBuiltinNames[static_cast<int>(b)]; }

// Gives -1 for an unknown name, the same value Expr::builtin starts with.
inline int builtinIndex(std::string_view name) {
  // Filled on the first call; the string_view keys stay valid because they point at string
  // literals.
  static const std::unordered_map<std::string_view, int> kIndex = [] {
    std::unordered_map<std::string_view, int> m;
    for (int i = 0; i < static_cast<int>(Builtin::Count); ++i) m[kBuiltinNames[i]] = i;
    return m;
  }();
  auto it = kIndex.find(name);
  return it == kIndex.end() ? -1 : it->second;
}

}  // namespace wgsl
