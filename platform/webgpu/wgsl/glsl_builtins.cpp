/*
 * Turns resolved WGSL built-in calls into GLSL expression text. builtinCall checks the stage, then
 * renames the function, rewrites the expression or calls a generated _qv_ function whose text
 * helper() collects in helpers_. Texture calls go through textureCall, which joins a texture and a
 * sampler into one GLSL sampler by way of combined and pairIndex. Loads and size queries have no
 * sampler argument, so they leave a placeholder in the text; resolveLoadPlaceholders must run once
 * the text is written, when the pairs in use are known.
 */
#include "glsl_writer_impl.h"

namespace wgsl::detail {

// Appends a definition the first time its key is seen and ignores later text under that key. Keys
// carry the GLSL type wherever one function name is overloaded; without it, the second overload
// would be dropped.
void EntryWriter::helper(const std::string& key, const std::string& text) {
  if (helperKeys_.insert(key).second) helpers_ += text;
}

// GLSL leaves integer division by zero undefined, and INT_MIN / -1 overflows. Both cases swap the
// divisor for 1, so 7 / 0 gives 7, 7 % 0 gives 7 - 7 * 1 = 0, and INT_MIN / -1 gives INT_MIN. The
// returned name has no type in it; GLSL overloading picks the right version.
std::string EntryWriter::divHelper(const Type* t, bool rem) {
  std::string ty = glslType(t);
  const Type* s = t->scalar();
  std::string name = rem ? "_qv_rem" : "_qv_div";
  std::string key = name + ty;
  std::string body;
  if (t->kind == TK::Vec) {
    std::string n = std::to_string(t->n);
    // GLSL has no component-wise | or & on bvec, so the tests are combined as uvec and turned
    // back. INT_MIN is written as a subtraction to keep the literal within int range.
    std::string bad = s->kind == TK::I32
                          ? "bvec" + n + "(uvec" + n + "(equal(b, " + ty + "(0))) | (uvec" + n + "(equal(a, " + ty +
                                "(-2147483647 - 1))) & uvec" + n + "(equal(b, " + ty + "(-1)))))"
                          : "equal(b, " + ty + "(0u))";
    body = "  " + ty + " d = mix(b, " + ty + "(1), " + bad + ");\n";
  } else {
    std::string bad = s->kind == TK::I32 ? "b == 0 || (a == (-2147483647 - 1) && b == -1)" : "b == 0u";
    body = "  " + ty + " d = (" + bad + ") ? " + ty + "(1) : b;\n";
  }
  body += rem ? "  return a - (a / d) * d;\n" : "  return a / d;\n";
  helper(key, ty + " " + name + "(" + ty + " a, " + ty + " b) {\n" + body + "}\n");
  return name;
}

// WGSL's float % truncates, while GLSL's mod floors. For -5.5 % 2.0 this gives -5.5 - 2.0 * -2.0 =
// -1.5, where mod would give 0.5.
std::string EntryWriter::fmodHelper(const Type* t) {
  std::string ty = glslType(t);
  helper("_qv_fmod" + ty, ty + " _qv_fmod(" + ty + " a, " + ty + " b) {\n  return a - b * trunc(a / b);\n}\n");
  return "_qv_fmod";
}

// Clamps before converting, because GLSL leaves out-of-range float to integer conversions
// undefined. The upper bounds are the largest 32-bit floats below 2^32 and 2^31; the integer
// maximum itself would round up out of range. So 3e9 converts to the int 2147483520, and -1.0 to
// the uint 0.
std::string EntryWriter::f2iHelper(const Type* to) {
  std::string ty = glslType(to);
  const Type* fromT = T.withScalar(to, T.f32T);
  std::string from = glslType(fromT);
  bool u = to->scalar()->kind == TK::U32;
  std::string lo = u ? "0.0" : "-2147483648.0", hi = u ? "4294967040.0" : "2147483520.0";
  std::string name = u ? "_qv_f2u" : "_qv_f2i";
  helper(name + ty, ty + " " + name + "(" + from + " x) {\n  return " + ty + "(clamp(x, " + from + "(" + lo + "), " +
                        from + "(" + hi + ")));\n}\n");
  return name;
}

// Needs ep_->stage to be set. Sampling with an explicit level or gradients passes in other stages,
// since only implicit derivatives tie a call to fragment shaders.
bool EntryWriter::builtinStageOk(Expr* e) {
  Builtin b = static_cast<Builtin>(e->builtin);
  Stage st = *ep_->stage;
  bool barrier = b == Builtin::workgroupBarrier || b == Builtin::storageBarrier;
  bool fragmentOnly = b == Builtin::textureSample || b == Builtin::textureSampleBias || b == Builtin::dpdx ||
                      b == Builtin::dpdxCoarse || b == Builtin::dpdxFine || b == Builtin::dpdy ||
                      b == Builtin::dpdyCoarse || b == Builtin::dpdyFine || b == Builtin::fwidth ||
                      b == Builtin::fwidthCoarse || b == Builtin::fwidthFine;
  if (barrier && st != Stage::Compute) return fail(e->pos, "barrier outside a compute shader");
  if (fragmentOnly && st != Stage::Fragment)
    return fail(e->pos, std::string(builtinName(b)) + " outside a fragment shader");
  return true;
}

// Returns an empty string after a stage error. A built-in without a case of its own is printed
// under its WGSL name with its arguments in order.
std::string EntryWriter::builtinCall(Expr* e) {
  if (!builtinStageOk(e)) return "";
  Builtin b = static_cast<Builtin>(e->builtin);
  auto fn = [&](const char* name) { return std::string(name) + "(" + args(e) + ")"; };
  const Type* t = e->type;
  const Type* a0 = e->args.empty() ? nullptr : e->args[0]->type;
  switch (b) {
    // WGSL rounds ties to even, so 2.5 becomes 2.0; GLSL's round leaves the direction of ties
    // open.
    case Builtin::round:
      return fn("roundEven");
    case Builtin::saturate:
      return "clamp(" + args(e) + ", " + glslType(t) + "(0.0), " + glslType(t) + "(1.0))";
    case Builtin::atan2:
      return fn("atan");
    case Builtin::inverseSqrt:
      return fn("inversesqrt");
    case Builtin::faceForward:
      return fn("faceforward");
    case Builtin::dpdx:
      return fn("dFdx");
    case Builtin::dpdxCoarse:
      return fn("dFdxCoarse");
    case Builtin::dpdxFine:
      return fn("dFdxFine");
    case Builtin::dpdy:
      return fn("dFdy");
    case Builtin::dpdyCoarse:
      return fn("dFdyCoarse");
    case Builtin::dpdyFine:
      return fn("dFdyFine");
    case Builtin::abs:
      // GLSL's abs has no unsigned overload, and the value is unchanged anyway.
      if (t->scalar()->kind == TK::U32) return expr(e->args[0].get());
      return fn("abs");
    case Builtin::clamp:
      // WGSL defines clamp as min(max(e, low), high) for any bounds.
      {
        // GLSL's clamp is undefined when low exceeds high. Here clamp(5, 8, 3) gives max(5, 8) =
        // 8, then min(8, 3) = 3.
        std::string x = expr(e->args[0].get());
        std::string lo = expr(e->args[1].get());
        std::string hi = expr(e->args[2].get());
        return "min(max(" + x + ", " + lo + "), " + hi + ")";
      }
    case Builtin::dot:
      // GLSL's dot takes floating-point vectors only, so integer vectors get a written-out sum
      // sized by a0->n.
      if (t->kind != TK::F32) {
        std::string ty = glslType(a0), st = glslType(t);
        std::string sum = "a.x * b.x + a.y * b.y";
        if (a0->n > 2) sum += " + a.z * b.z";
        if (a0->n > 3) sum += " + a.w * b.w";
        helper("_qv_dot" + ty, st + " _qv_dot(" + ty + " a, " + ty + " b) {\n  return " + sum + ";\n}\n");
        return fn("_qv_dot");
      }
      return fn("dot");
    case Builtin::quantizeToF16: {
      std::string ty = glslType(t);
      // packHalf2x16 works on a vec2, so each component is duplicated, packed and read back from
      // x.
      std::string body = t->kind == TK::Vec ? "" : "  return unpackHalf2x16(packHalf2x16(vec2(x))).x;\n";
      if (t->kind == TK::Vec) {
        body = "  " + ty + " r;\n";
        for (uint32_t i = 0; i < t->n; ++i)
          body +=
              "  r[" + std::to_string(i) + "] = unpackHalf2x16(packHalf2x16(vec2(x[" + std::to_string(i) + "]))).x;\n";
        body += "  return r;\n";
      }
      helper("_qv_quantize" + ty, ty + " _qv_quantizeToF16(" + ty + " x) {\n" + body + "}\n");
      return fn("_qv_quantizeToF16");
    }
    case Builtin::all:
    case Builtin::any:
      // WGSL also accepts a plain bool here, which is its own result; the GLSL functions take only
      // bvec.
      if (a0->kind != TK::Vec) return expr(e->args[0].get());
      return fn(b == Builtin::all ? "all" : "any");
    case Builtin::select: {
      const Type* c = e->args[2]->type;
      std::string f = expr(e->args[0].get());
      std::string tv = expr(e->args[1].get());
      std::string cond = expr(e->args[2].get());
      // mix with a boolean selector picks whole components, but its bvec must match the vector's
      // size, so a scalar condition is spread.
      if (t->kind == TK::Vec && c->kind != TK::Vec) cond = "bvec" + std::to_string(t->n) + "(" + cond + ")";
      return "mix(" + f + ", " + tv + ", " + cond + ")";
    }
    case Builtin::arrayLength: {
      // An argument of the form &x.member is measured directly. Otherwise the root global is
      // measured, or its last member if it is a struct, the only place WGSL allows a run-time
      // sized array. length() yields int, hence the uint cast.
      Expr* p = e->args[0].get();
      if (p->kind == EK::Unary && p->name == "&" && p->args[0]->kind == EK::Member)
        return "uint(" + member(p->args[0].get()) + ".length())";
      Decl* g = rootGlobal(p);
      if (!g) return unsupported(p->pos, "this arrayLength argument"), "";
      std::string path = varPath(g);
      if (g->type->kind == TK::Struct) path = globalName(g) + "." + memberName(g->type->st->members.back());
      return "uint(" + path + ".length())";
    }
    case Builtin::countOneBits:
      return castInt(t, "bitCount(" + args(e) + ")");
    case Builtin::firstLeadingBit:
      // findMSB gives -1 when no bit is found; cast to uint that is 0xFFFFFFFF, which is WGSL's
      // result too.
      return castInt(t, "findMSB(" + args(e) + ")");
    case Builtin::firstTrailingBit:
      return castInt(t, "findLSB(" + args(e) + ")");
    case Builtin::reverseBits:
      return fn("bitfieldReverse");
    // The unsigned cast matters: on a negative int, findMSB looks for the highest 0 bit instead.
    // Zero gives 31 - (-1) = 32, and 1 gives 31 - 0 = 31.
    case Builtin::countLeadingZeros: {
      std::string u = glslType(T.withScalar(t, T.u32T));
      std::string i = glslType(T.withScalar(t, T.i32T));
      return glslType(t) + "(" + i + "(31) - findMSB(" + u + "(" + args(e) + ")))";
    }
    // For zero, findLSB's -1 becomes 0xFFFFFFFF as uint, and min brings it to 32.
    case Builtin::countTrailingZeros: {
      std::string u = glslType(T.withScalar(t, T.u32T));
      return glslType(t) + "(min(" + u + "(findLSB(" + args(e) + ")), " + u + "(32u)))";
    }
    case Builtin::extractBits: {
      // bitfieldExtract is undefined when offset plus count passes 32, so both are limited first:
      // offset 28 with count 10 reads 4 bits. An offset of 32 or more leaves no bits and returns
      // 0.
      std::string ty = glslType(t);
      helper("_qv_extractBits" + ty, ty + " _qv_extractBits(" + ty +
                                         " e, uint offset, uint count) {\n"
                                         "  uint o = min(offset, 32u);\n  uint c = min(count, 32u - o);\n"
                                         "  return c == 0u ? " +
                                         ty + "(0) : bitfieldExtract(e, int(o), int(c));\n}\n");
      return fn("_qv_extractBits");
    }
    case Builtin::insertBits: {
      // Limits the range as extractBits does; an empty range returns e unchanged.
      std::string ty = glslType(t);
      helper("_qv_insertBits" + ty, ty + " _qv_insertBits(" + ty + " e, " + ty +
                                        " newbits, uint offset, uint count) {\n"
                                        "  uint o = min(offset, 32u);\n  uint c = min(count, 32u - o);\n"
                                        "  return c == 0u ? e : bitfieldInsert(e, newbits, int(o), int(c));\n}\n");
      return fn("_qv_insertBits");
    }
    case Builtin::pack4x8unorm:
      // Adding 0.5 and flooring fixes how ties round, which GLSL's own packing leaves open: 0.5
      // becomes floor(128.0) = 128. The x component lands in the lowest byte.
      helper("_qv_pack4x8unorm",
             "uint _qv_pack4x8unorm(vec4 e) {\n"
             "  uvec4 b = uvec4(floor(clamp(e, 0.0, 1.0) * 255.0 + 0.5));\n"
             "  return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);\n}\n");
      return fn("_qv_pack4x8unorm");
    case Builtin::pack4x8snorm:
      // The mask drops the sign-extension bits that would otherwise spill into the neighbouring
      // bytes: -1.0 becomes -127, stored as 0x81.
      helper("_qv_pack4x8snorm",
             "uint _qv_pack4x8snorm(vec4 e) {\n"
             "  uvec4 b = uvec4(ivec4(floor(clamp(e, -1.0, 1.0) * 127.0 + 0.5))) & 0xFFu;\n"
             "  return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);\n}\n");
      return fn("_qv_pack4x8snorm");
    case Builtin::pack2x16unorm:
      helper("_qv_pack2x16unorm",
             "uint _qv_pack2x16unorm(vec2 e) {\n"
             "  uvec2 b = uvec2(floor(clamp(e, 0.0, 1.0) * 65535.0 + 0.5));\n"
             "  return b.x | (b.y << 16);\n}\n");
      return fn("_qv_pack2x16unorm");
    case Builtin::pack2x16snorm:
      helper("_qv_pack2x16snorm",
             "uint _qv_pack2x16snorm(vec2 e) {\n"
             "  uvec2 b = uvec2(ivec2(floor(clamp(e, -1.0, 1.0) * 32767.0 + 0.5))) & 0xFFFFu;\n"
             "  return b.x | (b.y << 16);\n}\n");
      return fn("_qv_pack2x16snorm");
    case Builtin::pack2x16float:
      return fn("packHalf2x16");
    case Builtin::unpack2x16float:
      return fn("unpackHalf2x16");
    case Builtin::unpack4x8unorm:
      helper("_qv_unpack4x8unorm",
             "vec4 _qv_unpack4x8unorm(uint e) {\n"
             "  return vec4(uvec4(e, e >> 8, e >> 16, e >> 24) & 0xFFu) / 255.0;\n}\n");
      return fn("_qv_unpack4x8unorm");
    case Builtin::unpack4x8snorm:
      // Each byte is moved to the top and shifted back down as a signed value, which extends its
      // sign. Byte 0x80 gives -128 / 127, just below -1, hence the max.
      helper("_qv_unpack4x8snorm",
             "vec4 _qv_unpack4x8snorm(uint e) {\n"
             "  ivec4 b = ivec4(e << 24, e << 16, e << 8, e) >> 24;\n"
             "  return max(vec4(b) / 127.0, -1.0);\n}\n");
      return fn("_qv_unpack4x8snorm");
    case Builtin::unpack2x16unorm:
      helper("_qv_unpack2x16unorm",
             "vec2 _qv_unpack2x16unorm(uint e) {\n"
             "  return vec2(uvec2(e, e >> 16) & 0xFFFFu) / 65535.0;\n}\n");
      return fn("_qv_unpack2x16unorm");
    case Builtin::unpack2x16snorm:
      helper("_qv_unpack2x16snorm",
             "vec2 _qv_unpack2x16snorm(uint e) {\n"
             "  ivec2 b = ivec2(e << 16, e) >> 16;\n"
             "  return max(vec2(b) / 32767.0, -1.0);\n}\n");
      return fn("_qv_unpack2x16snorm");
    case Builtin::workgroupBarrier:
    case Builtin::storageBarrier:
      return "barrier()";  // written as statements, see callStatement
    case Builtin::textureSample:
    case Builtin::textureSampleBias:
    case Builtin::textureSampleLevel:
    case Builtin::textureSampleGrad:
    case Builtin::textureLoad:
    case Builtin::textureDimensions:
    case Builtin::textureNumLevels:
    case Builtin::textureNumSamples:
      return textureCall(e, b);
    default:
      break;
  }
  return fn(builtinName(b));
}

// GLSL's bit-counting functions return signed results even for unsigned input, so only a non-i32
// result type needs a constructor.
std::string EntryWriter::castInt(const Type* t, const std::string& x) {
  if (t->scalar()->kind == TK::I32) return x;
  return glslType(t) + "(" + x + ")";
}

// Depth textures get a plain sampler rather than a shadow one, so reading them yields a vec4;
// textureCall takes its x.
std::string EntryWriter::samplerType(const Type* tex) {
  std::string p = tex->sample == SampleType::Sint ? "i" : tex->sample == SampleType::Uint ? "u" : "";
  switch (tex->dim) {
    case TextureDim::D1:
      return p + "sampler1D";
    case TextureDim::D2:
      return p + (tex->multisampled ? "sampler2DMS" : "sampler2D");
    case TextureDim::D2Array:
      return p + "sampler2DArray";
    case TextureDim::D3:
      return p + "sampler3D";
    case TextureDim::Cube:
      return p + "samplerCube";
    case TextureDim::CubeArray:
      return p + "samplerCubeArray";
    default:
      return "sampler2D";
  }
}

// Finds or creates the combined sampler for a texture and sampler, and returns its index in
// ms_.result.combinedSamplers. A null samp means the texture is used without a sampler. Both
// declarations must have group and binding set, as they are dereferenced unchecked.
uint32_t EntryWriter::pairIndex(Decl* tex, Decl* samp) {
  auto key = std::make_pair(tex, samp);
  auto it = ms_.pairs.find(key);
  if (it != ms_.pairs.end()) return it->second;
  CombinedSampler c;
  c.textureGroup = *tex->group;
  c.textureBinding = *tex->binding;
  if (samp) {
    c.samplerGroup = *samp->group;
    c.samplerBinding = *samp->binding;
  }
  c.glslName = "_qv_" + std::string(tex->name) + (samp ? "_" + std::string(samp->name) : std::string("_nosampler"));
  bool textureTaken = false;
  for (auto& [k, idx] : ms_.pairs)
    if (k.first == tex) textureTaken = true;
  uint32_t unit = 0;
  auto ov = overrideFor(ms_.opt, c.textureGroup, c.textureBinding);
  // The first pair of a texture takes the override or the default unit. Later pairs start above
  // groups 0 to 3 of the default scheme, then move past the overrides and the units already given
  // out.
  if (textureTaken) {
    // A further pair of the same texture: past every unit in use.
    unit = 4 * kGroupStride;
    for (auto& o : ms_.opt.bindings) unit = std::max(unit, o.glBinding + 1);
    for (auto& cs : ms_.result.combinedSamplers) unit = std::max(unit, cs.glUnit + 1);
  } else if (ov) {
    unit = *ov;
  } else if (*tex->binding < kGroupStride) {
    unit = *tex->group * kGroupStride + *tex->binding;
  } else {
    // A binding past the stride would run into the next group's units. The pair is still recorded,
    // with unit 0, after the error.
    ms_.fail(tex->pos, "not supported: binding " + std::to_string(*tex->binding) + " past the default scheme's " +
                           std::to_string(kGroupStride) + " slots per group without an override");
  }
  c.glUnit = unit;
  uint32_t idx = static_cast<uint32_t>(ms_.result.combinedSamplers.size());
  ms_.result.combinedSamplers.push_back(c);
  ms_.pairs[key] = idx;
  return idx;
}

// Also lists the pair in pairsUsed_ once, which resolveLoadPlaceholders searches later.
std::string EntryWriter::combined(Decl* tex, Decl* samp) {
  noteGlobal(tex);
  if (samp) noteGlobal(samp);
  uint32_t idx = pairIndex(tex, samp);
  if (std::find(pairsUsed_.begin(), pairsUsed_.end(), idx) == pairsUsed_.end()) pairsUsed_.push_back(idx);
  return ms_.result.combinedSamplers[idx].glslName;
}

// Both handles must trace back to global declarations; otherwise the error is reported and the
// result is empty. WGSL depth reads give a scalar, so .x is added to loads and samples but not to
// queries.
std::string EntryWriter::textureCall(Expr* e, Builtin b) {
  Decl* tex = rootGlobal(e->args[0].get());
  if (!tex) return unsupported(e->args[0]->pos, "this texture argument"), "";
  const Type* tt = tex->type;
  bool depth = tt->sample == SampleType::Depth;
  std::string sfx = depth ? ".x" : "";
  if (b == Builtin::textureLoad || b == Builtin::textureDimensions || b == Builtin::textureNumLevels ||
      b == Builtin::textureNumSamples) {
    noteGlobal(tex);
    loadTextures_.insert(tex);
    // Which combined sampler will carry this texture is still open, so its address marks the spot.
    // GLSL has no @ character, so the marker cannot clash with real code.
    std::string s = "@@TEX" + std::to_string(reinterpret_cast<uintptr_t>(tex)) + "@@";
    if (b == Builtin::textureNumLevels) return "uint(textureQueryLevels(" + s + "))";
    if (b == Builtin::textureNumSamples) return "uint(textureSamples(" + s + "))";
    if (b == Builtin::textureDimensions) {
      // A multisampled textureSize takes no level argument. GLSL returns signed sizes and adds a
      // layer count for array textures, which WGSL leaves out, hence the casts and .xy.
      std::string size =
          tt->multisampled
              ? "textureSize(" + s + ")"
              : "textureSize(" + s + ", " + (e->args.size() > 1 ? "int(" + expr(e->args[1].get()) + ")" : "0") + ")";
      if (tt->dim == TextureDim::D1) return "uint(" + size + ")";
      if (tt->dim == TextureDim::D3) return "uvec3(" + size + ")";
      if (tt->dim == TextureDim::D2Array || tt->dim == TextureDim::CubeArray) return "uvec2(" + size + ".xy)";
      return "uvec2(" + size + ")";
    }
    // textureLoad: coordinates, array layer, level and sample clamped to
    // the texture, as WGSL's robust access allows.
    std::string st = samplerType(tt);
    std::string texel = tt->sample == SampleType::Sint ? "ivec4" : tt->sample == SampleType::Uint ? "uvec4" : "vec4";
    std::string key = "_qv_load" + st;
    bool arr = tt->dim == TextureDim::D2Array;
    std::string cty = tt->dim == TextureDim::D1 ? "int" : tt->dim == TextureDim::D3 ? "ivec3" : "ivec2";
    std::string sig = texel + " _qv_textureLoad(" + st + " t, " + cty + " c, " + (arr ? "int layer, " : "") + "int l)";
    std::string body;
    // In this version l is a sample index, not a mip level; in the others, level 9 of a four-level
    // texture becomes 3.
    if (tt->multisampled) {
      body = "  return texelFetch(t, clamp(c, ivec2(0), textureSize(t) - 1), clamp(l, 0, textureSamples(t) - 1));\n";
    } else if (arr) {
      body =
          "  int lv = clamp(l, 0, textureQueryLevels(t) - 1);\n  ivec3 s = textureSize(t, lv);\n"
          "  return texelFetch(t, ivec3(clamp(c, ivec2(0), s.xy - 1), clamp(layer, 0, s.z - 1)), lv);\n";
    } else {
      body =
          "  int lv = clamp(l, 0, textureQueryLevels(t) - 1);\n"
          "  return texelFetch(t, clamp(c, " +
          cty + "(0), textureSize(t, lv) - 1), lv);\n";
    }
    helper(key, sig + " {\n" + body + "}\n");
    std::string r = "_qv_textureLoad(" + s + ", " + cty + "(" + expr(e->args[1].get()) + ")";
    if (arr) r += ", int(" + expr(e->args[2].get()) + ")";
    r += ", int(" + expr(e->args.back().get()) + "))";
    return r + sfx;
  }
  Decl* samp = rootGlobal(e->args[1].get());
  if (!samp) return unsupported(e->args[1]->pos, "this sampler argument"), "";
  std::string s = combined(tex, samp);
  std::string coords = expr(e->args[2].get());
  size_t i = 3;
  bool arr = tt->dim == TextureDim::D2Array || tt->dim == TextureDim::CubeArray;
  if (arr) {
    // GLSL takes the layer as a float in the last coordinate component. From here i steps over
    // whichever optional arguments are present, so these blocks must follow WGSL's argument order.
    std::string layer = "float(" + expr(e->args[i++].get()) + ")";
    coords = (tt->dim == TextureDim::D2Array ? "vec3(" : "vec4(") + coords + ", " + layer + ")";
  }
  std::string extra, offset;
  if (b == Builtin::textureSampleBias || b == Builtin::textureSampleLevel) {
    extra = expr(e->args[i].get());
    // WGSL gives depth textures an integer level, but textureLod needs a float.
    if (e->args[i]->type->kind != TK::F32) extra = "float(" + extra + ")";
    ++i;
  } else if (b == Builtin::textureSampleGrad) {
    extra = expr(e->args[i].get());
    extra += ", " + expr(e->args[i + 1].get());
    i += 2;
  }
  if (i < e->args.size()) offset = expr(e->args[i].get());
  std::string fn;
  switch (b) {
    case Builtin::textureSampleLevel:
      fn = "textureLod";
      break;
    case Builtin::textureSampleGrad:
      fn = "textureGrad";
      break;
    default:
      fn = "texture";
      break;
  }
  std::string r;
  if (offset.empty()) {
    r = fn + "(" + s + ", " + coords + (extra.empty() ? "" : ", " + extra) + ")";
  } else if (b == Builtin::textureSampleBias) {
    r = "textureOffset(" + s + ", " + coords + ", " + offset + ", " + extra + ")";
  } else {
    r = fn + "Offset(" + s + ", " + coords + (extra.empty() ? "" : ", " + extra) + ", " + offset + ")";
  }
  return r + sfx;
}

// Reuses the first pair in pairsUsed_ with the same group and binding, so a texture that is both
// sampled and loaded needs no extra unit; texelFetch ignores filtering and wrapping. If none
// matches, a pair without a sampler is created, so pairsUsed_ can still grow here.
std::string EntryWriter::resolveLoadPlaceholders(std::string text) {
  for (Decl* tex : loadTextures_) {
    std::string name;
    for (uint32_t idx : pairsUsed_) {
      auto& c = ms_.result.combinedSamplers[idx];
      if (c.textureGroup == *tex->group && c.textureBinding == *tex->binding) {
        name = c.glslName;
        break;
      }
    }
    if (name.empty()) name = combined(tex, nullptr);
    // Must be spelled exactly as in textureCall, or the markers stay in the output.
    std::string ph = "@@TEX" + std::to_string(reinterpret_cast<uintptr_t>(tex)) + "@@";
    for (size_t p = text.find(ph); p != std::string::npos; p = text.find(ph, p)) text.replace(p, ph.size(), name);
  }
  return text;
}

}  // namespace wgsl::detail
