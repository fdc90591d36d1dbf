/*
 * Gives expressions their types and folds constants. resolveExpr dispatches on the node kind; the
 * handlers resolve their operands first, then store the type, the reference data (isRef, space,
 * access) and, where it is known, the constant value in the node. Unsuffixed numbers start with
 * abstract types and stay so until convertTo, which rewrites the node in place, gives them a
 * concrete one. Types are compared by pointer throughout. While a function body is resolved, fn_
 * collects the globals it uses, the functions it calls and whether it discards.
 */
#include "resolver_impl.h"

namespace wgsl::detail {

// Only abstract types are converted; two different concrete types are a mismatch. The conversion
// works on the constant value and changes this node alone, so an abstract expression without a
// value cannot be converted. Converting the literal 1 to f32 leaves a node of type f32 with the
// value 1.0.
bool Resolver::convertTo(Expr* e, const Type* to) {
  const Type* from = e->type;
  if (from == to) return true;
  if (from->isAbstract() && canMaterialize(from, to)) {
    if (!e->value) return unsupported(e->pos, "this abstract-typed expression");
    // The range has to be checked before convertValue, while the old 64-bit integer is still
    // there: -1 is refused for u32 instead of being turned into some other number.
    if (to->scalar() && to->scalar()->kind == TK::U32) {
      if (!checkRange(*e->value, to)) return fail(e->pos, "value does not fit in u32");
    } else if (to->scalar() && to->scalar()->kind == TK::I32) {
      if (!checkRange(*e->value, to)) return fail(e->pos, "value does not fit in i32");
    }
    e->value = convertValue(*e->value, to);
    e->type = to;
    return true;
  }
  return fail(e->pos, "type mismatch: " + typeName(from) + " where " + typeName(to) + " is needed");
}

// Walks composite values down to their scalars. Only abstract integers can be out of range here,
// so other scalars pass. 4294967295 fits u32 but not i32.
bool Resolver::checkRange(const Value& v, const Type* to) {
  if (!v.elems.empty()) {
    for (auto& e : v.elems)
      if (!checkRange(e, to)) return false;
    return true;
  }
  if (v.type->kind != TK::AbsInt) return true;
  if (to->scalar()->kind == TK::U32) return v.i >= 0 && v.i <= 0xFFFFFFFFll;
  return v.i >= INT32_MIN && v.i <= INT32_MAX;
}

// An abstract integer may become i32, u32, f32 or an abstract float; an abstract float may become
// f32 but no integer. Composites must agree in kind and shape and are then judged by their
// elements, so a scalar does not turn into a vector here.
bool Resolver::canMaterialize(const Type* from, const Type* to) {
  if (from->kind == TK::AbsInt)
    return to->kind == TK::I32 || to->kind == TK::U32 || to->kind == TK::F32 || to->kind == TK::AbsFloat;
  if (from->kind == TK::AbsFloat) return to->kind == TK::F32;
  if (from->kind == to->kind && (from->kind == TK::Vec || from->kind == TK::Mat || from->kind == TK::Array) &&
      from->n == to->n && from->rows == to->rows)
    return canMaterialize(from->elem, to->elem);
  return false;
}

// Default concrete type: i32 for abstract integers and f32 for abstract floats, applied to
// elements by recursion, so an array of abstract vectors is covered too. Matrices come out as f32.
const Type* Resolver::concreteOf(const Type* t) {
  if (t->kind == TK::AbsInt) return T.i32T;
  if (t->kind == TK::AbsFloat) return T.f32T;
  if (t->kind == TK::Vec) return T.vec(t->n, concreteOf(t->elem));
  if (t->kind == TK::Mat) return T.mat(t->n, t->rows, T.f32T);
  if (t->kind == TK::Array) return T.array(concreteOf(t->elem), t->n);
  return t;
}

void Resolver::concretize(Expr* e) {
  if (e->type->isAbstract()) convertTo(e, concreteOf(e->type));
}

// Aligns the component types and leaves the shapes alone: in v * 2 with v a vec3 of f32, the 2
// becomes a scalar f32. Operands without a component type pass through; binaryType refuses them
// afterwards.
bool Resolver::unifyScalars(Expr* a, Expr* b) {
  const Type* sa = a->type->scalar();
  const Type* sb = b->type->scalar();
  if (!sa || !sb) return true;
  if (sa == sb) return true;
  if (sa->isAbstract() && !sb->isAbstract()) return convertTo(a, T.withScalar(a->type, sb));
  if (sb->isAbstract() && !sa->isAbstract()) return convertTo(b, T.withScalar(b->type, sa));
  // Both abstract but different means one integer and one float, and the integer is raised: in 1 +
  // 2.5 the 1 becomes an abstract float.
  if (sa->isAbstract() && sb->isAbstract()) {
    if (sa->kind == TK::AbsInt) return convertTo(a, T.withScalar(a->type, T.absFloatT));
    return convertTo(b, T.withScalar(b->type, T.absFloatT));
  }
  return fail(b->pos, "operands of different types: " + typeName(a->type) + " and " + typeName(b->type));
}

bool Resolver::resolveExpr(Expr* e) {
  // A type marks the node as done, so an expression reached twice is not resolved again and keeps
  // any conversion already applied to it.
  if (e->type) return true;
  switch (e->kind) {
    case EK::Literal:
      return resolveLiteral(e);
    case EK::Ident:
      return resolveIdent(e);
    case EK::Call:
      return resolveCall(e);
    case EK::Index:
      return resolveIndex(e);
    case EK::Member:
      return resolveMember(e);
    case EK::Unary:
      return resolveUnary(e);
    case EK::Binary:
      return resolveBinary(e);
  }
  return false;
}

// The suffix selects the type: b is bool, f is f32, F an abstract float, i and u the 32-bit
// integers, and the rest an abstract integer.
bool Resolver::resolveLiteral(Expr* e) {
  Value v;
  if (e->suffix == 'b') {
    v.type = T.boolT;
    v.b = e->boolLit;
  } else if (e->suffix == 'h') {
    return unsupported(e->pos, "f16");
  } else if (e->suffix == 'F' || e->suffix == 'f') {
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    std::string text(e->name);
    double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) return fail(e->pos, "float literal out of range");
    if (e->suffix == 'f') {
      // The bound is the largest finite f32, tested in double precision before toF32 rounds the
      // number.
      if (std::fabs(d) > 3.4028234663852886e38) return fail(e->pos, "f32 literal out of range");
      d = toF32(d);
    }
    v.type = e->suffix == 'f' ? T.f32T : T.absFloatT;
    v.f = d;
  } else {
    std::string text(e->name);
    bool hex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // look like a failure.
    errno = 0;
    // The base is given outright, so a leading zero does not select octal; for hex the two prefix
    // characters are skipped.
    unsigned long long u = std::strtoull(hex ? text.c_str() + 2 : text.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE || u > 0x7FFFFFFFFFFFFFFFull) return fail(e->pos, "integer literal out of range");
    v.i = static_cast<int64_t>(u);
    if (e->suffix == 'i') {
      // The minus sign is a separate operator, so 2147483648i is out of range even after a minus.
      // Without the suffix, -2147483648 works: it is negated as an abstract integer and then
      // passes the i32 range check.
      if (u > 0x7FFFFFFFull) return fail(e->pos, "i32 literal out of range");
      v.type = T.i32T;
    } else if (e->suffix == 'u') {
      if (u > 0xFFFFFFFFull) return fail(e->pos, "u32 literal out of range");
      v.type = T.u32T;
    } else {
      v.type = T.absIntT;
    }
  }
  e->type = v.type;
  e->value = v;
  return true;
}

bool Resolver::resolveIdent(Expr* e) {
  Decl* d = lookup(e->name);
  if (!d) return fail(e->pos, "unknown identifier '" + std::string(e->name) + "'");
  e->ref = d;
  switch (d->kind) {
    case DK::Var:
      // The global has to be resolved first, because its type is read on the next line.
      if (d->global && !resolveGlobalVar(d)) return false;
      e->type = d->type;
      // Variables in the handle space, such as textures and samplers, are used directly as values;
      // other variables are references that must be loaded.
      e->isRef = d->space != Space::Handle;
      e->space = d->space;
      e->access = d->access;
      if (d->global && fn_) noteGlobal(d);
      return true;
    case DK::Const:
      if (d->global && !resolveGlobalVar(d)) return false;
      e->type = d->type;
      e->value = d->value;
      return true;
    case DK::Let:
    case DK::Param:
      e->type = d->type;
      // A name bound to the address of a global counts as a use of that global: after let p =
      // &buf, mentioning p records buf for the current function.
      if (d->alias && d->alias->kind == EK::Unary && d->alias->args[0]->ref && d->alias->args[0]->ref->global)
        noteGlobal(d->alias->args[0]->ref);
      return true;
    case DK::Struct:
    case DK::Alias:
    case DK::Function:
    case DK::Override:
      return fail(e->pos, "'" + std::string(e->name) + "' is not a value");
  }
  return false;
}

// Keeps the list free of duplicates and in order of first use. Outside a function there is nothing
// to record.
void Resolver::noteGlobal(Decl* d) {
  if (!fn_) return;
  if (std::find(fn_->globalsUsed.begin(), fn_->globalsUsed.end(), d) == fn_->globalsUsed.end())
    fn_->globalsUsed.push_back(d);
}

// Lets p[i] and p.x work on a pointer value by turning the base into the reference it points to;
// autoDeref marks that this was done without a written *.
void Resolver::derefPointer(Expr* base) {
  if (base->type->kind == TK::Ptr && !base->isRef) {
    // Space and access must be copied before the type is overwritten, since they come from the
    // pointer type.
    base->space = base->type->space;
    base->access = base->type->access;
    base->type = base->type->elem;
    base->isRef = true;
    base->autoDeref = true;
  }
}

// The index is loaded but the base is not, so that indexing a variable yields a reference into it,
// with the space and access of the base.
bool Resolver::resolveIndex(Expr* e) {
  Expr* base = e->args[0].get();
  Expr* idx = e->args[1].get();
  if (!resolveExpr(base) || !resolveExpr(idx) || !load(idx)) return false;
  derefPointer(base);
  if (!isIntegerScalar(idx->type) && idx->type->kind != TK::AbsInt) return fail(idx->pos, "index must be i32 or u32");
  if (idx->type->kind == TK::AbsInt) {
    if (idx->value && idx->value->i < 0) return fail(idx->pos, "negative index");
    // An abstract index becomes i32 unless it is too large for it: 3000000000 becomes u32.
    convertTo(idx, idx->value && idx->value->i > INT32_MAX ? T.u32T : T.i32T);
  }
  // With an index known only at run time the base cannot stay abstract. This must come before the
  // element type is read from it.
  if (!idx->value && base->type->isAbstract() && !convertTo(base, concreteOf(base->type))) return false;
  const Type* bt = base->type;
  uint32_t count = 0;
  if (bt->kind == TK::Array) {
    e->type = bt->elem;
    count = bt->n;
  } else if (bt->kind == TK::Vec) {
    e->type = bt->elem;
    count = bt->n;
  } else if (bt->kind == TK::Mat) {
    // Indexing a matrix selects a column. A matrix of 2 columns and 3 rows yields a vec3, and the
    // index must be below 2.
    e->type = T.vec(bt->rows, bt->elem);
    count = bt->n;
  } else {
    return fail(e->pos, "cannot index " + typeName(bt));
  }
  if (idx->value) {
    int64_t i = idx->type->kind == TK::I32 ? static_cast<int32_t>(idx->value->i) : idx->value->i;
    // count is 0 for a run-time-sized array, where no upper bound is known and only negative
    // indices are refused.
    if (i < 0 || (count && i >= count)) return fail(idx->pos, "index out of bounds");
    // A constant may come without its elements (see zeroValue), so the list is tested before it is
    // indexed; the result then simply has no value.
    if (base->value && !base->value->elems.empty()) e->value = base->value->elems[static_cast<size_t>(i)];
  }
  e->isRef = base->isRef;
  e->space = base->space;
  e->access = base->access;
  // An array that is a plain value can take a run-time index only when it has a name: a[i] on a
  // let is accepted, f()[i] is not. Vectors and matrices are not limited this way.
  if (!e->isRef && bt->kind == TK::Array && !idx->value) {
    if (base->kind != EK::Ident)
      return unsupported(e->pos, "dynamic index into an array value (index a variable instead)");
    if (base->type->isAbstract()) {
      if (!convertTo(base, concreteOf(base->type))) return false;
      e->type = base->type->elem;
    }
  }
  return true;
}

// The two letter sets map to the same positions, so g and y are both 1. Other characters give -1,
// which the caller reports.
int Resolver::swizzleIndex(char c) {
  switch (c) {
    case 'x':
    case 'r':
      return 0;
    case 'y':
    case 'g':
      return 1;
    case 'z':
    case 'b':
      return 2;
    case 'w':
    case 'a':
      return 3;
  }
  return -1;
}

// Handles struct members and vector swizzles. Either way the result is a reference when the base
// is one, and it is constant when the value of the base is known.
bool Resolver::resolveMember(Expr* e) {
  Expr* base = e->args[0].get();
  if (!resolveExpr(base)) return false;
  derefPointer(base);
  const Type* bt = base->type;
  if (bt->kind == TK::Struct) {
    StructDecl* s = bt->st;
    for (size_t i = 0; i < s->members.size(); ++i) {
      if (s->members[i].name == e->name) {
        e->memberIndex = static_cast<int>(i);
        e->type = s->members[i].type;
        e->isRef = base->isRef;
        e->space = base->space;
        e->access = base->access;
        if (base->value && !base->value->elems.empty()) e->value = base->value->elems[i];
        return true;
      }
    }
    return fail(e->pos, "no member '" + std::string(e->name) + "' in " + typeName(bt));
  }
  if (bt->kind == TK::Vec) {
    std::string_view sw = e->name;
    if (sw.empty() || sw.size() > 4) return fail(e->pos, "bad swizzle");
    // Both letter sets are valid by themselves but not together: v.xg is an error although x and g
    // are both known letters.
    bool rgba = sw.find_first_of("rgba") != std::string_view::npos;
    bool xyzw = sw.find_first_of("xyzw") != std::string_view::npos;
    if (rgba && xyzw) return fail(e->pos, "swizzle mixes xyzw and rgba");
    Value v;
    for (char c : sw) {
      int k = swizzleIndex(c);
      // The position is checked against the width of the vector: z is 2, which is out of range for
      // a vec2.
      if (k < 0 || static_cast<uint32_t>(k) >= bt->n) return fail(e->pos, "bad swizzle '" + std::string(sw) + "'");
      if (base->value) v.elems.push_back(base->value->elems[k]);
    }
    e->swizzle = true;
    // One letter gives a scalar and not a vector of one; the constant value below follows the same
    // split.
    e->type = sw.size() == 1 ? bt->elem : T.vec(static_cast<uint32_t>(sw.size()), bt->elem);
    if (base->value) {
      if (sw.size() == 1) {
        e->value = v.elems[0];
      } else {
        v.type = e->type;
        e->value = v;
      }
    }
    e->isRef = base->isRef;
    e->space = base->space;
    e->access = base->access;
    if (sw.size() > 1 && e->isRef) {
      for (size_t i = 0; i < sw.size(); ++i)
        for (size_t j = i + 1; j < sw.size(); ++j)
          if (swizzleIndex(sw[i]) == swizzleIndex(sw[j])) e->access = Access::Read;  // repeated: not assignable
    }
    return true;
  }
  return fail(e->pos, "no member '" + std::string(e->name) + "' in " + typeName(bt));
}

bool Resolver::resolveUnary(Expr* e) {
  Expr* a = e->args[0].get();
  if (!resolveExpr(a)) return false;
  std::string_view op = e->name;
  // & and * are handled before the operand is loaded, because & needs the reference itself and *
  // turns the pointer into one.
  if (op == "&") {
    if (!a->isRef) return fail(e->pos, "& needs a reference");
    if (a->swizzle && a->type->kind != TK::Struct && a->kind == EK::Member)
      return fail(e->pos, "& of a vector component");
    e->type = T.ptr(a->space, a->type, a->access);
    return true;
  }
  if (op == "*") {
    if (a->type->kind != TK::Ptr) return fail(e->pos, "* needs a pointer");
    e->type = a->type->elem;
    e->isRef = true;
    e->space = a->type->space;
    e->access = a->type->access;
    return true;
  }
  if (!load(a)) return false;
  const Type* t = a->type;
  const Type* s = t->scalar();
  if (!s || t->kind == TK::Mat) return fail(e->pos, "bad operand for " + std::string(op));
  if (op == "-") {
    if (s->kind == TK::U32 || s->kind == TK::Bool) return fail(e->pos, "negation of " + typeName(t));
  } else if (op == "!") {
    if (s->kind != TK::Bool) return fail(e->pos, "! needs bool");
  } else if (op == "~") {
    if (!s->isIntScalar()) return fail(e->pos, "~ needs an integer");
  }
  e->type = t;
  if (a->value) e->value = foldUnary(op, *a->value);
  return true;
}

// Composite values are folded element by element. The scalar result goes through wrap: ~0u gives
// -1 in 64 bits and becomes 4294967295, and negating the i32 -2147483648 gives 2147483648, which
// wraps back to -2147483648.
Value Resolver::foldUnary(std::string_view op, const Value& v) {
  Value r = v;
  if (!v.elems.empty()) {
    for (auto& el : r.elems) el = foldUnary(op, el);
    return r;
  }
  const Type* t = v.type;
  if (op == "-") {
    if (t->isFloatScalar())
      r.f = -v.f;
    else
      r.i = -v.i;
  } else if (op == "!") {
    r.b = !v.b;
  } else if (op == "~") {
    r.i = ~v.i;
  }
  return wrap(r);
}

// Brings a result computed in 64 bits or double precision back to what its 32-bit type can hold.
// Abstract values are left as they are.
Value Resolver::wrap(Value v) {
  if (v.type->kind == TK::I32) v.i = static_cast<int32_t>(static_cast<uint32_t>(v.i));
  if (v.type->kind == TK::U32) v.i = static_cast<uint32_t>(v.i);
  if (v.type->kind == TK::F32) v.f = toF32(v.f);
  return v;
}

bool Resolver::resolveBinary(Expr* e) {
  Expr* a = e->args[0].get();
  Expr* b = e->args[1].get();
  if (!resolveExpr(a) || !resolveExpr(b) || !load(a) || !load(b)) return false;
  const Type* t = binaryType(e->name, a->type, b, e->pos, a);
  if (!t) return false;
  e->type = t;
  // Folding has to follow binaryType, which may have converted the operands and their values in
  // place.
  if (a->value && b->value) {
    auto v = foldBinary(e->name, *a->value, *b->value, t);
    if (!v) return fail(e->pos, "this constant expression has no value (division by zero or overflow)");
    e->value = *v;
  }
  return true;
}

// Returns the result type, or null after reporting an error. With a given, either operand may be
// converted; with a null, the left side is known by its type alone and only b can adapt to it.
const Type* Resolver::binaryType(std::string_view op, const Type* lt, Expr* b, SourcePos pos, Expr* a) {
  auto bad = [&]() -> const Type* {
    fail(pos, "bad operands for " + std::string(op) + ": " + typeName(lt) + " and " + typeName(b->type));
    return nullptr;
  };
  // Shifts are left out because their two sides need not share a component type.
  if (a && !(op == "<<" || op == ">>")) {
    if (!unifyScalars(a, b)) return nullptr;
    // unifyScalars may have changed the left operand, so its type is read again.
    lt = a->type;
  } else if (!a && !(op == "<<" || op == ">>")) {
    const Type* ls = lt->scalar();
    if (ls && b->type->scalar() && b->type->isAbstract() && !convertTo(b, T.withScalar(b->type, ls))) return nullptr;
  }
  const Type* rt = b->type;
  const Type* ls = lt->scalar();
  const Type* rs = rt->scalar();
  if (!ls || !rs) return bad();
  if (op == "&&" || op == "||") {
    // Comparing with boolT also shuts out bool vectors; & and | take those.
    if (lt != T.boolT || rt != T.boolT) return bad();
    return T.boolT;
  }
  if (op == "<<" || op == ">>") {
    if (!ls->isIntScalar() || lt->kind == TK::Mat) return bad();
    // The shift amount is u32 whatever the left side is. In 1 << 3 the 3 becomes u32 and the 1
    // stays abstract.
    if (rt->isAbstract()) {
      if (!convertTo(b, T.withScalar(rt, T.u32T))) return nullptr;
      rt = b->type;
    }
    if (rt->scalar()->kind != TK::U32 || rt->width() != lt->width() || (rt->kind == TK::Vec) != (lt->kind == TK::Vec))
      return bad();
    // An abstract left side with an amount known only at run time cannot be folded, so it has to
    // become i32 now.
    if (a && lt->isAbstract() && !b->value) {
      if (!convertTo(a, T.withScalar(lt, T.i32T))) return nullptr;
      lt = a->type;
    }
    return lt;
  }
  bool arith = op == "+" || op == "-" || op == "*" || op == "/" || op == "%";
  if (arith) {
    if (ls->kind == TK::Bool || ls != rs) return bad();
    if (lt->kind == TK::Mat || rt->kind == TK::Mat) {
      if (op == "+" || op == "-") return lt == rt ? lt : bad();
      if (op != "*") return bad();
      if (lt->kind == TK::Mat && rt->kind == TK::Mat) {
        // The columns on the left must match the rows on the right; the result takes its columns
        // from the right and its rows from the left. 2 columns by 3 rows times 4 columns by 2 rows
        // gives 4 columns by 3 rows.
        if (lt->n != rt->rows) return bad();
        return T.mat(rt->n, lt->rows, T.f32T);
      }
      // A matrix of 2 columns and 3 rows times a vec2 gives a vec3; on the next line, a vec3 times
      // the same matrix gives a vec2.
      if (lt->kind == TK::Mat && rt->kind == TK::Vec) return rt->n == lt->n ? T.vec(lt->rows, T.f32T) : bad();
      if (lt->kind == TK::Vec && rt->kind == TK::Mat) return lt->n == rt->rows ? T.vec(rt->n, T.f32T) : bad();
      if (lt->kind == TK::Mat && rt->isScalar()) return lt;
      if (rt->kind == TK::Mat && lt->isScalar()) return rt;
      return bad();
    }
    if (lt->kind == TK::Vec && rt->kind == TK::Vec) return lt->n == rt->n ? lt : bad();
    // A vector and a scalar mix in either order and give the vector type. If neither side is a
    // vector, both are the same scalar type and returning the right one is enough.
    if (lt->kind == TK::Vec) return lt;
    return rt;
  }
  bool cmp = op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
  if (cmp) {
    // Shapes must match exactly: a vector is not compared with a scalar. Two vectors compare by
    // component and give a bool vector.
    if (ls != rs || lt->kind == TK::Mat || rt->kind == TK::Mat || lt->width() != rt->width() || lt->kind != rt->kind)
      return bad();
    if (ls->kind == TK::Bool && op != "==" && op != "!=") return bad();
    return lt->kind == TK::Vec ? T.vec(lt->n, T.boolT) : T.boolT;
  }
  if (op == "&" || op == "|" || op == "^") {
    if (ls != rs || lt->kind != rt->kind || lt->width() != rt->width() || lt->kind == TK::Mat) return bad();
    if (!ls->isIntScalar() && ls->kind != TK::Bool) return bad();
    if (ls->kind == TK::Bool && op == "^") return bad();
    return lt;
  }
  return bad();
}

// Computes a constant result of type rt, or returns nullopt when there is none, which
// resolveBinary reports. Both operands must already have matching component types, except in
// shifts.
std::optional<Value> Resolver::foldBinary(std::string_view op, const Value& a, const Value& b, const Type* rt) {
  // Matrices are not folded.
  if ((a.type && a.type->kind == TK::Mat) || (b.type && b.type->kind == TK::Mat)) return std::nullopt;
  if (!a.elems.empty() || !b.elems.empty()) {
    size_t n = std::max(a.elems.size(), b.elems.size());
    Value r;
    r.type = rt;
    const Type* rs = rt->kind == TK::Vec ? rt->elem : rt;
    for (size_t i = 0; i < n; ++i) {
      // A scalar operand is reused for each component, so vec3(1, 2, 3) * 2 folds to 2, 4, 6.
      const Value& x = a.elems.empty() ? a : a.elems[i];
      const Value& y = b.elems.empty() ? b : b.elems[i];
      auto v = foldBinary(op, x, y, rs);
      if (!v) return std::nullopt;
      r.elems.push_back(*v);
    }
    return r;
  }
  // For comparisons rt is bool, so the type of the operand decides which field of the values is
  // compared.
  const Type* t = a.type;
  Value r;
  r.type = rt;
  if (rt->kind == TK::Bool) {
    if (op == "&&" || op == "&")
      r.b = a.b && b.b;
    else if (op == "||" || op == "|")
      r.b = a.b || b.b;
    else if (t->kind == TK::Bool)
      r.b = op == "==" ? a.b == b.b : a.b != b.b;
    else if (t->isFloatScalar()) {
      r.b = op == "=="   ? a.f == b.f
            : op == "!=" ? a.f != b.f
            : op == "<"  ? a.f < b.f
            : op == "<=" ? a.f <= b.f
            : op == ">"  ? a.f > b.f
                         : a.f >= b.f;
    } else {
      r.b = op == "=="   ? a.i == b.i
            : op == "!=" ? a.i != b.i
            : op == "<"  ? a.i < b.i
            : op == "<=" ? a.i <= b.i
            : op == ">"  ? a.i > b.i
                         : a.i >= b.i;
    }
    return r;
  }
  if (rt->isFloatScalar()) {
    if (op == "+")
      r.f = a.f + b.f;
    else if (op == "-")
      r.f = a.f - b.f;
    else if (op == "*")
      r.f = a.f * b.f;
    else if (op == "/")
      r.f = a.f / b.f;
    else if (op == "%")
      r.f = a.f - b.f * std::trunc(a.f / b.f);
    else
      return std::nullopt;
    // Division by zero is not tested beforehand; it gives an infinity or NaN, which is caught
    // here. The f32 limit below is checked before wrap, while the number is still in double
    // precision.
    if (!std::isfinite(r.f)) return std::nullopt;
    if (rt->kind == TK::F32 && std::fabs(r.f) > 3.4028234663852886e38) return std::nullopt;
    return wrap(r);
  }
  int64_t x = a.i, y = b.i;
  bool isU = rt->kind == TK::U32;
  if (op == "+")
    r.i = x + y;
  else if (op == "-")
    r.i = x - y;
  else if (op == "*") {
    // An abstract product can exceed 64 bits, so it is checked by division before multiplying; the
    // test on x avoids dividing by zero.
    if (rt->kind == TK::AbsInt && x != 0 && (std::llabs(y) > INT64_MAX / std::llabs(x))) return std::nullopt;
    // Multiplying as unsigned avoids the undefined overflow of signed integers. Two i32 values fit
    // in 64 bits. 4294967295u squared does not fit the signed range and comes out negative, which
    // the u32 check below also refuses.
    r.i = static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
  } else if (op == "/" || op == "%") {
    if (y == 0) return std::nullopt;
    // The quotient would be 2147483648, one more than an i32 can hold.
    if (rt->kind == TK::I32 && x == INT32_MIN && y == -1) return std::nullopt;
    r.i = op == "/" ? x / y : x % y;
  } else if (op == "&")
    r.i = x & y;
  else if (op == "|")
    r.i = x | y;
  else if (op == "^")
    r.i = x ^ y;
  else if (op == "<<") {
    // A 32-bit type cannot be shifted by its full width or more; abstract integers may go up to
    // 62.
    if (y >= 32 && rt->kind != TK::AbsInt) return std::nullopt;
    if (y >= 63) return std::nullopt;
    r.i =
        isU ? static_cast<int64_t>(static_cast<uint32_t>(x) << y) : static_cast<int64_t>(static_cast<uint64_t>(x) << y);
  } else if (op == ">>") {
    if (y >= 32 && rt->kind != TK::AbsInt) return std::nullopt;
    // A u32 is shifted as unsigned and fills with zeros, while a signed value keeps its sign: -8
    // >> 1 is -4. The cap of 63 keeps the shift count valid for 64 bits.
    r.i = isU ? static_cast<int64_t>(static_cast<uint32_t>(x) >> y) : (x >> std::min<int64_t>(y, 63));
  } else {
    return std::nullopt;
  }
  // Overflow in i32 arithmetic leaves no value, but << is exempt and drops the high bits in wrap:
  // 1i << 31 becomes -2147483648.
  if (rt->kind == TK::I32 && (op == "+" || op == "-" || op == "*" || op == "<<") &&
      (r.i < INT32_MIN || r.i > INT32_MAX) && op != "<<")
    return std::nullopt;
  // 0u - 1u is -1 in 64 bits and therefore has no value here, rather than wrapping around.
  if (rt->kind == TK::U32 && (op == "+" || op == "-" || op == "*") && (r.i < 0 || r.i > 0xFFFFFFFFll))
    return std::nullopt;
  return wrap(r);
}

// Resolves the arguments without loading them, because callers differ in what they need:
// arrayLength, for example, takes its argument unloaded.
bool Resolver::resolveArgs(Expr* e) {
  for (auto& a : e->args) {
    if (!resolveExpr(a.get())) return false;
    if (a->type->kind == TK::Void) return fail(a->pos, "a call without a value used as an argument");
  }
  return true;
}

// Tries the meanings of the callee in order: user function, bitcast, built-in, then type
// constructor. A declaration found by lookup hides a built-in of the same name.
bool Resolver::resolveCall(Expr* e) {
  TypeExpr* c = e->callee.get();
  std::string_view n = c->name;
  // A callee with template arguments or an element count can only be a type or bitcast, so it is
  // not looked up as a declaration.
  Decl* d = c->args.empty() && !c->count ? lookup(n) : nullptr;
  if (d && d->kind == DK::Function) return resolveUserCall(e, static_cast<FunctionDecl*>(d));
  if (d && d->kind != DK::Struct && d->kind != DK::Alias)
    return fail(e->pos, "'" + std::string(n) + "' is not a function");
  if (n == "bitcast") return resolveBitcast(e);
  int bi = (!d && c->args.empty()) ? builtinIndex(n) : -1;
  // Known functions that are not handled get their own message here; otherwise the name would go
  // on to resolveType as if it were a type.
  if (!d && bi < 0 && otherBuiltin(n)) return unsupported(e->pos, "the built-in function " + std::string(n));
  if (bi >= 0) {
    e->callKind = Expr::CallKind::Builtin;
    e->builtin = bi;
    if (!resolveArgs(e)) return false;
    return resolveBuiltin(e, static_cast<Builtin>(bi));
  }
  // Type constructors and conversions.
  if (!resolveArgs(e)) return false;
  for (auto& a : e->args)
    if (!load(a.get())) return false;
  auto size = [](char digit) { return digit >= '2' && digit <= '4'; };
  // The bare names vec2 to vec4 leave the component type to the arguments. Longer names such as
  // vec3f fail the length test and go through resolveType.
  bool inferVec = c->args.empty() && n.size() == 4 && n.substr(0, 3) == "vec" && size(n[3]);
  bool inferMat =
      c->args.empty() && n.size() == 6 && n.substr(0, 3) == "mat" && size(n[3]) && n[4] == 'x' && size(n[5]);
  bool inferArray = c->args.empty() && n == "array";
  if (inferVec) return constructVector(e, n[3] - '0', nullptr);
  // No inference is needed for a bare matrix name, since the components are f32. The first digit
  // is the columns, the second the rows.
  if (inferMat) return constructMatrix(e, T.mat(n[3] - '0', n[5] - '0', T.f32T));
  if (inferArray) return constructArray(e, nullptr);
  const Type* t = resolveType(c);
  if (!t) return false;
  if (t->isScalar()) return constructScalar(e, t);
  if (t->kind == TK::Vec) return constructVector(e, t->n, t->elem);
  if (t->kind == TK::Mat) return constructMatrix(e, t);
  if (t->kind == TK::Array) return constructArray(e, t);
  if (t->kind == TK::Struct) return constructStruct(e, t);
  return fail(e->pos, "cannot construct " + typeName(t));
}

// Matches by prefix, so atomic covers atomicAdd and the rest of that family. Some prefixes also
// fit handled names, such as pack4x with pack4x8snorm, so builtinIndex has to be asked first.
bool Resolver::otherBuiltin(std::string_view n) {
  static constexpr std::string_view kPrefixes[] = {"atomic",
                                                   "subgroup",
                                                   "quad",
                                                   "textureSampleCompare",
                                                   "textureGather",
                                                   "textureStore",
                                                   "textureSampleBaseClampToEdge",
                                                   "textureNumLayers",
                                                   "workgroupUniformLoad",
                                                   "textureBarrier",
                                                   "dot4",
                                                   "pack4x",
                                                   "unpack4x",
                                                   "frexp",
                                                   "modf"};
  for (auto p : kPrefixes)
    if (n.substr(0, p.size()) == p) return true;
  return false;
}

bool Resolver::resolveUserCall(Expr* e, FunctionDecl* f) {
  if (f->stage) return fail(e->pos, "calling an entry point");
  if (fn_ == f) return fail(e->pos, "recursion");
  e->callKind = Expr::CallKind::Function;
  e->fn = f;
  // A missing return type means the signature is not resolved yet. It is needed now because the
  // parameter types are read below.
  if (!f->returnT && !resolveSignature(f)) return false;
  if (!resolveArgs(e)) return false;
  if (e->args.size() != f->params.size()) return fail(e->pos, "wrong number of arguments to " + std::string(f->name));
  for (size_t i = 0; i < e->args.size(); ++i) {
    Expr* a = e->args[i].get();
    const Type* pt = f->params[i]->type;
    if (!load(a) || !convertTo(a, pt)) return false;
    // Pointers outside function and private space must name a whole variable or pass on a
    // parameter or alias; function and private pointers are checked by inoutArgOk further down.
    if (pt->kind == TK::Ptr && pt->space != Space::Function && pt->space != Space::Private) {
      if (!handleArgOk(a, true))
        return unsupported(a->pos,
                           "a pointer into a buffer or workgroup variable other than a whole variable as an argument");
    }
    if (pt->isHandle() && !handleArgOk(a, false)) return unsupported(a->pos, "this texture or sampler argument");
    if (pt->kind == TK::Ptr && (pt->space == Space::Function || pt->space == Space::Private)) {
      if (!inoutArgOk(a)) return unsupported(a->pos, "this pointer argument");
    }
  }
  e->type = f->returnT;
  // The callee is recorded once, however often it is called. Its discard flag is then copied to
  // the caller, so it passes up from function to function.
  if (std::find(fn_->callees.begin(), fn_->callees.end(), f) == fn_->callees.end()) fn_->callees.push_back(f);
  if (f->usesDiscard) fn_->usesDiscard = true;
  return true;
}

// With pointer set, &buf on a global passes but &buf.field does not, and a bare global name is
// refused. Without it, a bare global name is accepted. Parameters and declarations with an alias
// pass in both modes.
bool Resolver::handleArgOk(Expr* a, bool pointer) {
  if (pointer && a->kind == EK::Unary && a->name == "&") {
    Expr* t = a->args[0].get();
    return t->kind == EK::Ident && t->ref && t->ref->global;
  }
  if (a->kind == EK::Ident && a->ref) {
    if (!pointer && a->ref->global) return true;
    return a->ref->kind == DK::Param || a->ref->alias;
  }
  return false;
}

// Accepts a name, or & of a path that holds no call: &a[i] passes, &a[f()] does not. Built-in
// calls and constructors are calls too.
bool Resolver::inoutArgOk(Expr* a) {
  if (a->kind == EK::Ident) return true;
  if (a->kind == EK::Unary && a->name == "&") return pathWithoutCalls(a->args[0].get());
  return false;
}

bool Resolver::pathWithoutCalls(Expr* e) {
  if (e->kind == EK::Call) return false;
  for (auto& a : e->args)
    if (!pathWithoutCalls(a.get())) return false;
  return true;
}

bool Resolver::resolveBitcast(Expr* e) {
  TypeExpr* c = e->callee.get();
  if (c->args.size() != 1) return fail(e->pos, "bitcast needs one type");
  const Type* to = resolveType(c->args[0].get());
  if (!to || !resolveArgs(e)) return false;
  if (e->args.size() != 1) return fail(e->pos, "bitcast takes one argument");
  Expr* a = e->args[0].get();
  if (!load(a)) return false;
  if (a->type->isAbstract()) {
    const Type* s = a->type->scalar();
    const Type* ts = to->scalar();
    if (!s || !ts) return fail(e->pos, "bad bitcast");
    // An abstract integer keeps its bits: negative ones go through i32.
    bool negative = a->value && a->value->elems.empty() && a->value->i < 0;
    // The abstract argument needs a 32-bit type before its bits can be reinterpreted. For a u32
    // target 4000000000 goes through u32, as it would not fit i32; for an f32 target an integer
    // goes through i32.
    const Type* to32 = s->kind == TK::AbsFloat ? T.f32T : (ts->kind == TK::U32 && !negative ? T.u32T : T.i32T);
    if (!convertTo(a, T.withScalar(a->type, to32))) return false;
  }
  const Type* from = a->type;
  auto ok32 = [](const Type* s) { return s && (s->kind == TK::F32 || s->kind == TK::I32 || s->kind == TK::U32); };
  // Source and target must have the same number of 32-bit components and both be scalars or both
  // vectors. No value is stored, so the result of a bitcast does not count as a constant.
  if (!ok32(from->scalar()) || !ok32(to->scalar()) || from->kind == TK::Mat || to->kind == TK::Mat ||
      from->width() != to->width() || (from->kind == TK::Vec) != (to->kind == TK::Vec))
    return unsupported(e->pos, "bitcast from " + typeName(from) + " to " + typeName(to));
  e->callKind = Expr::CallKind::Bitcast;
  e->constructed = to;
  e->type = to;
  return true;
}

bool Resolver::constructScalar(Expr* e, const Type* t) {
  e->constructed = t;
  if (e->args.empty()) {
    e->callKind = Expr::CallKind::Construct;
    e->type = t;
    e->value = zeroValue(t);
    return true;
  }
  if (e->args.size() != 1) return fail(e->pos, "conversion takes one argument");
  Expr* a = e->args[0].get();
  if (!a->type->isScalar()) return fail(e->pos, "cannot convert " + typeName(a->type) + " to " + typeName(t));
  // An abstract argument that can take the target type is converted as usual, range check
  // included, so u32(-1) is an error. i32(2.5) is not such a case: it stays abstract here and is
  // folded by convertScalar below.
  if (a->type->isAbstract() && canMaterialize(a->type, t) && !(a->type->kind == TK::AbsFloat && t->isIntScalar())) {
    if (!convertTo(a, t)) return false;
  }
  // After convertTo above the types may already agree, and then there is nothing left to convert.
  e->callKind = a->type == t ? Expr::CallKind::Construct : Expr::CallKind::Convert;
  e->type = t;
  if (a->value) e->value = convertScalar(*a->value, t);
  return true;
}

// A type above the size limit gets a value without elements, so code that reads elements must
// first test whether the list is empty.
Value Resolver::zeroValue(const Type* t) {
  if (scalarCount(t) > kMaxValueScalars) return Value{t, 0, 0, false, {}};
  return zeroValueOf(t, T);
}

bool Resolver::constructVector(Expr* e, uint32_t n, const Type* elem) {
  e->callKind = Expr::CallKind::Construct;
  if (e->args.empty()) {
    // A bare vec3() has nothing to infer from and becomes a vector of abstract integer zeros,
    // which can still adapt to its use.
    if (!elem) elem = T.absIntT;
    e->type = T.vec(n, elem);
    e->constructed = e->type;
    e->value = zeroValue(e->type);
    return true;
  }
  // Conversion from another vector of the same size.
  if (e->args.size() == 1 && e->args[0]->type->kind == TK::Vec && e->args[0]->type->n == n) {
    Expr* a = e->args[0].get();
    // Without a stated component type the vector keeps its own, and the call is a plain
    // construction rather than a conversion.
    if (!elem) elem = a->type->elem;
    const Type* to = T.vec(n, elem);
    if (a->type->isAbstract() && canMaterialize(a->type, to)) convertTo(a, to);
    e->type = to;
    e->constructed = to;
    if (a->type != to) e->callKind = Expr::CallKind::Convert;
    if (a->value) e->value = convertValue(*a->value, to);
    return true;
  }
  // Find the component type.
  const Type* common = elem;
  // A concrete component type beats an abstract one, and an abstract float beats an abstract
  // integer. In vec3(1, 2.5, x) with x an f32, the choice moves from abstract integer to abstract
  // float to f32.
  if (!common) {
    for (auto& a : e->args) {
      const Type* s = a->type->scalar();
      if (!s || a->type->kind == TK::Mat) return fail(a->pos, "bad vector component");
      if (!common || (common->isAbstract() && !s->isAbstract()) ||
          (common->kind == TK::AbsInt && s->kind == TK::AbsFloat))
        common = s;
    }
  }
  uint32_t count = 0;
  Value v;
  bool allConst = true;
  for (auto& a : e->args) {
    const Type* at = a->type;
    if (at->kind != TK::Vec && !at->isScalar()) return fail(a->pos, "bad vector component");
    if (!convertTo(a.get(), T.withScalar(at, common))) return false;
    // Arguments count by their width, so vec4(v, 1, 2) with v a vec2 adds up to 2 + 1 + 1 = 4.
    count += a->type->width();
    if (a->value) {
      if (a->value->elems.empty())
        v.elems.push_back(*a->value);
      else
        for (auto& el : a->value->elems) v.elems.push_back(el);
    } else {
      allConst = false;
    }
  }
  if (count != n && !(count == 1 && e->args.size() == 1)) return fail(e->pos, "wrong number of vector components");
  e->type = T.vec(n, common);
  e->constructed = e->type;
  if (allConst) {
    // A single scalar fills the whole vector, so its value is repeated to keep one element per
    // component.
    if (count == 1)
      for (uint32_t i = 1; i < n; ++i) v.elems.push_back(v.elems[0]);
    v.type = e->type;
    e->value = v;
  }
  return true;
}

// Takes nothing, another matrix of the same shape, one vector per column, or all scalars: for 2
// columns and 3 rows, two vec3 or six numbers. The argument counts cannot clash, since a matrix
// has at least two rows. Only the empty form stores a constant value.
bool Resolver::constructMatrix(Expr* e, const Type* t) {
  e->callKind = Expr::CallKind::Construct;
  e->constructed = t;
  e->type = t;
  if (e->args.empty()) {
    e->value = zeroValue(t);
    return true;
  }
  if (e->args.size() == 1 && e->args[0]->type->kind == TK::Mat) {
    if (e->args[0]->type->n != t->n || e->args[0]->type->rows != t->rows) return fail(e->pos, "matrix size mismatch");
    return convertTo(e->args[0].get(), t);
  }
  const Type* col = T.vec(t->rows, T.f32T);
  if (e->args.size() == t->n) {
    for (auto& a : e->args)
      if (!convertTo(a.get(), col)) return false;
    return true;
  }
  if (e->args.size() == t->n * t->rows) {
    for (auto& a : e->args)
      if (!convertTo(a.get(), T.f32T)) return false;
    return true;
  }
  return fail(e->pos, "wrong number of matrix components");
}

bool Resolver::constructArray(Expr* e, const Type* t) {
  e->callKind = Expr::CallKind::Construct;
  // The limit is tested before any value is built, so an oversized array is not expanded into its
  // elements.
  if (t && scalarCount(t) > kMaxValueScalars)
    return unsupported(e->pos, "a value of more than " + std::to_string(kMaxValueScalars) + " scalars");
  if (!t) {
    if (e->args.empty()) return fail(e->pos, "array() needs elements or a type");
    const Type* common = nullptr;
    for (auto& a : e->args) {
      const Type* at = a->type;
      // Same preference as for vector components. It goes by scalar() so that it also works for
      // elements that are vectors: a vector of abstract floats replaces one of abstract integers.
      if (!common || (common->isAbstract() && !at->isAbstract()))
        common = at;
      else if (common->isAbstract() && at->isAbstract() && common->scalar() && common->scalar()->kind == TK::AbsInt &&
               at->scalar() && at->scalar()->kind == TK::AbsFloat)
        common = at;
    }
    t = T.array(common, static_cast<uint32_t>(e->args.size()));
  }
  // An element count of 0 stands for a size known only at run time, and no value can be built for
  // that.
  if (t->n == 0) return fail(e->pos, "cannot construct a run-time-sized array");
  e->type = t;
  e->constructed = t;
  if (e->args.empty()) {
    e->value = zeroValue(t);
    return true;
  }
  if (e->args.size() != t->n) return fail(e->pos, "wrong number of array elements");
  Value v;
  v.type = t;
  bool allConst = true;
  for (auto& a : e->args) {
    if (!convertTo(a.get(), t->elem)) return false;
    if (a->value)
      v.elems.push_back(*a->value);
    else
      allConst = false;
  }
  // One element without a value is enough to make the whole array non-constant; the elements
  // gathered so far are dropped.
  if (allConst) e->value = v;
  return true;
}

bool Resolver::constructStruct(Expr* e, const Type* t) {
  e->callKind = Expr::CallKind::Construct;
  if (scalarCount(t) > kMaxValueScalars)
    return unsupported(e->pos, "a value of more than " + std::to_string(kMaxValueScalars) + " scalars");
  e->type = t;
  e->constructed = t;
  auto& ms = t->st->members;
  if (e->args.empty()) {
    e->value = zeroValue(t);
    return true;
  }
  if (e->args.size() != ms.size()) return fail(e->pos, "wrong number of struct members");
  // Arguments match the members by position, in the order of their declaration. Only the empty
  // form above stores a constant value, even if all arguments are constant.
  for (size_t i = 0; i < ms.size(); ++i)
    if (!convertTo(e->args[i].get(), ms[i].type)) return false;
  return true;
}

}  // namespace wgsl::detail
