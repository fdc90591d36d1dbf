/*
 * Type-checks calls to built-in functions and gives the call expression its result type.
 * resolveBuiltin loads the arguments, then a case per group of built-ins checks the count, brings
 * the arguments to concrete types through sameType or convertTo, and tests the outcome. Texture
 * calls branch off to resolveTextureCall, which reads the argument list by position. The arguments
 * must have been resolved before, since the checks read their types. No case stores a constant
 * value, so the result of a built-in call is not folded here.
 */
#include "resolver_impl.h"

namespace wgsl::detail {

// Both bounds are inclusive: 0, 0 demands an empty list, and 1, 2 makes the second argument
// optional. The cases call this before they index into args, so it is also their bounds check.
bool Resolver::argCount(Expr* e, size_t lo, size_t hi) {
  if (e->args.size() < lo || e->args.size() > hi)
    return fail(e->pos, "wrong number of arguments to " + std::string(e->callee->name));
  return true;
}

// Takes the first concrete type in the range as the common type and converts the whole range to
// it. In max(1, x) with x an f32, the abstract type of 1 is replaced by f32 and 1 is then
// converted. Two different concrete types end in an error from convertTo. The range must hold at
// least one argument, because the common type is dereferenced after the loop.
const Type* Resolver::sameType(Expr* e, size_t first, size_t count) {
  const Type* common = nullptr;
  for (size_t i = first; i < first + count; ++i) {
    const Type* t = e->args[i]->type;
    if (!common || (common->isAbstract() && !t->isAbstract())) common = t;
  }
  // With nothing but abstract arguments there is no concrete type to adopt, so the default one is
  // used: abs(1) is typed i32.
  if (common->isAbstract()) common = concreteOf(common);
  for (size_t i = first; i < first + count; ++i)
    if (!convertTo(e->args[i].get(), common)) return nullptr;
  return common;
}

// Accepts i32, u32 and vectors of them. Abstract integers do not count, so callers run sameType
// first to make the type concrete.
bool Resolver::isIntish(const Type* t) {
  const Type* s = t->scalar();
  return t->kind != TK::Mat && s && (s->kind == TK::I32 || s->kind == TK::U32);
}

bool Resolver::resolveBuiltin(Expr* e, Builtin b) {
  for (auto& a : e->args) {
    // arrayLength works on the pointer expression itself, so its argument is left unloaded.
    if (b == Builtin::arrayLength) break;
    if (!load(a.get())) return false;
  }
  // Reports the error and hands the condition back, so it can be chained with ||. Writing !t
  // before it matters: when sameType has already reported a failure, no second error is raised and
  // the null type is not touched.
  auto need = [&](bool cond) {
    if (!cond) fail(e->pos, "bad arguments to " + std::string(e->callee->name));
    return cond;
  };
  switch (b) {
    // One float argument, same result type.
    case Builtin::acos:
    case Builtin::acosh:
    case Builtin::asin:
    case Builtin::asinh:
    case Builtin::atan:
    case Builtin::atanh:
    case Builtin::ceil:
    case Builtin::cos:
    case Builtin::cosh:
    case Builtin::degrees:
    case Builtin::exp:
    case Builtin::exp2:
    case Builtin::floor:
    case Builtin::fract:
    case Builtin::inverseSqrt:
    case Builtin::log:
    case Builtin::log2:
    case Builtin::radians:
    case Builtin::round:
    case Builtin::saturate:
    case Builtin::sin:
    case Builtin::sinh:
    case Builtin::sqrt:
    case Builtin::tan:
    case Builtin::tanh:
    case Builtin::trunc:
    case Builtin::quantizeToF16:
    case Builtin::dpdx:
    case Builtin::dpdxCoarse:
    case Builtin::dpdxFine:
    case Builtin::dpdy:
    case Builtin::dpdyCoarse:
    case Builtin::dpdyFine:
    case Builtin::fwidth:
    case Builtin::fwidthCoarse:
    case Builtin::fwidthFine: {
      if (!argCount(e, 1, 1)) return false;
      const Type* t = sameType(e, 0, 1);
      if (!t || !need(isFloatish(t))) return false;
      e->type = t;
      return true;
    }
    case Builtin::abs:
    case Builtin::sign: {
      if (!argCount(e, 1, 1)) return false;
      const Type* t = sameType(e, 0, 1);
      if (!t || !need(isFloatish(t) || isIntish(t))) return false;
      // The integer test above lets u32 through for abs, so sign has to turn it away separately.
      if (b == Builtin::sign && t->scalar()->kind == TK::U32) return need(false);
      e->type = t;
      return true;
    }
    case Builtin::min:
    case Builtin::max:
    case Builtin::clamp: {
      size_t n = b == Builtin::clamp ? 3 : 2;
      if (!argCount(e, n, n)) return false;
      const Type* t = sameType(e, 0, n);
      if (!t || !need(isFloatish(t) || isIntish(t))) return false;
      e->type = t;
      return true;
    }
    case Builtin::atan2:
    case Builtin::pow:
    case Builtin::step:
    case Builtin::reflect: {
      if (!argCount(e, 2, 2)) return false;
      const Type* t = sameType(e, 0, 2);
      if (!t || !need(isFloatish(t))) return false;
      // reflect is the one built-in in this group that refuses scalars.
      if (b == Builtin::reflect && !need(t->kind == TK::Vec)) return false;
      e->type = t;
      return true;
    }
    case Builtin::fma:
    case Builtin::smoothstep:
    case Builtin::faceForward: {
      if (!argCount(e, 3, 3)) return false;
      const Type* t = sameType(e, 0, 3);
      if (!t || !need(isFloatish(t))) return false;
      e->type = t;
      return true;
    }
    case Builtin::mix: {
      if (!argCount(e, 3, 3)) return false;
      const Type* t = sameType(e, 0, 2);
      if (!t || !need(isFloatish(t))) return false;
      Expr* c = e->args[2].get();
      // The blend factor may have the type of the other two arguments or be a plain f32. An
      // abstract scalar becomes f32 even between vectors, so mix(a, b, 0.5) on vec3 of f32 passes
      // through the second half of the test below; an abstract vector takes the type t. The test
      // compares pointers, so equal types must share one object.
      const Type* ct = c->type->isAbstract() ? (c->type->isScalar() ? T.f32T : t) : c->type;
      if (!convertTo(c, ct)) return false;
      if (!need(ct == t || ct == T.f32T)) return false;
      e->type = t;
      return true;
    }
    case Builtin::refract: {
      if (!argCount(e, 3, 3)) return false;
      const Type* t = sameType(e, 0, 2);
      // The first two arguments share a vector type, but the third is a scalar f32 and so stays
      // out of sameType.
      if (!t || !need(t->kind == TK::Vec && t->elem->kind == TK::F32) || !convertTo(e->args[2].get(), T.f32T))
        return false;
      e->type = t;
      return true;
    }
    case Builtin::dot:
    case Builtin::distance:
    case Builtin::cross: {
      if (!argCount(e, 2, 2)) return false;
      const Type* t = sameType(e, 0, 2);
      if (!t) return false;
      if (b == Builtin::cross) {
        if (!need(t->kind == TK::Vec && t->n == 3 && t->elem->kind == TK::F32)) return false;
        e->type = t;
        return true;
      }
      // dot yields the component type and also takes integer vectors; distance, further down,
      // yields f32 and takes float types alone.
      if (b == Builtin::dot) {
        if (!need(t->kind == TK::Vec && (isFloatish(t) || isIntish(t)))) return false;
        e->type = t->elem;
        return true;
      }
      if (!need(isFloatish(t))) return false;
      e->type = T.f32T;
      return true;
    }
    case Builtin::length:
    case Builtin::normalize: {
      if (!argCount(e, 1, 1)) return false;
      const Type* t = sameType(e, 0, 1);
      if (!t || !need(isFloatish(t))) return false;
      // length also accepts a scalar, while normalize needs a vector.
      if (b == Builtin::normalize && !need(t->kind == TK::Vec)) return false;
      e->type = b == Builtin::length ? T.f32T : t;
      return true;
    }
    case Builtin::ldexp: {
      if (!argCount(e, 2, 2)) return false;
      const Type* t = sameType(e, 0, 1);
      if (!t || !need(isFloatish(t))) return false;
      // The exponent must have the shape of the first argument with i32 components: a vec3 of f32
      // needs a vec3 of i32. An abstract exponent is converted, a u32 one is an error.
      if (!convertTo(e->args[1].get(), T.withScalar(t, T.i32T))) return false;
      e->type = t;
      return true;
    }
    case Builtin::determinant:
    case Builtin::transpose: {
      if (!argCount(e, 1, 1)) return false;
      const Type* t = sameType(e, 0, 1);
      if (!t || !need(t->kind == TK::Mat)) return false;
      if (b == Builtin::determinant) {
        // n counts columns and rows counts rows; a determinant exists for square matrices only.
        if (!need(t->n == t->rows)) return false;
        e->type = T.f32T;
      } else {
        // Rows and columns trade places: a matrix of 2 columns and 3 rows gives one of 3 columns
        // and 2 rows.
        e->type = T.mat(t->rows, t->n, T.f32T);
      }
      return true;
    }
    case Builtin::all:
    case Builtin::any: {
      if (!argCount(e, 1, 1)) return false;
      // No sameType here: bool has no abstract form, so there is nothing to convert. scalar() is
      // tested first because it can be null.
      const Type* t = e->args[0]->type;
      if (!need(t->scalar() && t->scalar()->kind == TK::Bool && t->kind != TK::Mat)) return false;
      e->type = T.boolT;
      return true;
    }
    case Builtin::select: {
      if (!argCount(e, 3, 3)) return false;
      // Only the two values share a type. The condition is judged on its own: one bool for any
      // values, or a bool vector when the values are vectors of the same width.
      const Type* t = sameType(e, 0, 2);
      if (!t || !need(t->isScalar() || t->kind == TK::Vec)) return false;
      const Type* c = e->args[2]->type;
      if (!need(c == T.boolT || (c->kind == TK::Vec && c->elem == T.boolT && t->kind == TK::Vec && c->n == t->n)))
        return false;
      e->type = t;
      return true;
    }
    case Builtin::arrayLength: {
      if (!argCount(e, 1, 1)) return false;
      Expr* p = e->args[0].get();
      // An element count of 0 marks a run-time-sized array, and such an array must be reached
      // through a storage pointer here.
      if (!need(p->type->kind == TK::Ptr && p->type->elem->kind == TK::Array && p->type->elem->n == 0 &&
                p->type->space == Space::Storage))
        return false;
      // The pointer has to be written as an & expression, or be the name of a parameter or of a
      // declaration with an alias. Other pointer expressions are reported as unsupported rather
      // than as a type error.
      if (!(p->kind == EK::Unary && p->name == "&") &&
          !(p->kind == EK::Ident && p->ref && (p->ref->kind == DK::Param || p->ref->alias)))
        return unsupported(p->pos, "this arrayLength argument");
      e->type = T.u32T;
      return true;
    }
    case Builtin::countLeadingZeros:
    case Builtin::countOneBits:
    case Builtin::countTrailingZeros:
    case Builtin::firstLeadingBit:
    case Builtin::firstTrailingBit:
    case Builtin::reverseBits: {
      if (!argCount(e, 1, 1)) return false;
      const Type* t = sameType(e, 0, 1);
      if (!t || !need(isIntish(t))) return false;
      e->type = t;
      return true;
    }
    case Builtin::extractBits: {
      if (!argCount(e, 3, 3)) return false;
      const Type* t = sameType(e, 0, 1);
      // Offset and count are u32 whatever the type of the value, so an i32 variable is refused
      // here even when the value is i32.
      if (!t || !need(isIntish(t)) || !convertTo(e->args[1].get(), T.u32T) || !convertTo(e->args[2].get(), T.u32T))
        return false;
      e->type = t;
      return true;
    }
    case Builtin::insertBits: {
      if (!argCount(e, 4, 4)) return false;
      const Type* t = sameType(e, 0, 2);
      // The value and the bits to insert share a type; offset and count are u32 as in extractBits.
      if (!t || !need(isIntish(t)) || !convertTo(e->args[2].get(), T.u32T) || !convertTo(e->args[3].get(), T.u32T))
        return false;
      e->type = t;
      return true;
    }
    case Builtin::pack4x8snorm:
    case Builtin::pack4x8unorm:
      // convertTo works component by component on an abstract vector, so vec4(0, 0, 0, 1) is
      // accepted as a vec4 of f32.
      if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.vec(4, T.f32T))) return false;
      e->type = T.u32T;
      return true;
    case Builtin::pack2x16snorm:
    case Builtin::pack2x16unorm:
    case Builtin::pack2x16float:
      if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.vec(2, T.f32T))) return false;
      e->type = T.u32T;
      return true;
    case Builtin::unpack4x8snorm:
    case Builtin::unpack4x8unorm:
      if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.u32T)) return false;
      e->type = T.vec(4, T.f32T);
      return true;
    case Builtin::unpack2x16snorm:
    case Builtin::unpack2x16unorm:
    case Builtin::unpack2x16float:
      if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.u32T)) return false;
      e->type = T.vec(2, T.f32T);
      return true;
    case Builtin::workgroupBarrier:
    case Builtin::storageBarrier:
      if (!argCount(e, 0, 0)) return false;
      e->type = T.voidT;
      return true;
    case Builtin::textureSample:
    case Builtin::textureSampleBias:
    case Builtin::textureSampleLevel:
    case Builtin::textureSampleGrad:
    case Builtin::textureLoad:
    case Builtin::textureDimensions:
    case Builtin::textureNumLevels:
    case Builtin::textureNumSamples:
      return resolveTextureCall(e, b);
    // Count is no function; it leaves the switch and ends in the error below.
    case Builtin::Count:
      break;
  }
  return fail(e->pos, "unknown built-in");
}

// Number of coordinate components, without the array layer, which is an argument of its own: a 2D
// array gives 2. Cubes and 3D textures share the default of 3.
uint32_t Resolver::coordWidth(TextureDim d) {
  switch (d) {
    case TextureDim::D1:
      return 1;
    case TextureDim::D2:
    case TextureDim::D2Array:
      return 2;
    default:
      return 3;
  }
}

// The queries and textureLoad return from the switch; the sampling functions leave it through
// default and share the code after it. The kind of args[0] is checked first because everything
// else depends on the texture type.
bool Resolver::resolveTextureCall(Expr* e, Builtin b) {
  if (e->args.empty() || e->args[0]->type->kind != TK::Texture)
    return fail(e->pos, "first argument of " + std::string(e->callee->name) + " must be a texture");
  const Type* tex = e->args[0]->type;
  // Passing false asks for a plain name: a global, a parameter or a declaration with an alias.
  if (!handleArgOk(e->args[0].get(), false)) return unsupported(e->args[0]->pos, "this texture argument");
  uint32_t cw = coordWidth(tex->dim);
  // A depth texture yields one f32, the others a vector of four: a Uint texture gives a vec4 of
  // u32.
  const Type* texel = tex->sample == SampleType::Depth ? T.f32T
                                                       : T.vec(4, tex->sample == SampleType::Sint   ? T.i32T
                                                                  : tex->sample == SampleType::Uint ? T.u32T
                                                                                                    : T.f32T);
  // An abstract coordinate becomes i32; a concrete one may be i32 or u32. For w of 1 the kind is
  // compared with itself, so the width decides alone.
  auto intCoord = [&](Expr* a, uint32_t w) {
    const Type* t = a->type;
    if (t->isAbstract()) return convertTo(a, w == 1 ? T.i32T : T.vec(w, T.i32T));
    return t->width() == w && t->kind == (w == 1 ? t->kind : TK::Vec) && isIntish(t);
  };
  auto intScalar = [&](Expr* a) {
    if (a->type->isAbstract()) return convertTo(a, T.i32T);
    return a->type == T.i32T || a->type == T.u32T;
  };
  auto bad = [&]() { return fail(e->pos, "bad arguments to " + std::string(e->callee->name)); };
  switch (b) {
    case Builtin::textureDimensions: {
      if (!argCount(e, 1, 2)) return false;
      // The optional second argument is the mip level, which a multisampled texture does not have.
      if (e->args.size() == 2 && (tex->multisampled || !intScalar(e->args[1].get()))) return bad();
      // coordWidth would be wrong here: a cube is sampled with three components, but its size has
      // two.
      uint32_t w = tex->dim == TextureDim::D1 ? 1 : tex->dim == TextureDim::D3 ? 3 : 2;
      e->type = w == 1 ? T.u32T : T.vec(w, T.u32T);
      return true;
    }
    case Builtin::textureNumLevels:
    case Builtin::textureNumSamples:
      if (!argCount(e, 1, 1)) return false;
      // One comparison covers both functions: textureNumSamples needs a multisampled texture,
      // textureNumLevels one that is not.
      if ((b == Builtin::textureNumSamples) != tex->multisampled) return bad();
      e->type = T.u32T;
      return true;
    case Builtin::textureLoad: {
      // Texture, coordinate and a final level or sample index make three; an arrayed texture adds
      // the layer before the last one.
      size_t n = arrayed(tex->dim) ? 4 : 3;
      if (tex->dim == TextureDim::Cube || tex->dim == TextureDim::CubeArray) return bad();
      if (!argCount(e, n, n)) return false;
      if (!intCoord(e->args[1].get(), cw)) return bad();
      if (arrayed(tex->dim) && !intScalar(e->args[2].get())) return bad();
      if (!intScalar(e->args.back().get())) return bad();
      e->type = texel;
      return true;
    }
    default:
      break;
  }
  // Sampling.
  if (tex->multisampled) return bad();
  if (tex->sample != SampleType::Float && tex->sample != SampleType::Depth) return bad();
  // Texture, sampler and coordinate are the minimum, and the size test must come first because
  // args[1] is read right after it. Comparison samplers are refused.
  if (e->args.size() < 3 || e->args[1]->type->kind != TK::Sampler || e->args[1]->type->comparison) return bad();
  if (!handleArgOk(e->args[1].get(), false)) return unsupported(e->args[1]->pos, "this sampler argument");
  // i is the next unread argument. Required arguments advance it, an offset may follow, and
  // anything left over is an error at the end. textureSample on a 2D array with an offset goes 2,
  // 3, 4, 5 and matches five arguments.
  size_t i = 2;
  if (!convertTo(e->args[i++].get(), cw == 1 ? T.f32T : T.vec(cw, T.f32T))) return false;
  if (arrayed(tex->dim)) {
    if (i >= e->args.size() || !intScalar(e->args[i++].get())) return bad();
  }
  if (b == Builtin::textureSampleBias || b == Builtin::textureSampleLevel) {
    if (i >= e->args.size()) return bad();
    Expr* lvl = e->args[i++].get();
    // On a depth texture the level is an integer; on a float texture it is an f32.
    if (tex->sample == SampleType::Depth && b == Builtin::textureSampleLevel) {
      if (!intScalar(lvl)) return bad();
    } else if (!convertTo(lvl, T.f32T)) {
      return false;
    }
    if (tex->sample == SampleType::Depth && b == Builtin::textureSampleBias) return bad();
  } else if (b == Builtin::textureSampleGrad) {
    // Checks for both gradients at once, since the two lines below read them without another test.
    if (i + 1 >= e->args.size()) return bad();
    if (!convertTo(e->args[i++].get(), cw == 1 ? T.f32T : T.vec(cw, T.f32T))) return false;
    if (!convertTo(e->args[i++].get(), cw == 1 ? T.f32T : T.vec(cw, T.f32T))) return false;
  }
  if (i < e->args.size()) {
    // Offsets must be constant expressions.
    Expr* off = e->args[i++].get();
    // A missing value means the argument is not constant. The offset has three components for 3D
    // textures and two otherwise.
    if (!off->value || !intCoord(off, cw == 3 && tex->dim == TextureDim::D3 ? 3 : 2)) return bad();
    if (tex->dim == TextureDim::Cube || tex->dim == TextureDim::CubeArray) return bad();
  }
  if (i != e->args.size()) return bad();
  e->type = texel;
  return true;
}

}  // namespace wgsl::detail
