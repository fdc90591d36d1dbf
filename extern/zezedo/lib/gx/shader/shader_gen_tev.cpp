// The fragment half of the generator: indirect sampling, the TEV stages,
// fog, the 8-bit wrap, alpha compare, destination alpha and the outputs.
#include <fmt/format.h>

#include <array>

#include "zezedo/lib/gx/shader/shader_gen_internal.hpp"
#include "zezedo/lib/gx/state/attr_fmt.hpp"

namespace zezedo::gx::shader_gen {

namespace {

// The index is a stage's outReg masked to two bits. The order also matches the bits of
// loadedTevRegs and writtenTevRegs: bit 0 is prev, bit r + 1 is tevreg r.
constexpr const char* kRegName[] = {"prev", "tevreg0", "tevreg1", "tevreg2"};

// An index above 3 gives "?", which no shader compiler accepts, so a bad swap entry shows up there
// instead of reading past the table.
const char* comp_letter(uint32_t c) {
  static constexpr const char* kLetters[] = {"r", "g", "b", "a"};
  return c < 4 ? kLetters[c] : "?";
}

// Must agree with color_arg_reg and alpha_arg_reg: they name sampledN for these inputs when a map
// is set, and fragment_indirect declares sampledN only where this returns true.
bool samples(const TevStage& t) {
  if (t.texMapId == 255) return false;
  for (uint32_t v : t.colorIn)
    if (v == 8 || v == 9) return true;
  for (uint32_t v : t.alphaIn)
    if (v == 4) return true;
  return false;
}

bool indirect_work(const TevStage& t) { return t.indMtxId != 0 || t.wrapS != 0 || t.wrapT != 0 || t.addPrev; }

// The fourth entry is left out because the alpha inputs pick it themselves. A table of {0, 0, 0,
// 3} gives "rrr".
std::string swizzle3(const std::array<uint32_t, 4>& swap) {
  return fmt::format("{}{}{}", comp_letter(swap[0]), comp_letter(swap[1]), comp_letter(swap[2]));
}

// Reads the t_IndTexCoord variable that fragment_indirect declares, which holds 0 to 255. A
// disabled indirect stage or selector 0 gives "0.0", so no undeclared name is emitted. With
// indTexStage 0, selector 2 and format 1 the result is (f32(u32(t_IndTexCoord0.y) & 0xE0u) /
// 255.0).
std::string alpha_bump_sel(uint32_t stage, const ShaderConfig& c, const TevStage& t) {
  if (t.indAlphaSel > 3) Log.fatal("invalid indTexAlphaSel {} for stage {}", t.indAlphaSel, stage);
  if (t.indTexStage >= c.numIndStages || t.indAlphaSel == 0) return "0.0";
  // For formats 1 to 3 these are the bits the offset mask in fragment_indirect leaves over: format
  // 2 keeps 0xF0 here and 0x0F there.
  static constexpr uint32_t kMask[] = {0xF8, 0xE0, 0xF0, 0xF8};
  if (t.indFormat > 3) Log.fatal("invalid indirect format {} for stage {}", t.indFormat, stage);
  return fmt::format("(f32(u32(t_IndTexCoord{}.{}) & 0x{:X}u) / 255.0)", t.indTexStage, "xyz"[t.indAlphaSel - 1],
                     kMask[t.indFormat]);
}

// The rasterised colour's special channels; empty for a real one.
std::string raster_special(uint32_t stage, const ShaderConfig& c, const TevStage& t, bool vector) {
  // Colour inputs need a vec3f and alpha inputs a scalar, so one set of channel rules serves both.
  auto wrap = [&](std::string v) { return vector ? fmt::format("vec3f({})", v) : v; };
  if (t.channelId == 255 || t.channelId == 6) return wrap("0.0");
  if (t.channelId == 7) return wrap(alpha_bump_sel(stage, c, t));
  // The masks keep at most 0xF8, that is 248, so this factor stretches the largest value to
  // exactly 1.0.
  if (t.channelId == 8) return wrap(fmt::format("({} * (255.0 / 248.0))", alpha_bump_sel(stage, c, t)));
  return {};
}

// Selectors 1 to 7 count down in eighths, so 1 is 7/8 and 7 is 1/8. From 16 on, the low two bits
// pick the register and each group of four the component: 21 gives kcolor1.g, spread over three
// components. Selectors 8 to 11 are fatal.
std::string konst_color(uint32_t sel) {
  if (sel == 0) return "vec3f(1.0)";
  if (sel <= 7) return fmt::format("vec3f({}.0/8.0)", 8 - sel);
  if (sel >= 12 && sel <= 15) return fmt::format("ubuf.kcolor{}.rgb", sel - 12);
  if (sel >= 16 && sel <= 31) return fmt::format("vec3f(ubuf.kcolor{}.{})", sel % 4, "rgba"[(sel - 16) / 4]);
  Log.fatal("invalid kcSel {}", sel);
}

// Follows konst_color, but 12 to 15 are fatal here, as a whole rgb constant has no scalar form.
std::string konst_alpha(uint32_t sel) {
  if (sel == 0) return "1.0";
  if (sel <= 7) return fmt::format("({}.0/8.0)", 8 - sel);
  if (sel >= 16 && sel <= 31) return fmt::format("ubuf.kcolor{}.{}", sel % 4, "rgba"[(sel - 16) / 4]);
  Log.fatal("invalid kaSel {}", sel);
}

// Returns shader text and evaluates nothing. Among inputs 0 to 7 the even ones read a register's
// rgb and the odd ones its alpha, so 6 is tevreg2.rgb and 7 is tevreg2.a repeated.
std::string color_arg_reg(uint32_t v, uint32_t stage, const ShaderConfig& c, const TevStage& t) {
  const auto& rasSwap = c.tevSwapTable[t.rasSwap & 3];
  const auto& texSwap = c.tevSwapTable[t.texSwap & 3];
  switch (v) {
    case 0:
      return "prev.rgb";
    case 1:
      return "vec3f(prev.a)";
    case 2:
    case 4:
    case 6:
      return fmt::format("tevreg{}.rgb", (v - 2) / 2);
    case 3:
    case 5:
    case 7:
      return fmt::format("vec3f(tevreg{}.a)", (v - 3) / 2);
    case 8:
      // Without a map no sampledN exists for the stage, so a constant has to stand in for it.
      if (t.texMapId == 255) return "vec3f(1.0)";
      return fmt::format("sampled{}.{}", stage, swizzle3(texSwap));
    case 9:
      if (t.texMapId == 255) return "vec3f(1.0)";
      return fmt::format("vec3f(sampled{}.{})", stage, comp_letter(texSwap[3]));
    case 10:
    case 11: {
      std::string special = raster_special(stage, c, t, true);
      // An empty string means a real raster channel. Only then may color_channel be asked for the
      // rastN index.
      if (!special.empty()) return special;
      const uint32_t ch = color_channel(t.channelId);
      if (v == 10) return fmt::format("rast{}.{}", ch, swizzle3(rasSwap));
      return fmt::format("vec3f(rast{}.{})", ch, comp_letter(rasSwap[3]));
    }
    case 12:
      return "vec3f(1.0)";
    case 13:
      return "vec3f(128.0 / 255.0)";
    case 14:
      return konst_color(t.kcSel);
    case 15:
      return "vec3f(0.0)";
    default:
      Log.fatal("invalid color arg {}", v);
  }
}

// Inputs 0 to 3 are register numbers in kRegName order, not colour and alpha pairs as in
// color_arg_reg. The texture and raster inputs take the fourth swap entry.
std::string alpha_arg_reg(uint32_t v, uint32_t stage, const ShaderConfig& c, const TevStage& t) {
  switch (v) {
    case 0:
      return "prev.a";
    case 1:
    case 2:
    case 3:
      return fmt::format("tevreg{}.a", v - 1);
    case 4:
      if (t.texMapId == 255) return "1.0";
      return fmt::format("sampled{}.{}", stage, comp_letter(c.tevSwapTable[t.texSwap & 3][3]));
    case 5: {
      std::string special = raster_special(stage, c, t, false);
      if (!special.empty()) return special;
      return fmt::format("rast{}.{}", color_channel(t.channelId), comp_letter(c.tevSwapTable[t.rasSwap & 3][3]));
    }
    case 6:
      return konst_alpha(t.kaSel);
    case 7:
      return "0.0";
    default:
      Log.fatal("invalid alpha arg {}", v);
  }
}

// Builds one half of a stage from its a, b, c and d inputs. Ops 0 and 1 blend, then apply bias and
// scale; ops 8 to 15 compare a with b, add c or zero to d, and ignore bias and scale. WGSL's
// select takes the false value first, hence zero before c. Ops 8 to 13 swizzle a and b, so both
// must be vectors even for the alpha half.
std::string tev_op(uint32_t op, std::string_view bias, std::string_view scale, const std::string& a,
                   const std::string& b, const std::string& cc, const std::string& d, const char* zero) {
  switch (op) {
    case 0:
    case 1:
      // The minus sign covers only the blend, not d. With a 0, b 1, c 0.25, d 0.5 and no bias or
      // scale, op 0 gives 0.75 and op 1 gives 0.25.
      return fmt::format("(({0}mix({1}, {2}, {3}) + {4}){5}){6}", op == 1 ? "-" : "", a, b, cc, d, bias, scale);
    case 8:
      return fmt::format("select({3}, {2}, round({0}.r * 255.0) > round({1}.r * 255.0)) + {4}", a, b, cc, zero, d);
    case 9:
      return fmt::format("select({3}, {2}, round({0}.r * 255.0) == round({1}.r * 255.0)) + {4}", a, b, cc, zero, d);
    case 10:
    case 11:
      // Joins r and g into one 16-bit number with g as the high byte. Bytes r 51 and g 255 make 51
      // + 255 * 256 = 65331.
      return fmt::format(
          "select({3}, {2}, round(dot({0}.rg * 255.0, vec2(1.0, 256.0))) {5} round(dot({1}.rg * 255.0, vec2(1.0, "
          "256.0)))) + {4}",
          a, b, cc, zero, d, op == 10 ? ">" : "==");
    case 12:
    case 13:
      // The same with b on top, at most 16777215, which an f32 still holds exactly, so the
      // equality test is reliable.
      return fmt::format(
          "select({3}, {2}, round(dot({0}.rgb * 255.0, vec3(1.0, 256.0, 65536.0))) {5} round(dot({1}.rgb * 255.0, "
          "vec3(1.0, 256.0, 65536.0)))) + {4}",
          a, b, cc, zero, d, op == 12 ? ">" : "==");
    case 14:
      // Ops 14 and 15 compare component by component: three separate results for a colour, one for
      // an alpha.
      return fmt::format("select({3}, {2}, round({0} * 255.0) > round({1} * 255.0)) + {4}", a, b, cc, zero, d);
    case 15:
      return fmt::format("select({3}, {2}, round({0} * 255.0) == round({1} * 255.0)) + {4}", a, b, cc, zero, d);
    default:
      Log.fatal("unimplemented tev op {}", op);
  }
}

// fragment_tev asks for this text before tev_op looks at the op, so a bias of 3 is fatal even on a
// compare op that would not use it.
const char* bias_text(uint32_t bias) {
  if (bias == 0) return "";
  // The console adds 128 to 8-bit values: HALF + HALF wraps to 0.
  if (bias == 1) return " + (128.0 / 255.0)";
  if (bias == 2) return " - (128.0 / 255.0)";
  Log.fatal("invalid tev bias {}", bias);
}

const char* scale_text(uint32_t scale) {
  static constexpr const char* kScale[] = {"", " * 2.0", " * 4.0", " / 2.0"};
  if (scale < 4) return kScale[scale];
  Log.fatal("invalid tev scale {}", scale);
}

// A comparison as shader text plus what is known of its outcome, so that combine can fold it
// before any shader code is written.
struct AlphaTest {
  std::string expr;
  int constant = -1;  // -1 not constant, 0 always false, 1 always true
};

// Refers to the shader variable alphaCompare, which fragment_finish declares as an integer from 0
// to 255. Comparisons no such value can pass or fail become constants: less than 0 is false, at
// most 255 is true. Each text that is not constant is in parentheses, which negate relies on.
AlphaTest alpha_compare(uint32_t comp, uint32_t ref) {
  switch (comp) {
    case 0:
      return {"false", 0};
    case 1:
      return ref == 0 ? AlphaTest{"false", 0} : AlphaTest{fmt::format("(alphaCompare < {}u)", ref)};
    case 2:
      return {fmt::format("(alphaCompare == {}u)", ref)};
    case 3:
      return ref == 255 ? AlphaTest{"true", 1} : AlphaTest{fmt::format("(alphaCompare <= {}u)", ref)};
    case 4:
      return ref == 255 ? AlphaTest{"false", 0} : AlphaTest{fmt::format("(alphaCompare > {}u)", ref)};
    case 5:
      return {fmt::format("(alphaCompare != {}u)", ref)};
    case 6:
      return ref == 0 ? AlphaTest{"true", 1} : AlphaTest{fmt::format("(alphaCompare >= {}u)", ref)};
    case 7:
      return {"true", 1};
    default:
      Log.fatal("invalid alpha comp {}", comp);
  }
}

AlphaTest constant(bool v) { return {v ? "true" : "false", v ? 1 : 0}; }
// Called only on tests that are not constant, hence the fixed -1.
AlphaTest negate(const AlphaTest& t) { return {fmt::format("!{}", t.expr), -1}; }

// The ops are and, or, exclusive or, and its inverse. Known operands are folded away, so a
// constant result always carries its flag. For op 2, an always-true a with b as (alphaCompare <
// 128u) gives !(alphaCompare < 128u).
AlphaTest combine(uint32_t op, const AlphaTest& a, const AlphaTest& b) {
  switch (op) {
    case 0:
      if (a.constant == 0 || b.constant == 0) return constant(false);
      if (a.constant == 1) return b;
      if (b.constant == 1) return a;
      return {fmt::format("({} && {})", a.expr, b.expr)};
    case 1:
      if (a.constant == 1 || b.constant == 1) return constant(true);
      if (a.constant == 0) return b;
      if (b.constant == 0) return a;
      return {fmt::format("({} || {})", a.expr, b.expr)};
    case 2:
      if (a.constant >= 0 && b.constant >= 0) return constant(a.constant != b.constant);
      if (a.constant == 1) return negate(b);
      if (b.constant == 1) return negate(a);
      if (a.constant == 0) return b;
      if (b.constant == 0) return a;
      return {fmt::format("({} != {})", a.expr, b.expr)};
    case 3:
      if (a.constant >= 0 && b.constant >= 0) return constant(a.constant == b.constant);
      if (a.constant == 1) return b;
      if (b.constant == 1) return a;
      if (a.constant == 0) return negate(b);
      if (b.constant == 0) return negate(a);
      return {fmt::format("({} == {})", a.expr, b.expr)};
    default:
      Log.fatal("invalid alpha compare op {}", op);
  }
}

// Clamp flags of the register parts, by register, as the stages leave them.
struct Clamped {
  // Both arrays are indexed like kRegName and start false: a register no stage has written may
  // come from the uniform block and is not assumed to lie within 0 to 1.
  std::array<bool, 4> color{};
  std::array<bool, 4> alpha{};
};

}  // namespace

// Declares the registers in fragmentBody1 and writes the stages to fragmentBody2. The stages read
// the sampledN variables that fragment_indirect puts in fragmentBody1, so that body has to come
// first in the finished shader. The clamp flags left in s are input for fragment_finish.
void fragment_tev(const ShaderConfig& c, const ShaderInfo& info, Slots& s) {
  auto prologue = std::back_inserter(s.fragmentBody1);
  // fragment_fog and the output epilogue use this name under the same z_freeze test, so the
  // conditions must change together.
  if (c.z_freeze())
    s.fragmentBody1 += "\n    let zfreeze_depth = clamp(dot(ubuf.zfreeze_plane.xyz, vec3f(in.pos.xy, 1.0)), 0.0, 1.0);";
  // prev is declared in both cases because the epilogue returns it even if no stage writes it.
  // Without a loaded value it starts at zero, as WGSL zero-initialises a var that has no
  // initialiser.
  if (info.loadedTevRegs & 1) {
    s.fragmentBody1 += "\n    var prev = ubuf.tevprev;";
    s.uniforms += "\n    tevprev: vec4f,";
  } else {
    s.fragmentBody1 += "\n    var prev: vec4f;";
  }
  // A register neither loaded nor written gets no declaration. That holds because
  // build_shader_info sets one of the two bits for each register a stage reads or writes.
  for (uint32_t r = 0; r < 3; ++r) {
    const uint32_t bit = 1u << (r + 1);
    if (info.loadedTevRegs & bit) {
      fmt::format_to(prologue, "\n    var tevreg{0} = ubuf.tevreg{0};", r);
      fmt::format_to(std::back_inserter(s.uniforms), "\n    tevreg{}: vec4f,", r);
    } else if (info.writtenTevRegs & bit) {
      fmt::format_to(prologue, "\n    var tevreg{0}: vec4f;", r);
    }
  }

  Clamped clamped;
  auto body = std::back_inserter(s.fragmentBody2);
  // fragment_indirect and build_shader_info use the same cap, so all three walk the same stages.
  const uint32_t stages = c.numTevStages < 16 ? c.numTevStages : 16;
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& t = c.tevStages[i];
    // Inputs a, b and c are wrapped to 8 bits if their register may be out of range. Input d (k 3)
    // goes in unwrapped and keeps the wider range an unclamped stage leaves.
    auto color_in = [&](uint32_t k) {
      const uint32_t v = t.colorIn[k];
      std::string e = color_arg_reg(v, i, c, t);
      if (k == 3) return e;
      // Inputs 0-7 read the colour or alpha part of prev, tevreg0..2.
      if (v <= 7) {
        // Two inputs share a register: v 5 is register 2, tevreg1, and being odd it looks at the
        // alpha flag.
        const uint32_t reg = v / 2;
        const bool isClamped = v & 1 ? clamped.alpha[reg] : clamped.color[reg];
        return fmt::format(fmt::runtime(isClamped ? "vec3f({})" : "tev_overflow_vec3f({})"), e);
      }
      return fmt::format("vec3f({})", e);
    };
    auto alpha_in = [&](uint32_t k) {
      const uint32_t v = t.alphaIn[k];
      std::string e = alpha_arg_reg(v, i, c, t);
      // Here v is itself the register index, and inputs above 3 are not registers, so they need no
      // wrap.
      if (k == 3 || v > 3) return e;
      return clamped.alpha[v] ? e : fmt::format("tev_overflow_f32({})", e);
    };
    const std::string ca = color_in(0), cb = color_in(1), cc = color_in(2), cd = color_in(3);
    const bool alphaCompare = t.alphaOp.op >= 8 && t.alphaOp.op <= 13;
    // Alpha ops 8 to 13 compare the colour inputs. They are saved before the colour line below,
    // which may overwrite the very register they read.
    if (alphaCompare) fmt::format_to(body, "\n    let tev_cmp_a{0} = {1};\n    let tev_cmp_b{0} = {2};", i, ca, cb);

    std::string colorExpr =
        tev_op(t.colorOp.op, bias_text(t.colorOp.bias), scale_text(t.colorOp.scale), ca, cb, cc, cd, "vec3(0)");
    // An unclamped result is still held to -4 to 4, so values cannot grow without bound from stage
    // to stage.
    colorExpr = fmt::format(
        fmt::runtime(t.colorOp.clamp ? "clamp({}, vec3f(0.0), vec3f(1.0))" : "clamp({}, vec3f(-4.0), vec3f(4.0))"),
        colorExpr);
    const uint32_t cr = t.colorOp.outReg & 3;
    // The register's old alpha is written back, so the alpha half below still reads the alpha from
    // before this stage.
    fmt::format_to(body, "\n    // TEV stage {2}\n    {0} = vec4f({1}, {0}.a);", kRegName[cr], colorExpr, i);
    // Set only after the colour inputs were built. Set earlier, a stage reading its own output
    // register would be judged by its new clamp instead of by the value it really reads.
    clamped.color[cr] = t.colorOp.clamp != 0;

    const std::string aa = alphaCompare ? fmt::format("tev_cmp_a{}", i) : alpha_in(0);
    const std::string ab = alphaCompare ? fmt::format("tev_cmp_b{}", i) : alpha_in(1);
    std::string alphaExpr = tev_op(t.alphaOp.op, bias_text(t.alphaOp.bias), scale_text(t.alphaOp.scale), aa, ab,
                                   alpha_in(2), alpha_in(3), "0.0");
    alphaExpr = fmt::format(fmt::runtime(t.alphaOp.clamp ? "clamp({}, 0.0, 1.0)" : "clamp({}, -4.0, 4.0)"), alphaExpr);
    const uint32_t ar = t.alphaOp.outReg & 3;
    fmt::format_to(body, "\n    {0}.a = {1};", kRegName[ar], alphaExpr);
    clamped.alpha[ar] = t.alphaOp.clamp != 0;
  }

  // With no stages these stay true and fragment_finish adds no wrap.
  s.resultColorClamped = s.resultAlphaClamped = true;
  // Whatever registers the last stage wrote are the result, so they are moved into prev, where the
  // later steps look. Each copy touches one half, so colour from tevreg0 and alpha from tevreg2 do
  // not disturb each other.
  if (stages > 0) {
    const TevStage& last = c.tevStages[stages - 1];
    const uint32_t cr = last.colorOp.outReg & 3, ar = last.alphaOp.outReg & 3;
    if (cr != 0) fmt::format_to(body, "\n    prev = vec4f({0}.rgb, prev.a);", kRegName[cr]);
    if (ar != 0) fmt::format_to(body, "\n    prev.a = {0}.a;", kRegName[ar]);
    s.resultColorClamped = clamped.color[cr];
    s.resultAlphaClamped = clamped.alpha[ar];
  }
}

// Emits all texture sampling into fragmentBody1: first one lookup per used indirect stage, then
// for each TEV stage its offset, its coordinate and its sampledN. The bit sets in info must come
// from the same config, since they decide which names exist.
void fragment_indirect(const ShaderConfig& c, const ShaderInfo& info, Slots& s) {
  auto prologue = std::back_inserter(s.fragmentBody1);
  // The console shifts the coordinate right by the 4-bit scale, 9-15 included.
  auto scale = [](uint32_t shift) {
    // The mask keeps the shift within 15. A scale of 3 gives (1.0 / 8.0).
    return (shift & 15) == 0 ? std::string("1.0") : fmt::format("(1.0 / {}.0)", 1u << (shift & 15));
  };
  for (uint32_t n = 0; n < 4; ++n) {
    if (!(info.usedIndStages & (1u << n))) continue;
    const IndStage& ind = c.indStages[n];
    // Scales the coordinate up to texels, shrinks it, then divides by the map's size. A uv of 0.5
    // with scale 64, shift 1 and a map 32 wide gives 0.5 * 64 / 2 / 32 = 0.5.
    const std::string coord =
        fmt::format("tex{0}_uv * ubuf.texcoord_scale[{0}].xy * vec2f({1}, {2}) / ubuf.tex{3}_size_bias.xy",
                    ind.texCoord, scale(ind.scaleS), scale(ind.scaleT), ind.texMap);
    // The .abg order makes alpha the x, blue the y and green the z of the indirect vector, and 255
    // brings them back to byte values.
    fmt::format_to(prologue,
                   "\n    // Indirect stage {0}\n    var t_IndTexCoord{0} = 255.0 * textureSampleBias(tex{1}, "
                   "tex{1}_samp, {2}, ubuf.tex{1}_size_bias.z).abg;",
                   n, ind.texMap, coord);
  }
  // Carries the coordinate from one TEV stage to the next. Starting at zero lets the first stage
  // use addPrev.
  if (info.usedIndStages) s.fragmentBody1 += "\n    var t_TexCoord = vec2f(0.0);";

  const uint32_t stages = c.numTevStages < 16 ? c.numTevStages : 16;
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& t = c.tevStages[i];
    const bool sample = samples(t), indirect = indirect_work(t);
    // A stage that samples nothing but has indirect work goes on, because a later stage with
    // addPrev builds on its t_TexCoord.
    if (!sample && !indirect) continue;
    const uint32_t m = t.texMapId;
    // A coordinate no generator makes (its stage's indirect stage is off) is none.
    const uint32_t tc = t.texCoordId < 8 && (info.usedTexCoords >> t.texCoordId & 1) ? t.texCoordId : 255;
    if (indirect) fmt::format_to(prologue, "\n    // TEV stage {} indirect", i);
    std::string offset;
    if (t.indMtxId != 0 && t.indTexStage < c.numIndStages) {
      if (t.indFormat == 0)
        fmt::format_to(prologue, "\n    var ind{0}_coord = t_IndTexCoord{1};", i, t.indTexStage);
      else if (t.indFormat <= 3)
        // The offset takes the low bits; bump alpha the high ones.
        fmt::format_to(prologue, "\n    var ind{0}_coord = vec3f(vec3u(round(t_IndTexCoord{1})) & vec3u({2}u));", i,
                       t.indTexStage, 0xFFu >> (t.indFormat + 2));
      else
        Log.fatal("unhandled indirect format {}", t.indFormat);
      // Bits 0, 1 and 2 bias x, y and z. The full 8-bit format is centred, so 200 becomes 72; the
      // shorter formats get 1 added.
      if (t.indBiasSel != 0)
        fmt::format_to(prologue, "\n    ind{0}_coord = ind{0}_coord + vec3f({1}, {2}, {3}) * {4};", i,
                       t.indBiasSel & 1 ? "1.0" : "0.0", t.indBiasSel & 2 ? "1.0" : "0.0",
                       t.indBiasSel & 4 ? "1.0" : "0.0", t.indFormat == 0 ? "-128.0" : "1.0");
      const uint32_t mtx = t.indMtxId;
      if (mtx >= 1 && mtx <= 3) {
        fmt::format_to(prologue,
                       "\n    let ind{0}_c0 = ubuf.ind_mtx[{1}][0];\n    let ind{0}_c1 = ubuf.ind_mtx[{1}][1];", i,
                       mtx - 1);
        // The two vectors hold a 2 by 3 matrix column by column: the first row is c0.x, c0.z, c1.x
        // and the second c0.y, c0.w, c1.y. The scale for both rows sits in c1.z.
        offset = fmt::format(
            "vec2f(dot(vec3f(ind{0}_c0.xz, ind{0}_c1.x), ind{0}_coord), dot(vec3f(ind{0}_c0.yw, ind{0}_c1.y), "
            "ind{0}_coord)) * ind{0}_c1.z",
            i);
      } else if (mtx >= 5 && mtx <= 7 && tc != 255) {
        // Ids 5 to 7 multiply the stage's own coordinate by the indirect x, so they need a valid
        // tc. The matrix supplies only its scale slot.
        offset =
            fmt::format("tex{1}_uv * ubuf.texcoord_scale[{1}].xy * ind{0}_coord.x * ubuf.ind_mtx[{2}][1][2] / 256.0", i,
                        tc, mtx - 5);
      } else if (mtx >= 9 && mtx <= 11 && tc != 255) {
        // Ids 9 to 11 do the same with the indirect y.
        offset =
            fmt::format("tex{1}_uv * ubuf.texcoord_scale[{1}].xy * ind{0}_coord.y * ubuf.ind_mtx[{2}][1][2] / 256.0", i,
                        tc, mtx - 9);
      }
    }
    std::string base;
    bool normalised;
    if (tc != 255) {
      // A matrix offset and the carried coordinate are in texels, so the base must be in texels
      // before they are added. Otherwise it stays as generated, and normalised records which
      // conversion is due at the end.
      if (t.indMtxId != 0 || t.addPrev) {
        fmt::format_to(prologue, "\n    var ind{0}_texel = tex{1}_uv * ubuf.texcoord_scale[{1}].xy;", i, tc);
        base = fmt::format("ind{}_texel", i);
        normalised = false;
      } else {
        base = fmt::format("tex{}_uv", tc);
        normalised = true;
      }
    } else {
      normalised = t.indMtxId == 0 && !t.addPrev;
    }
    if (!base.empty() && (t.wrapS != 0 || t.wrapT != 0)) {
      auto wrap = [](uint32_t w, const std::string& v) -> std::string {
        // Entry 0 is never read, as w 0 returns first. With w 5, 20 becomes 4 and -10 becomes 6.
        static constexpr const char* kMod[] = {"", "256.0", "128.0", "64.0", "32.0", "16.0"};
        if (w == 0) return v;
        // A two's-complement mask: never negative.
        if (w <= 5) return fmt::format("({0} - {1} * floor({0} / {1}))", v, kMod[w]);
        if (w == 6) return "0.0";
        Log.fatal("unhandled indirect wrap {}", w);
      };
      // Only the base is wrapped; the offset is added afterwards and may reach past the wrap
      // range.
      base = fmt::format("vec2f({}, {})", wrap(t.wrapS, base + ".x"), wrap(t.wrapT, base + ".y"));
    }
    std::string combined;
    if (!base.empty() && !offset.empty())
      combined = fmt::format("{} + ({})", base, offset);
    else if (!base.empty())
      combined = base;
    else
      combined = offset;
    std::string coord;
    // t_TexCoord is declared only if an indirect stage is in use. Otherwise coord stays empty and
    // the plain coordinate further down applies.
    if (info.usedIndStages && !combined.empty()) {
      fmt::format_to(prologue, fmt::runtime(t.addPrev ? "\n    t_TexCoord += {};" : "\n    t_TexCoord = {};"),
                     combined);
      if (sample) {
        // A normalised value is scaled to texels before the division by the map's size; one
        // already in texels is only divided, so 96 on a map 128 wide gives 0.75.
        if (normalised && tc != 255)
          fmt::format_to(prologue,
                         "\n    var ind{0}_uv = t_TexCoord * ubuf.texcoord_scale[{1}].xy / ubuf.tex{2}_size_bias.xy;",
                         i, tc, m);
        else if (normalised)
          fmt::format_to(prologue, "\n    var ind{0}_uv = t_TexCoord;", i);
        else
          fmt::format_to(prologue, "\n    var ind{0}_uv = t_TexCoord / ubuf.tex{1}_size_bias.xy;", i, m);
        coord = fmt::format("ind{}_uv", i);
      }
    }
    // Comes after the t_TexCoord update, so stages without a sample have still passed their
    // coordinate on.
    if (!sample) continue;
    // A stage without a coordinate samples at the origin. The coordinate is
    // sized in texels by its own scale register, whatever the map's size.
    if (coord.empty())
      coord = tc == 255 ? "vec2f(0.0)"
                        : fmt::format("tex{0}_uv * ubuf.texcoord_scale[{0}].xy / ubuf.tex{1}_size_bias.xy", tc, m);
    // textureSampleBias takes its mip level from derivatives and needs uniform control flow, so
    // this line must not end up inside an emitted branch.
    fmt::format_to(prologue,
                   "\n    var sampled{0} = textureSampleBias(tex{1}, tex{1}_samp, {2}, ubuf.tex{1}_size_bias.z);", i, m,
                   coord);
  }
}

// Blends prev towards the fog colour. Bit 3 of the type selects the orthographic base and the low
// three bits the curve, so type 10 is orthographic with curve 2.
void fragment_fog(const ShaderConfig& c, Slots& s) {
  if (c.fogType == 0) return;
  auto body = std::back_inserter(s.fragmentBody2);
  // Fog works on one minus the depth. Under z freeze it must follow the plane's depth, which is
  // also the depth the shader outputs.
  const char* depth = c.z_freeze() ? "(1.0 - zfreeze_depth)" : "(1.0 - in.pos.z)";
  const uint32_t type = c.fogType;
  const uint32_t kind = type & 7;
  if (kind != 2 && kind != 4 && kind != 5 && kind != 6 && kind != 7) Log.fatal("invalid fog type {}", type);
  // The test above sees only the low three bits and would let 18 through as kind 2.
  if (type > 15) Log.fatal("invalid fog type {}", type);
  if (type & 8)
    fmt::format_to(body, "\n    // Orthographic fog\n    var fogBase = ubuf.fog.a * {};", depth);
  else
    fmt::format_to(body, "\n    // Perspective fog\n    var fogBase = ubuf.fog.a / (ubuf.fog.b - {});", depth);
  // One factor per pixel column, stored as raw float bits. It scales the base before fog.c is
  // subtracted.
  if (c.fog_range_adjust())
    s.fragmentBody2 += "\n        fogBase *= bitcast<f32>(abuf[imm.fog_range_base + u32(in.pos.x)]);";
  s.fragmentBody2 += "\n    var fogF = clamp(fogBase - ubuf.fog.c, 0.0, 1.0);";
  // At a fogF of 0.5, kind 2 gives 0.5, kind 4 gives 0.9375, kind 5 gives 0.75, kind 6 gives
  // 0.0625 and kind 7 gives 0.25.
  switch (kind) {
    case 2:
      s.fragmentBody2 += "\n    var fogZ = fogF;";
      break;
    case 4:
      s.fragmentBody2 += "\n    var fogZ = 1.0 - exp2(-8.0 * fogF);";
      break;
    case 5:
      s.fragmentBody2 += "\n    var fogZ = 1.0 - exp2(-8.0 * fogF * fogF);";
      break;
    case 6:
      s.fragmentBody2 += "\n    var fogZ = exp2(-8.0 * (1.0 - fogF));";
      break;
    case 7:
      s.fragmentBody2 += "\n    fogF = 1.0 - fogF;\n    var fogZ = exp2(-8.0 * fogF * fogF);";
      break;
  }
  // Alpha is kept, so fog does not change what the output stage or blending sees there.
  s.fragmentBody2 += "\n    prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);";
}

// Must run after fragment_tev, which sets the clamp flags read here and leaves the result in prev.
void fragment_finish(const ShaderConfig& c, DstAlphaMode mode, uint32_t normalLocation, Slots& s) {
  // The console wraps the last stage's result, tests alpha, then fogs.
  const bool colorClamped = s.resultColorClamped, alphaClamped = s.resultAlphaClamped;
  if (!colorClamped && !alphaClamped)
    s.fragmentBody2 += "\n    prev = tev_overflow_vec4f(prev);";
  else if (!colorClamped)
    s.fragmentBody2 += "\n    prev = vec4f(tev_overflow_vec3f(prev.rgb), prev.a);";
  else if (!alphaClamped)
    s.fragmentBody2 += "\n    prev.a = tev_overflow_f32(prev.a);";

  const auto& ac = c.alphaCompare;
  if (alpha_test_may_fail(ac)) {
    // The array holds comparison, reference, op, comparison, reference, so the op sits in the
    // middle.
    const AlphaTest result = combine(ac[2], alpha_compare(ac[0], ac[1]), alpha_compare(ac[3], ac[4]));
    // A test that always fails needs no condition, and one that always passes emits nothing.
    if (result.constant == 0) {
      s.fragmentBody2 += "\n    // Alpha compare\n    discard;";
    } else if (result.constant != 1) {
      // Alpha is brought to a byte first because the references are byte values: 0.2 becomes 51.
      s.fragmentBody2 += "\n    // Alpha compare\n    let alphaCompare = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));";
      fmt::format_to(std::back_inserter(s.fragmentBody2), "\n    if (!{}) {{ discard; }}", result.expr);
    }
  }
  fragment_fog(c, s);
  // Comes after the alpha test, which has to judge the alpha the stages produced and not this
  // constant.
  if (mode == DstAlphaMode::Constant) s.fragmentBody2 += "\n    prev.a = 1.0;";

  const char* normal = c.attrs[GX_VA_NRM].type != 0 ? kPackedNormal : kNoNormal;
  fragment_outputs(c.z_freeze(), mode, normalLocation, normal, s);
}

// Fills the return type, the closing statements and, if there is more than one output, the struct.
// Dual source is checked first and leaves out the normal target, since WGSL allows only location 0
// beside blend_src.
void fragment_outputs(bool zfreeze, DstAlphaMode mode, uint32_t normalLocation, std::string_view normal, Slots& s) {
  const std::string depthMember = "    @builtin(frag_depth) depth: f32,\n";
  if (mode == DstAlphaMode::DualSource) {
    s.fragmentStruct =
        "\nstruct FragmentOutput {\n    @location(0) @blend_src(0) color: vec4f,\n    @location(0) @blend_src(1) "
        "blend: "
        "vec4f,\n};\n";
    // The first output is the colour with alpha 1.0; the second carries the real alpha as a blend
    // factor.
    s.epilogue = "\n    return FragmentOutput(vec4f(prev.rgb, 1.0), prev);";
    if (zfreeze) {
      // Placed before the closing brace, depth becomes the last member, matching the argument
      // order of the constructor call below.
      s.fragmentStruct.insert(s.fragmentStruct.rfind("};"), depthMember);
      s.epilogue = "\n    return FragmentOutput(vec4f(prev.rgb, 1.0), prev, zfreeze_depth);";
    }
  } else if (normalLocation != kNoNormalTarget) {
    s.fragmentStruct = fmt::format(
        "\nstruct FragmentOutput {{\n    @location(0) color: vec4f,\n    @location({}) normal: vec4f,\n}};\n",
        normalLocation);
    s.epilogue = "\n    var out: FragmentOutput;\n    out.color = prev;";
    // The normal text goes between the declaration of out and its return, while that variable is
    // in scope.
    s.epilogue += normal;
    if (zfreeze) {
      s.fragmentStruct.insert(s.fragmentStruct.rfind("};"), depthMember);
      s.epilogue += "\n    out.depth = zfreeze_depth;";
    }
    s.epilogue += "\n    return out;";
  } else if (zfreeze) {
    s.fragmentStruct = "\nstruct FragmentOutput {\n    @location(0) color: vec4f,\n" + depthMember + "};\n";
    s.epilogue = "\n    return FragmentOutput(prev, zfreeze_depth);";
  } else {
    s.fragmentReturn = "@location(0) vec4f";
    s.epilogue = "\n    return prev;";
    // Leaves early because the last line would replace the plain return type with a struct that
    // was never written.
    return;
  }
  s.fragmentReturn = "FragmentOutput";
}

}  // namespace zezedo::gx::shader_gen
