/*
 * Builds and names the translator's types, keeping one copy of each distinct type in a table.
 * Builders fill in a Type and pass it to one shared lookup, so two requests for the same type give
 * the same pointer and types can be compared by address. The lookup compares element types by
 * address too, so an element has to come from the same table before a type is built on it.
 */
#include "ast.h"

namespace wgsl {

bool Type::isAbstract() const {
  if (kind == TK::AbsInt || kind == TK::AbsFloat) return true;
  // The innermost element decides: array<vec2<abstract-int>, 3> is abstract. A pointer to such a
  // type is not, since only these three kinds look inside.
  if ((kind == TK::Vec || kind == TK::Mat || kind == TK::Array) && elem) return elem->isAbstract();
  return false;
}

const Type* Type::scalar() const {
  if (isScalar()) return this;
  if (kind == TK::Vec || kind == TK::Mat) return elem;
  return nullptr;
}

TypeTable::TypeTable() {
  auto basic = [&](TK k) {
    Type t;
    t.kind = k;
    return intern(t);
  };
  voidT = basic(TK::Void);
  boolT = basic(TK::Bool);
  i32T = basic(TK::I32);
  u32T = basic(TK::U32);
  f32T = basic(TK::F32);
  absIntT = basic(TK::AbsInt);
  absFloatT = basic(TK::AbsFloat);
}

const Type* TypeTable::intern(const Type& t) {
  // Every field listed takes part in the match, so a builder must leave the fields its kind does
  // not use at their defaults, or equal types would get separate entries.
  for (const Type& u : types_) {
    if (u.kind == t.kind && u.elem == t.elem && u.n == t.n && u.rows == t.rows && u.st == t.st && u.space == t.space &&
        u.access == t.access && u.dim == t.dim && u.sample == t.sample && u.multisampled == t.multisampled &&
        u.comparison == t.comparison)
      return &u;
  }
  types_.push_back(t);
  // Callers keep this address, so types_ must not move its elements when it grows.
  return &types_.back();
}

const Type* TypeTable::vec(uint32_t n, const Type* e) {
  Type t;
  t.kind = TK::Vec;
  t.n = n;
  t.elem = e;
  return intern(t);
}
const Type* TypeTable::mat(uint32_t c, uint32_t r, const Type* e) {
  Type t;
  t.kind = TK::Mat;
  t.n = c;
  t.rows = r;
  t.elem = e;
  return intern(t);
}
const Type* TypeTable::array(const Type* e, uint32_t count) {
  Type t;
  t.kind = TK::Array;
  t.elem = e;
  t.n = count;
  return intern(t);
}
const Type* TypeTable::structT(StructDecl* s) {
  Type t;
  t.kind = TK::Struct;
  t.st = s;
  return intern(t);
}
const Type* TypeTable::ptr(Space space, const Type* pointee, Access access) {
  Type t;
  t.kind = TK::Ptr;
  t.space = space;
  t.elem = pointee;
  t.access = access;
  return intern(t);
}
const Type* TypeTable::texture(TextureDim dim, SampleType sample, bool ms) {
  Type t;
  t.kind = TK::Texture;
  t.dim = dim;
  t.sample = sample;
  t.multisampled = ms;
  return intern(t);
}
const Type* TypeTable::sampler(bool comparison) {
  Type t;
  t.kind = TK::Sampler;
  t.comparison = comparison;
  return intern(t);
}
const Type* TypeTable::withScalar(const Type* t, const Type* s) {
  if (t->kind == TK::Vec) return vec(t->n, s);
  if (t->kind == TK::Mat) return mat(t->n, t->rows, s);
  // Arrays recurse down to the scalar: array<vec3<abstract-float>, 2> with f32 becomes
  // array<vec3<f32>, 2>.
  if (t->kind == TK::Array) return array(withScalar(t->elem, s), t->n);
  return s;
}

std::string typeName(const Type* t) {
  if (!t) return "?";
  switch (t->kind) {
    case TK::Void:
      return "void";
    case TK::Bool:
      return "bool";
    case TK::I32:
      return "i32";
    case TK::U32:
      return "u32";
    case TK::F32:
      return "f32";
    case TK::AbsInt:
      return "abstract-int";
    case TK::AbsFloat:
      return "abstract-float";
    case TK::Vec:
      return "vec" + std::to_string(t->n) + "<" + typeName(t->elem) + ">";
    case TK::Mat:
      return "mat" + std::to_string(t->n) + "x" + std::to_string(t->rows) + "<" + typeName(t->elem) + ">";
    case TK::Array:
      // A count of 0 means no size is printed: array<f32>, against array<f32, 4>.
      return "array<" + typeName(t->elem) + (t->n ? ", " + std::to_string(t->n) : std::string()) + ">";
    case TK::Struct:
      return std::string(t->st->name);
    case TK::Ptr:
      return "ptr<" + typeName(t->elem) + ">";
    case TK::Texture:
      return "texture";
    case TK::Sampler:
      return t->comparison ? "sampler_comparison" : "sampler";
  }
  return "?";
}

}  // namespace wgsl
