#pragma once
// What the vertex and fragment halves of the generator share.

#include <string>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/gx/shader/shader_gen.hpp"
#include "zezedo/lib/gx/shader/shader_info.hpp"

namespace zezedo::gx::shader_gen {

inline constexpr Module Log{"zezedo::gfx::gx"};

// The skeleton's slots, numbered as the skeleton places them.
struct Slots {
  std::string uniforms;        // {0}
  std::string bindings;        // {1}
  std::string outputs;         // {2}
  std::string vertexInputs;    // {3}
  std::string vertexBody2;     // {4}
  std::string fragmentBody2;   // {5}
  std::string fragmentBody1;   // {6}
  std::string vertexBody1;     // {7}
  std::string structs;         // {8}
  std::string fragmentStruct;  // {9}
  std::string fragmentReturn;  // {10}
  std::string epilogue;        // {11}
  // Whether the last stage clamped the parts that became the result.
  bool resultColorClamped = true;
  bool resultAlphaClamped = true;
};

inline bool has_normal_output(const ShaderConfig& c, uint32_t normalLocation) {
  return normalLocation != kNoNormalTarget && c.attrs[GX_VA_NRM].type != 0;
}

// Fragment-side uniform members and code, in the generator's order.
void fragment_tev(const ShaderConfig& c, const ShaderInfo& info, Slots& s);
void fragment_indirect(const ShaderConfig& c, const ShaderInfo& info, Slots& s);
void fragment_fog(const ShaderConfig& c, Slots& s);
void fragment_finish(const ShaderConfig& c, DstAlphaMode mode, uint32_t normalLocation, Slots& s);
// The output struct, return type and epilogue ({9}, {10}, {11}); `normal`
// sets out.normal when there is a normal target.
void fragment_outputs(bool zfreeze, DstAlphaMode mode, uint32_t normalLocation, std::string_view normal, Slots& s);

inline constexpr const char* kPackedNormal =
    "\n    let nrm_len_sq = dot(in.mv_nrm, in.mv_nrm);\n    let unit_nrm = select(vec3f(0.0), normalize(in.mv_nrm), "
    "nrm_len_sq > 1e-10);\n    out.normal = vec4f(unit_nrm * 0.5 + 0.5, select(0.0, 1.0, nrm_len_sq > 1e-10));";
inline constexpr const char* kNoNormal = "\n    out.normal = vec4f(0.5, 0.5, 0.5, 0.0);";

}  // namespace zezedo::gx::shader_gen
