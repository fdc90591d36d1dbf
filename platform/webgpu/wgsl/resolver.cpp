/*
 * Checks a parsed WGSL module and writes types, constant values, struct layouts, variable spaces
 * and scopes into its tree. resolve() builds a Resolver, whose run() works in passes: global
 * names, structs, global variables, const_asserts, function signatures, then bodies. A failing
 * step returns false up the whole chain, and the first recorded message is the one reported. Once
 * the bodies carry their annotations, two flow analyses use them: behaviours() finds functions
 * that can run past their end without a result, and UniformityCheck finds calls placed under
 * varying conditions. The helpers at the top compute memory layouts and convert or zero constant
 * values.
 */
#include "resolver_impl.h"

namespace wgsl {

// Gives alignment and size in bytes. For a struct it reads the numbers that resolveStruct()
// stored, so that must have finished for the struct first.
Layout layoutOf(const Type* t) {
  switch (t->kind) {
    case TK::Bool:
    case TK::I32:
    case TK::U32:
    case TK::F32:
      return {4, 4};
    case TK::Vec:
      // Three components align like four but take only their own bytes: a vec3 of f32 is {16, 12},
      // so a scalar member can follow it at byte 12.
      return {t->n == 2 ? 8u : 16u, 4 * t->n};
    case TK::Mat: {
      // Each column takes a full colAlign bytes, so 3 columns of 3 rows take 3 * 16 = 48 bytes,
      // and 3 columns of 2 rows take 3 * 8 = 24.
      uint32_t colAlign = t->rows == 2 ? 8 : 16;
      return {colAlign, t->n * colAlign};
    }
    case TK::Array: {
      Layout e = layoutOf(t->elem);
      // The stride is the element size rounded up to its alignment. For a vec3 element that is (12
      // + 15) / 16 * 16 = 16, so 4 elements take 64 bytes, not 48.
      uint32_t stride = (e.size + e.align - 1) / e.align * e.align;
      // n is 0 for a run-time-sized array, which is counted as one element here.
      return {e.align, stride * (t->n ? t->n : 1)};
    }
    case TK::Struct:
      return {t->st->align, t->st->size};
    default:
      return {4, 4};
  }
}

// Converts one scalar constant. The source's kind decides which field of the value is read (f, b
// or i), the target's kind which one is written.
Value convertScalarValue(const Value& v, const Type* to) {
  Value r;
  r.type = to;
  const Type* from = v.type;
  bool fromF = from->isFloatScalar();
  switch (to->kind) {
    case TK::F32:
      r.f = detail::toF32(fromF ? v.f : from->kind == TK::Bool ? (v.b ? 1.0 : 0.0) : static_cast<double>(v.i));
      break;
    case TK::AbsFloat:
      r.f = fromF ? v.f : static_cast<double>(v.i);
      break;
    case TK::I32:
    case TK::U32:
    case TK::AbsInt: {
      int64_t i;
      if (from->kind == TK::Bool) {
        i = v.b ? 1 : 0;
      } else if (fromF) {
        // A float outside the target's range is clamped before the cast, because casting an
        // out-of-range double to an integer is undefined in C++. The upper bounds are the largest
        // f32 values below 2^32 and 2^31. So 5e9 becomes 4294967040 as u32, and -3.7 becomes 0.
        double lo = to->kind == TK::U32 ? 0.0 : -2147483648.0;
        double hi = to->kind == TK::U32 ? 4294967040.0 : 2147483520.0;
        // NaN needs its own test, as min and max would not reliably turn it into a number.
        double f = std::isnan(v.f) ? 0.0 : std::min(std::max(v.f, lo), hi);
        i = static_cast<int64_t>(f);
      } else {
        i = v.i;
      }
      // Integers wrap rather than clamp: 4294967295 becomes -1 as i32, and -1 becomes 4294967295
      // as u32. Keeping i in the range of its type matters to code that compares it, such as the
      // duplicate test for case selectors.
      if (to->kind == TK::I32) i = static_cast<int32_t>(static_cast<uint32_t>(i));
      if (to->kind == TK::U32) i = static_cast<uint32_t>(i);
      r.i = i;
      break;
    }
    case TK::Bool:
      r.b = fromF ? v.f != 0 : from->kind == TK::Bool ? v.b : v.i != 0;
      break;
    default:
      break;
  }
  return r;
}

// Converts a composite by rebuilding it element by element down to the scalars. The target must
// have the same shape as v, since the loop runs over v's elements and looks up the target's types
// by the same index.
Value convertValueTo(const Value& v, const Type* to, TypeTable& types) {
  if (to->isScalar()) return convertScalarValue(v, to);
  Value r;
  r.type = to;
  // A matrix is held as a list of column vectors, so its element type here is a vector of `rows`
  // scalars, not to->elem. A null elemT marks a struct, where each member has its own type.
  const Type* elemT = to->kind == TK::Mat ? types.vec(to->rows, to->elem) : to->kind == TK::Struct ? nullptr : to->elem;
  for (size_t i = 0; i < v.elems.size(); ++i)
    r.elems.push_back(convertValueTo(v.elems[i], elemT ? elemT : to->st->members[i].type, types));
  return r;
}

// Builds the zero value recursively, in the same shape that convertValueTo() expects: matrices as
// columns, structs in member order. A scalar gets just its type, and an array with n of 0 gets no
// elements.
Value zeroValueOf(const Type* t, TypeTable& types) {
  Value v;
  v.type = t;
  if (t->kind == TK::Vec || t->kind == TK::Array) {
    for (uint32_t i = 0; i < t->n; ++i) v.elems.push_back(zeroValueOf(t->elem, types));
  } else if (t->kind == TK::Mat) {
    for (uint32_t i = 0; i < t->n; ++i) v.elems.push_back(zeroValueOf(types.vec(t->rows, t->elem), types));
  } else if (t->kind == TK::Struct) {
    for (auto& m : t->st->members) v.elems.push_back(zeroValueOf(m.type, types));
  }
  return v;
}

namespace {

// How a statement can end: go on to the next one, return, break or
// continue. A function with a result must never go past its last statement.
enum Behaviour : uint8_t { kNext = 1, kReturn = 2, kBreak = 4, kContinue = 8 };

// Declared ahead because sequence() and behaviours() call each other.
uint8_t behaviours(const Stmt* st);

// Joins the endings of statements in order. kNext is kept only while the last statement looked at
// can go on. For `if (c) { return; } x = 1;` the if gives kReturn | kNext, the assignment puts
// kNext back, and the block can both return and go on. An empty block gives kNext.
uint8_t sequence(const std::vector<StmtPtr>& body) {
  uint8_t b = kNext;
  for (const auto& st : body) {
    if (!(b & kNext)) break;  // the rest cannot be reached
    b = uint8_t((b & ~kNext) | behaviours(st.get()));
  }
  return b;
}

// A loop ends only by a break (to after it) or a return.
uint8_t loopBehaviours(uint8_t body, bool conditional) {
  // Break, continue and running off the end of the body are all absorbed by the loop itself. kNext
  // comes back only if something leaves the loop for the code after it. So `loop { return 1; }`
  // gives kReturn alone, and a function with a result may end with it.
  uint8_t b = uint8_t(body & ~(kBreak | kContinue | kNext));
  if ((body & kBreak) || conditional) b |= kNext;
  return b;
}

// Gives the set of ways in which a statement can end, as Behaviour bits. Conditions are not
// evaluated, so both branches of `if (true)` count. resolveBody() asks for the kNext bit of a
// whole body.
uint8_t behaviours(const Stmt* st) {
  if (!st) return kNext;
  switch (st->kind) {
    case SK::Block:
      return sequence(st->body);
    case SK::Return:
      return kReturn;
    case SK::Break:
      return kBreak;
    case SK::Continue:
      return kContinue;
    case SK::BreakIf:
      return kBreak | kNext;
    case SK::If:
      // Without an else, the condition may be false and control goes on, so kNext is added. With
      // `return` in both branches the result is kReturn alone.
      return uint8_t(behaviours(st->thenS.get()) | (st->elseS ? behaviours(st->elseS.get()) : kNext));
    case SK::Switch: {
      // Every switch has a default clause, so one of the clauses runs.
      uint8_t b = 0;
      for (const SwitchClause& c : st->clauses) b |= behaviours(c.body.get());
      // A break in a clause leaves the switch, so to the outside it means going on. kContinue is
      // kept, because it belongs to the loop around the switch.
      if (b & kBreak) b = uint8_t((b & ~kBreak) | kNext);
      return b;
    }
    case SK::Loop:
    case SK::For:
    case SK::While: {
      uint8_t body = behaviours(st->loopBody.get());
      // The continuing block counts as part of the body, so the kBreak of a `break if` there lets
      // the loop end.
      if (st->continuing) body |= behaviours(st->continuing.get());
      // A while, or a for with a condition, can stop when the condition is false. A for without
      // one behaves like a plain loop.
      const bool conditional = st->kind == SK::While || (st->kind == SK::For && st->expr);
      return loopBehaviours(body, conditional);
    }
    // Discard lands here too, so a function with a result still needs a return after it.
    default:
      return kNext;
  }
}

// Calls that must run in uniform control flow, found the simple way: inside
// an if, switch or loop of an entry point whose condition reads a value that
// differs between invocations (a stage input, or a let made from one with
// operators only). What flows through calls or variables is not followed,
// so this refuses less than Tint does, never more.
class UniformityCheck {
 public:
  // The first such call, or nullptr.
  const Expr* run(FunctionDecl* f) {
    // Adds parameters that carry a varying attribute themselves. A struct parameter has its
    // attributes on the members, so varying() looks at those when a member is read.
    for (auto& p : f->params)
      if (varyingInput(p->attrs)) varying_.push_back(p.get());
    return walk(f->body.get(), false);
  }

 private:
  // The parameters and lets known to vary so far. walk() adds to it in source order, so a let must
  // be visited before the conditions that use it. It is never emptied, hence a new object for each
  // function.
  std::vector<const Decl*> varying_;

  static bool varyingInput(const Attributes& attrs) {
    for (const Attribute& a : attrs) {
      if (a.name == "location") return true;
      // Two builtins are taken as equal for all invocations that matter here: workgroup_id and
      // num_workgroups. The others, such as position or local_invocation_id, count as varying.
      if (a.name == "builtin" && !a.args.empty() && a.args[0]->kind == EK::Ident)
        return a.args[0]->name != "workgroup_id" && a.args[0]->name != "num_workgroups";
    }
    return false;
  }

  // Tells whether an expression reads a varying value. It relies on ref, type and memberIndex, so
  // the body must have been resolved.
  bool varying(const Expr* e) const {
    if (!e) return false;
    switch (e->kind) {
      case EK::Ident:
        return std::find(varying_.begin(), varying_.end(), e->ref) != varying_.end();
      case EK::Member: {
        // For a member of a struct parameter the member's own attributes decide: with `in.uv` at a
        // location it varies, while a workgroup_id member of the same struct does not. Swizzles
        // and members of other values follow their base.
        const Expr* base = e->args[0].get();
        const Type* t = base->type;
        if (base->kind == EK::Ident && base->ref && base->ref->kind == DK::Param && t && t->kind == TK::Struct &&
            !e->swizzle && e->memberIndex >= 0 && size_t(e->memberIndex) < t->st->members.size())
          return varyingInput(t->st->members[size_t(e->memberIndex)].attrs);
        return varying(base);
      }
      case EK::Index:
      case EK::Unary:
      case EK::Binary:
        for (const auto& a : e->args)
          if (varying(a.get())) return true;
        return false;
      // Calls end the search, even with varying arguments.
      default:
        return false;
    }
  }

  // Lists the built-ins that need uniform control flow: barriers, derivatives, and the sampling
  // calls that derive the mip level implicitly.
  static bool needsUniform(const Expr* e) {
    if (e->kind != EK::Call || e->callKind != Expr::CallKind::Builtin) return false;
    switch (static_cast<Builtin>(e->builtin)) {
      case Builtin::workgroupBarrier:
      case Builtin::storageBarrier:
      case Builtin::textureSample:
      case Builtin::textureSampleBias:
      case Builtin::dpdx:
      case Builtin::dpdxCoarse:
      case Builtin::dpdxFine:
      case Builtin::dpdy:
      case Builtin::dpdyCoarse:
      case Builtin::dpdyFine:
      case Builtin::fwidth:
      case Builtin::fwidthCoarse:
      case Builtin::fwidthFine:
        return true;
      default:
        return false;
    }
  }

  // Finds the first such call in an expression, an outer call before its arguments. In uniform
  // flow no call is a problem, so the search ends at once.
  static const Expr* find(const Expr* e, bool nonUniform) {
    if (!e || !nonUniform) return nullptr;
    if (needsUniform(e)) return e;
    for (const auto& a : e->args)
      if (const Expr* hit = find(a.get(), nonUniform)) return hit;
    return nullptr;
  }

  // Visits statements in source order and carries down whether the flow is already non-uniform.
  // The flag only ever goes from false to true on the way down; code after a varying if gets the
  // outer flag again.
  const Expr* walk(const Stmt* st, bool nonUniform) {
    if (!st) return nullptr;
    // A statement's own expression, which includes an if's condition, is tested with the flag of
    // the code around it, since the branch has not been taken yet.
    if (const Expr* hit = find(st->expr.get(), nonUniform)) return hit;
    if (const Expr* hit = find(st->lhs.get(), nonUniform)) return hit;
    if (st->decl) {
      if (const Expr* hit = find(st->decl->init.get(), nonUniform)) return hit;
      if (st->decl->kind == DK::Let && varying(st->decl->init.get())) varying_.push_back(st->decl.get());
    }
    // A plain loop has no condition of its own, so it passes on the outer flag.
    const bool inner = nonUniform || ((st->kind == SK::If || st->kind == SK::Switch || st->kind == SK::While ||
                                       st->kind == SK::For) && varying(st->expr.get()));
    switch (st->kind) {
      case SK::Block:
        for (const auto& b : st->body)
          if (const Expr* hit = walk(b.get(), nonUniform)) return hit;
        return nullptr;
      case SK::If:
        if (const Expr* hit = walk(st->thenS.get(), inner)) return hit;
        return walk(st->elseS.get(), inner);
      case SK::Switch:
        for (const SwitchClause& c : st->clauses)
          if (const Expr* hit = walk(c.body.get(), inner)) return hit;
        return nullptr;
      case SK::For:
        // The init statement runs once before the loop, so it keeps the outer flag. The rest is
        // shared with the other loops; walk() returns nullptr for the parts a loop kind does not
        // have.
        if (const Expr* hit = walk(st->init.get(), nonUniform)) return hit;
        [[fallthrough]];
      case SK::Loop:
      case SK::While:
        if (const Expr* hit = walk(st->loopBody.get(), inner)) return hit;
        if (const Expr* hit = walk(st->update.get(), inner)) return hit;
        return walk(st->continuing.get(), inner);
      default:
        return nullptr;
    }
  }
};

}  // namespace

namespace detail {

// Runs the passes in an order where each finds what it needs. Signatures come before all bodies,
// because a body may call a function declared further down. The uniformity check comes last,
// because it reads what the bodies' resolution wrote into the tree.
bool Resolver::run() {
  // Module scope: every name first, since WGSL allows use before declaration.
  for (auto& d : m_.decls) {
    if (!declareGlobal(d.get())) return false;
  }
  for (auto& d : m_.decls) {
    if (d->kind == DK::Struct && !resolveStruct(static_cast<StructDecl*>(d.get()))) return false;
  }
  for (auto& d : m_.decls) {
    if ((d->kind == DK::Var || d->kind == DK::Const) && !resolveGlobalVar(d.get())) return false;
  }
  for (auto& a : m_.constAsserts)
    if (!checkConstAssert(a.get())) return false;
  for (auto& d : m_.decls) {
    if (d->kind == DK::Function && !resolveSignature(static_cast<FunctionDecl*>(d.get()))) return false;
  }
  for (auto& d : m_.decls) {
    if (d->kind == DK::Function && !resolveBody(static_cast<FunctionDecl*>(d.get()))) return false;
  }
  // When the module's diagnostics flag is set, the uniformity check is skipped and the module is
  // accepted as it is.
  if (m_.diagnostics) return true;
  for (auto& d : m_.decls) {
    if (d->kind != DK::Function) continue;
    auto* f = static_cast<FunctionDecl*>(d.get());
    // Only fragment and compute entry points are checked; helper functions are not walked, either
    // on their own or through calls.
    if (!f->stage || *f->stage == Stage::Vertex) continue;
    if (const Expr* call = UniformityCheck().run(f))
      return fail(call->pos, std::string(builtinName(static_cast<Builtin>(call->builtin))) +
                                 " must only be called from uniform control flow");
  }
  return true;
}

// Keeps the first error and ignores later ones, so that a follow-up failure does not hide the
// cause. It returns false so that callers can write `return fail(...)`; functions that return a
// pointer use `fail(...), nullptr`.
bool Resolver::fail(SourcePos pos, std::string msg) {
  if (error.message.empty()) {
    error.line = pos.line;
    error.column = pos.column;
    error.message = std::move(msg);
  }
  return false;
}

// Enters a module-scope name. Setting `global` here matters later: resolveVarDecl() picks the
// default address space by it.
bool Resolver::declareGlobal(Decl* d) {
  if (globals_.count(d->name)) return fail(d->pos, "redeclaration of '" + std::string(d->name) + "'");
  if (builtinIndex(d->name) >= 0 && d->kind == DK::Function)
    return unsupported(d->pos, "a function that shadows the built-in '" + std::string(d->name) + "'");
  globals_[d->name] = d;
  d->global = true;
  return true;
}

// Searches from the innermost scope outwards and then the globals, so an inner name hides an outer
// one. Gives nullptr without reporting an error, which is left to the caller.
Decl* Resolver::lookup(std::string_view name) {
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    auto f = it->find(name);
    if (f != it->end()) return f->second;
  }
  auto g = globals_.find(name);
  return g == globals_.end() ? nullptr : g->second;
}

const Type* Resolver::scalarByName(std::string_view n) {
  if (n == "f32") return T.f32T;
  if (n == "i32") return T.i32T;
  if (n == "u32") return T.u32T;
  if (n == "bool") return T.boolT;
  return nullptr;
}

// Evaluates an expression that must be a constant fitting in 32 unsigned bits. The value is held
// as a signed 64-bit number, so -1 is still seen as negative here and is refused instead of
// becoming 4294967295.
std::optional<uint32_t> Resolver::constU32(Expr* e, const char* what) {
  if (!resolveExpr(e)) return std::nullopt;
  if (!e->value || !e->type->isIntScalar()) {
    fail(e->pos, std::string(what) + " must be a constant integer");
    return std::nullopt;
  }
  if (e->value->i < 0 || e->value->i > 0xFFFFFFFFll) {
    fail(e->pos, std::string(what) + " is out of range");
    return std::nullopt;
  }
  return static_cast<uint32_t>(e->value->i);
}

// Remembers the result in the type expression, so a type used again is not resolved twice. A
// failure leaves `resolved` null. A null argument gives null without an error, so callers test for
// an absent type themselves.
const Type* Resolver::resolveType(TypeExpr* t) {
  if (!t) return nullptr;
  if (t->resolved) return t->resolved;
  const Type* r = resolveTypeUncached(t);
  t->resolved = r;
  return r;
}

// Matches the name against the predeclared types by its spelling, and then looks up structs and
// aliases. nullptr means failure.
const Type* Resolver::resolveTypeUncached(TypeExpr* t) {
  std::string_view n = t->name;
  auto targ = [&](size_t i) -> const Type* {
    if (i >= t->args.size()) {
      fail(t->pos, "missing template argument of " + std::string(n));
      return nullptr;
    }
    return resolveType(t->args[i].get());
  };
  if (n == "f16" || n == "vec2h" || n == "vec3h" || n == "vec4h" ||
      (n.size() == 6 && n.substr(0, 3) == "mat" && n[5] == 'h'))
    return unsupported(t->pos, "f16"), nullptr;
  if (const Type* s = scalarByName(n)) return s;
  // Short forms such as vec3f have five characters and name their scalar by the last one; the
  // four-character form vec3 takes it from the template argument below.
  if (n.size() == 5 && n.substr(0, 3) == "vec" && n[3] >= '2' && n[3] <= '4') {
    const Type* s = n[4] == 'f' ? T.f32T : n[4] == 'i' ? T.i32T : n[4] == 'u' ? T.u32T : nullptr;
    if (!s) return fail(t->pos, "unknown type '" + std::string(n) + "'"), nullptr;
    return T.vec(n[3] - '0', s);
  }
  if (n.size() == 4 && n.substr(0, 3) == "vec" && n[3] >= '2' && n[3] <= '4') {
    const Type* e = targ(0);
    if (!e) return nullptr;
    if (!e->isScalar()) return fail(t->pos, "vector of a non-scalar type"), nullptr;
    return T.vec(n[3] - '0', e);
  }
  // In mat4x3f, n[3] is the number of columns and n[5] the number of rows. Six characters need a
  // template argument, a seventh must be f.
  if ((n.size() == 6 || n.size() == 7) && n.substr(0, 3) == "mat" && n[4] == 'x' && n[3] >= '2' && n[3] <= '4' &&
      n[5] >= '2' && n[5] <= '4') {
    if (n.size() == 7 && n[6] != 'f') return fail(t->pos, "unknown type '" + std::string(n) + "'"), nullptr;
    const Type* e = n.size() == 7 ? T.f32T : targ(0);
    if (!e) return nullptr;
    if (e->kind != TK::F32) return unsupported(t->pos, "matrices of " + typeName(e)), nullptr;
    return T.mat(n[3] - '0', n[5] - '0', e);
  }
  if (n == "array") {
    const Type* e = targ(0);
    if (!e) return nullptr;
    // A count of 0 means run-time-sized, so a written count of 0 must be refused below or it would
    // silently become such an array.
    uint32_t count = 0;
    if (t->count) {
      auto c = constU32(t->count.get(), "an array count");
      if (!c) return nullptr;
      if (*c == 0) return fail(t->count->pos, "array count must be greater than 0"), nullptr;
      if (*c > 65536) return unsupported(t->count->pos, "arrays of more than 65536 elements"), nullptr;
      count = *c;
    }
    if (e->kind == TK::Array && e->n == 0) return fail(t->pos, "array of a run-time-sized array"), nullptr;
    if (e->isHandle() || e->kind == TK::Ptr) return fail(t->pos, "array of " + typeName(e)), nullptr;
    return T.array(e, count);
  }
  if (n == "ptr") {
    if (t->args.size() < 2) return fail(t->pos, "ptr needs an address space and a type"), nullptr;
    // The address space and access mode are read as plain names and never resolved as types; only
    // the second argument is a type.
    Space s = spaceByName(t->args[0]->name);
    if (s == Space::None) return fail(t->args[0]->pos, "unknown address space"), nullptr;
    const Type* e = targ(1);
    if (!e) return nullptr;
    Access a = defaultAccess(s);
    if (t->args.size() > 2) a = accessByName(t->args[2]->name);
    if (a == Access::None) return fail(t->args[2]->pos, "unknown access mode"), nullptr;
    return T.ptr(s, e, a);
  }
  if (n == "atomic") return unsupported(t->pos, "atomic types"), nullptr;
  if (n == "sampler") return T.sampler(false);
  if (n == "sampler_comparison") return T.sampler(true);
  if (n.substr(0, 16) == "texture_storage_" || n == "texture_external")
    return unsupported(t->pos, std::string(n)), nullptr;
  if (n.substr(0, 8) == "texture_") {
    struct Tex {
      std::string_view name;
      TextureDim dim;
      bool depth, ms;
    };
    static constexpr Tex kTex[] = {
        {"texture_1d", TextureDim::D1, false, false},
        {"texture_2d", TextureDim::D2, false, false},
        {"texture_2d_array", TextureDim::D2Array, false, false},
        {"texture_3d", TextureDim::D3, false, false},
        {"texture_cube", TextureDim::Cube, false, false},
        {"texture_cube_array", TextureDim::CubeArray, false, false},
        {"texture_multisampled_2d", TextureDim::D2, false, true},
        {"texture_depth_2d", TextureDim::D2, true, false},
        {"texture_depth_2d_array", TextureDim::D2Array, true, false},
        {"texture_depth_cube", TextureDim::Cube, true, false},
        {"texture_depth_cube_array", TextureDim::CubeArray, true, false},
        {"texture_depth_multisampled_2d", TextureDim::D2, true, true},
    };
    for (const Tex& k : kTex) {
      if (k.name != n) continue;
      // Depth textures take no template argument. The others get their sample type from it, so
      // texture_2d<u32> is Uint and a bool is refused.
      if (k.depth) return T.texture(k.dim, SampleType::Depth, k.ms);
      const Type* e = targ(0);
      if (!e) return nullptr;
      SampleType st = e->kind == TK::F32   ? SampleType::Float
                      : e->kind == TK::I32 ? SampleType::Sint
                      : e->kind == TK::U32 ? SampleType::Uint
                                           : SampleType::None;
      if (st == SampleType::None) return fail(t->pos, "bad texture sample type"), nullptr;
      return T.texture(k.dim, st, k.ms);
    }
    return unsupported(t->pos, std::string(n)), nullptr;
  }
  Decl* d = lookup(n);
  // Gives the struct's type even if its layout is not yet computed. Code that needs the size has
  // to call resolveStruct() first.
  if (d && d->kind == DK::Struct) return T.structT(static_cast<StructDecl*>(d));
  if (d && d->kind == DK::Alias) {
    // resolvingGlobals_ is the stack of declarations in progress. With `alias A = B; alias B =
    // A;`, resolving A pushes A and then B, and meeting A again finds it on the stack. Without
    // this test the recursion would not end.
    if (std::find(resolvingGlobals_.begin(), resolvingGlobals_.end(), d) != resolvingGlobals_.end())
      return fail(t->pos, "alias refers to itself"), nullptr;
    resolvingGlobals_.push_back(d);
    const Type* r = resolveType(d->typeExpr.get());
    resolvingGlobals_.pop_back();
    d->type = r;
    return r;
  }
  return fail(t->pos, "unknown type '" + std::string(n) + "'"), nullptr;
}

Space Resolver::spaceByName(std::string_view n) {
  if (n == "function") return Space::Function;
  if (n == "private") return Space::Private;
  if (n == "workgroup") return Space::Workgroup;
  if (n == "uniform") return Space::Uniform;
  if (n == "storage") return Space::Storage;
  if (n == "immediate") return Space::Immediate;
  return Space::None;
}

Access Resolver::accessByName(std::string_view n) {
  if (n == "read") return Access::Read;
  if (n == "write") return Access::Write;
  if (n == "read_write") return Access::ReadWrite;
  return Access::None;
}

// Resolves the member types and assigns offsets. It returns at once for a struct already laid out,
// since a struct can be reached both from run() and from an earlier struct that contains it. A
// struct met again while still on the stack would have infinite size.
bool Resolver::resolveStruct(StructDecl* s) {
  if (s->laidOut) return true;
  if (std::find(resolvingGlobals_.begin(), resolvingGlobals_.end(), s) != resolvingGlobals_.end())
    return fail(s->pos, "struct contains itself");
  resolvingGlobals_.push_back(s);
  uint32_t offset = 0, align = 1;
  for (size_t i = 0; i < s->members.size(); ++i) {
    StructMember& mem = s->members[i];
    for (size_t j = 0; j < i; ++j)
      if (s->members[j].name == mem.name) return fail(mem.pos, "duplicate member '" + std::string(mem.name) + "'");
    mem.type = resolveType(mem.typeExpr.get());
    if (!mem.type) return false;
    // A struct declared later, also as an array's element, is laid out first.
    const Type* inner = mem.type;
    while (inner->kind == TK::Array) inner = inner->elem;
    // layoutOf() reads the inner struct's align and size, which are set only at the end of its own
    // resolveStruct().
    if (inner->kind == TK::Struct && !resolveStruct(inner->st)) return false;
    if (mem.type->isHandle() || mem.type->kind == TK::Ptr)
      return fail(mem.pos, "struct member of type " + typeName(mem.type));
    // Its length is not known here, so no offset could be given to a member after it.
    if (mem.type->kind == TK::Array && mem.type->n == 0 && i + 1 != s->members.size())
      return fail(mem.pos, "a run-time-sized array must be the last member");
    Layout l = layoutOf(mem.type);
    mem.align = l.align;
    mem.size = l.size;
    for (Attribute& a : mem.attrs) {
      if (a.name == "align" || a.name == "size") {
        if (a.args.size() != 1) return fail(a.pos, "@" + std::string(a.name) + " takes one argument");
        auto v = constU32(a.args[0].get(), "the attribute's value");
        if (!v) return false;
        if (a.name == "align") {
          // A power of two has a single bit set: 16 & 15 is 0, while 12 & 11 is 8. Zero would pass
          // that test and then divide by zero in the rounding below, so it is refused separately.
          if (*v == 0 || (*v & (*v - 1))) return fail(a.pos, "@align must be a power of two");
          mem.align = *v;
        } else {
          if (*v < l.size) return fail(a.pos, "@size smaller than the member");
          mem.size = *v;
        }
      } else if (a.name == "builtin" || a.name == "location" || a.name == "interpolate" || a.name == "invariant" ||
                 a.name == "blend_src") {
        if (!ioAttribute(a)) return false;
      } else {
        return unsupported(a.pos, "@" + std::string(a.name) + " on a struct member");
      }
    }
    // Rounds the offset up to the member's alignment. For { a: f32, b: vec3f, c: f32 }: a is at 0,
    // b at (4 + 15) / 16 * 16 = 16, and c at 28, right after b's 12 bytes.
    offset = (offset + mem.align - 1) / mem.align * mem.align;
    mem.offset = offset;
    offset += mem.size;
    align = std::max(align, mem.align);
  }
  if (s->members.empty()) return fail(s->pos, "empty struct");
  s->align = align;
  // The size is rounded up to the largest member alignment, so that array elements of this struct
  // stay aligned. A struct with one vec3f ends at 12 and gets size 16.
  s->size = (offset + align - 1) / align * align;
  s->type = T.structT(s);
  s->laidOut = true;
  resolvingGlobals_.pop_back();
  return true;
}

// Checks the arguments of a stage input or output attribute. Numbers are evaluated as constants,
// while the arguments of builtin and interpolate stay bare names: resolving `position` as an
// expression would look for a variable of that name.
bool Resolver::ioAttribute(Attribute& a) {
  if (a.name == "location" || a.name == "blend_src") {
    if (a.args.size() != 1) return fail(a.pos, "@" + std::string(a.name) + " takes one argument");
    return constU32(a.args[0].get(), "the attribute's value").has_value();
  }
  if (a.name == "builtin" || a.name == "interpolate") {
    if (a.args.empty()) return fail(a.pos, "@" + std::string(a.name) + " needs an argument");
    for (auto& x : a.args)
      if (x->kind != EK::Ident) return fail(x->pos, "expected a name");
  }
  return true;
}

// Resolves a module-scope var or const once; a set type or value means it was done before. The
// stack catches declarations that need their own value, as in `const a = b; const b = a;`.
bool Resolver::resolveGlobalVar(Decl* d) {
  if (d->type || d->value) return true;
  if (std::find(resolvingGlobals_.begin(), resolvingGlobals_.end(), d) != resolvingGlobals_.end())
    return fail(d->pos, "'" + std::string(d->name) + "' depends on itself");
  resolvingGlobals_.push_back(d);
  bool ok = resolveVarDecl(d);
  resolvingGlobals_.pop_back();
  if (!ok) return false;
  if (d->kind != DK::Var) return true;
  for (Attribute& a : d->attrs) {
    if (a.name == "group" || a.name == "binding") {
      if (a.args.size() != 1) return fail(a.pos, "@" + std::string(a.name) + " takes one argument");
      auto v = constU32(a.args[0].get(), "the attribute's value");
      if (!v) return false;
      (a.name == "group" ? d->group : d->binding) = *v;
    } else {
      return unsupported(a.pos, "@" + std::string(a.name) + " on a module-scope variable");
    }
  }
  // These three spaces are bound from outside the shader, so they need both numbers. A texture or
  // sampler got Space::Handle in resolveVarDecl(), which therefore has to run first.
  bool resource = d->space == Space::Uniform || d->space == Space::Storage || d->space == Space::Handle;
  if (resource && (!d->group || !d->binding)) return fail(d->pos, "resource variable needs @group and @binding");
  if (!resource && (d->group || d->binding)) return fail(d->pos, "@group/@binding on a non-resource variable");
  return true;
}

// Shared by module-scope and local declarations. The address space is settled first, since it
// decides the default access, whether an initializer is allowed, and which types are valid.
bool Resolver::resolveVarDecl(Decl* d) {
  const Type* declared = nullptr;
  if (d->typeExpr) {
    declared = resolveType(d->typeExpr.get());
    if (!declared) return false;
  }
  if (d->kind == DK::Var) {
    d->space = d->global ? Space::Private : Space::Function;
    if (d->spaceExpr) {
      if (d->spaceExpr->args.empty()) return fail(d->spaceExpr->pos, "missing address space");
      d->space = spaceByName(d->spaceExpr->args[0]->name);
      if (d->space == Space::None) return fail(d->spaceExpr->pos, "unknown address space");
      if (d->spaceExpr->args.size() > 1) {
        d->access = accessByName(d->spaceExpr->args[1]->name);
        if (d->access == Access::None) return fail(d->spaceExpr->args[1]->pos, "unknown access mode");
      }
    }
    if (declared && declared->isHandle()) {
      if (!d->global || d->spaceExpr)
        return fail(d->pos, "handle variables are module-scope and have no address space");
      d->space = Space::Handle;
    }
    // Filled in only after the space is final, because the default depends on it.
    if (d->access == Access::None) d->access = defaultAccess(d->space);
    if (d->space == Space::Storage && d->access == Access::Write)
      return fail(d->pos, "storage access must be read or read_write");
    if (!d->global && d->space != Space::Function)
      return fail(d->pos, "local variables are in the function address space");
    if (d->global && d->space == Space::Function)
      return fail(d->pos, "module-scope variable in the function address space");
  }
  if (d->init) {
    if (d->kind == DK::Var && (d->space != Space::Function && d->space != Space::Private))
      return fail(d->init->pos, "this variable cannot have an initializer");
    if (!resolveExpr(d->init.get()) || !load(d->init.get())) return false;
    // A const must have a value known now. The general message is used only if evaluation did not
    // already record a more exact one.
    if (d->kind == DK::Const && !d->init->value) {
      if (error.message.empty()) return unsupported(d->init->pos, "this constant expression");
      return false;
    }
    // Without a declared type, a let or var turns an abstract number into a concrete type, so `let
    // a = 1;` is an i32. A const keeps the abstract type, and `const a = 1;` can still be used as
    // f32 later.
    if (declared) {
      if (!convertTo(d->init.get(), declared)) return false;
    } else if (d->kind != DK::Const) {
      concretize(d->init.get());
    }
    d->type = declared ? declared : d->init->type;
  } else {
    if (d->kind != DK::Var) return fail(d->pos, "declaration needs an initializer");
    if (!declared) return fail(d->pos, "variable needs a type or an initializer");
    d->type = declared;
  }
  // Taken after the conversion above, so the stored value matches the declared type.
  if (d->kind == DK::Const) d->value = d->init->value;
  const Type* t = d->type;
  if (t->kind == TK::Void) return fail(d->pos, "void value");
  if (d->kind == DK::Var) {
    if (t->kind == TK::Ptr) return fail(d->pos, "variable of pointer type");
    // The limit holds for variables in the function, private and workgroup spaces; buffers are
    // exempt from it.
    if ((d->space == Space::Function || d->space == Space::Private || d->space == Space::Workgroup) &&
        scalarCount(t) > kMaxValueScalars)
      return unsupported(d->pos, "a variable of more than " + std::to_string(kMaxValueScalars) + " scalars");
    if (t->kind == TK::Array && t->n == 0 && d->space != Space::Storage)
      return fail(d->pos, "run-time-sized array outside a storage buffer");
    if (bufferSpace(d->space) && !hostShareable(t))
      return fail(d->pos, "type " + typeName(t) + " is not host-shareable");
  }
  if (d->kind == DK::Let && t->kind == TK::Ptr) {
    // A pointer let stands for its target: only whole variables are kept,
    // so the target never needs re-evaluating.
    Expr* target = d->init.get();
    // Accepts `&x` for a whole variable, or a name that is itself a pointer let or a parameter.
    // `&a[i]` is refused: i could change later, and the alias would then point to another element.
    if (!(target->kind == EK::Unary && target->name == "&" && target->args[0]->kind == EK::Ident) &&
        !(target->kind == EK::Ident && target->ref && (target->ref->alias || target->ref->kind == DK::Param)))
      return unsupported(d->init->pos, "a pointer let to part of a variable");
    d->alias = target;
  }
  // A texture or sampler let is also just another name for its source, so only a plain name can be
  // followed.
  if (d->kind == DK::Let && t->isHandle()) {
    if (d->init->kind != EK::Ident) return unsupported(d->init->pos, "this texture or sampler let");
    d->alias = d->init.get();
  }
  return true;
}

// Counts the scalars a value holds; a run-time-sized array counts as one element.
uint64_t Resolver::scalarCount(const Type* t) {
  switch (t->kind) {
    case TK::Vec:
      return t->n;
    case TK::Mat:
      return uint64_t(t->n) * t->rows;
    case TK::Array:
      // The cap keeps nested arrays from overflowing. With at most 65536 = 2^16 elements and an
      // element count of at most 2^40, the product is at most 2^56 and fits in 64 bits.
      return std::min<uint64_t>(uint64_t(t->n ? t->n : 1) * scalarCount(t->elem), 1ull << 40);
    case TK::Struct: {
      uint64_t n = 0;
      for (auto& m : t->st->members) n = std::min<uint64_t>(n + scalarCount(m.type), 1ull << 40);
      return n;
    }
    default:
      return 1;
  }
}

bool Resolver::hostShareable(const Type* t) {
  switch (t->kind) {
    case TK::I32:
    case TK::U32:
    case TK::F32:
    case TK::Vec:
    case TK::Mat:
      // scalar() reaches the component type, so a vector of bool is refused just like a bool.
      return t->scalar()->kind != TK::Bool;
    case TK::Array:
      return hostShareable(t->elem);
    case TK::Struct:
      for (auto& m : t->st->members)
        if (!hostShareable(m.type)) return false;
      return true;
    default:
      return false;
  }
}

// Resolves everything a caller needs to know about a function, without looking at its body.
// must_use and diagnostic are accepted and have no effect here.
bool Resolver::resolveSignature(FunctionDecl* f) {
  for (Attribute& a : f->attrs) {
    if (a.name == "vertex") {
      f->stage = Stage::Vertex;
    } else if (a.name == "fragment") {
      f->stage = Stage::Fragment;
    } else if (a.name == "compute") {
      f->stage = Stage::Compute;
    } else if (a.name == "workgroup_size") {
      if (a.args.empty() || a.args.size() > 3) return fail(a.pos, "@workgroup_size takes one to three values");
      for (size_t i = 0; i < a.args.size(); ++i) {
        auto v = constU32(a.args[i].get(), "a workgroup size");
        if (!v) return false;
        if (*v == 0) return fail(a.args[i]->pos, "workgroup size must be at least 1");
        // Sizes that are not given keep the value that workgroupSize already had.
        f->workgroupSize[i] = *v;
      }
    } else if (a.name == "must_use" || a.name == "diagnostic") {
    } else {
      return unsupported(a.pos, "@" + std::string(a.name) + " on a function");
    }
  }
  for (size_t i = 0; i < f->params.size(); ++i) {
    Decl* p = f->params[i].get();
    for (size_t j = 0; j < i; ++j)
      if (f->params[j]->name == p->name) return fail(p->pos, "duplicate parameter '" + std::string(p->name) + "'");
    p->type = resolveType(p->typeExpr.get());
    if (!p->type) return false;
    p->owner = f;
    p->paramIndex = static_cast<int>(i);
    if (p->type->kind == TK::Ptr) {
      Space s = p->type->space;
      // Set also for pointers outside the function and private spaces, not only for textures and
      // samplers.
      if (s != Space::Function && s != Space::Private) f->hasHandleParams = true;
    } else if (p->type->isHandle()) {
      f->hasHandleParams = true;
    }
    if (p->type->kind == TK::Array && p->type->n == 0) return fail(p->pos, "run-time-sized array parameter");
    for (Attribute& a : p->attrs)
      if (!ioAttribute(a)) return false;
  }
  for (Attribute& a : f->returnAttrs)
    if (!ioAttribute(a)) return false;
  // No return type is stored as voidT, so a null returnT can only mean that the type failed to
  // resolve.
  f->returnT = f->returnType ? resolveType(f->returnType.get()) : T.voidT;
  if (!f->returnT) return false;
  if (f->returnT->kind == TK::Ptr || f->returnT->isHandle())
    return fail(f->pos, "function returns " + typeName(f->returnT));
  if (f->stage && f->hasHandleParams) return fail(f->pos, "entry point with pointer or handle parameters");
  return true;
}

// Resolves one body with fn_ set, which return, discard and declareLocal() rely on. The parameters
// get the outermost local scope.
bool Resolver::resolveBody(FunctionDecl* f) {
  fn_ = f;
  scopes_.clear();
  scopes_.emplace_back();
  for (auto& p : f->params) scopes_.back()[p->name] = p.get();
  bool ok = resolveBlock(f->body.get(), false);
  scopes_.clear();
  fn_ = nullptr;
  // Runs only after the body has resolved. If the body can still go on past its last statement,
  // some path gives no result.
  if (ok && f->returnT != T.voidT && (behaviours(f->body.get()) & kNext))
    return fail(f->pos, "missing return at the end of function '" + std::string(f->name) + "'");
  return ok;
}

// Looks only at the innermost scope, so hiding a name from an outer scope is allowed while
// declaring it twice in one block is not.
bool Resolver::declareLocal(Decl* d) {
  auto& scope = scopes_.back();
  if (scope.count(d->name)) return fail(d->pos, "redeclaration of '" + std::string(d->name) + "'");
  scope[d->name] = d;
  d->owner = fn_;
  return true;
}

// With sameScope the caller owns the scope; a loop uses this to keep the body's names alive for
// its continuing block. A failure leaves the loop by break, not by return, so that the scope
// pushed here is popped again.
bool Resolver::resolveBlock(Stmt* b, bool sameScope) {
  if (!sameScope) scopes_.emplace_back();
  bool ok = true;
  for (auto& s : b->body) {
    if (!resolveStmt(s.get())) {
      ok = false;
      break;
    }
  }
  if (!sameScope) scopes_.pop_back();
  return ok;
}

bool Resolver::resolveStmt(Stmt* s) {
  switch (s->kind) {
    case SK::Block:
      return resolveBlock(s, false);
    case SK::Decl: {
      Decl* d = s->decl.get();
      if (d->kind == DK::Var && d->spaceExpr && d->spaceExpr->args.size() && d->spaceExpr->args[0]->name != "function")
        return fail(d->pos, "local variables are in the function address space");
      // The name is declared after its initializer is resolved, so in `let x = x + 1;` the
      // right-hand x is the outer one.
      if (!resolveVarDecl(d)) return false;
      return declareLocal(d);
    }
    case SK::Assign: {
      if (!resolveExpr(s->expr.get()) || !load(s->expr.get())) return false;
      // `_ = e` has no target to take a type from, so an abstract value gets its default concrete
      // type.
      if (!s->lhs) {  // phony
        concretize(s->expr.get());
        return true;
      }
      if (!resolveExpr(s->lhs.get())) return false;
      if (!checkWritable(s->lhs.get())) return false;
      const Type* lt = s->lhs->type;
      if (s->op == "=") return convertTo(s->expr.get(), lt);
      // Compound: lhs op rhs must have the type of lhs.
      std::string_view op = s->op.substr(0, s->op.size() - 1);
      // Cuts the `=` off, so `<<=` becomes `<<`, and types the result like a binary expression. v
      // *= 2.0 keeps a vec3f, but with f: f32, f *= v would give a vec3f and is refused. Types are
      // compared by pointer, which needs one object per type from the table.
      const Type* result = binaryType(op, lt, s->expr.get(), s->pos);
      if (!result) return false;
      if (result != lt) return fail(s->pos, "compound assignment changes the type");
      return true;
    }
    case SK::Increment:
    case SK::Decrement:
      if (!resolveExpr(s->lhs.get()) || !checkWritable(s->lhs.get())) return false;
      if (!isIntegerScalar(s->lhs->type)) return fail(s->pos, "++/-- need an integer scalar");
      return true;
    case SK::Call: {
      // load() is left out on purpose: it would refuse a call that returns nothing, which is
      // normal in a statement.
      if (!resolveExpr(s->expr.get())) return false;
      if (s->expr->kind != EK::Call ||
          (s->expr->callKind != Expr::CallKind::Function && s->expr->callKind != Expr::CallKind::Builtin))
        return fail(s->pos, "expression statement must be a function call");
      return true;
    }
    case SK::If:
      if (!resolveCondition(s->expr.get())) return false;
      if (!resolveBlock(s->thenS.get(), false)) return false;
      // An else holds either a block or another if, so it is resolved as a statement.
      if (s->elseS) return resolveStmt(s->elseS.get());
      return true;
    case SK::Switch: {
      if (!resolveExpr(s->expr.get()) || !load(s->expr.get())) return false;
      // Must come before the clauses, since each selector is converted to this type and needs a
      // concrete one.
      concretize(s->expr.get());
      const Type* st = s->expr->type;
      if (!isIntegerScalar(st)) return fail(s->expr->pos, "switch selector must be i32 or u32");
      bool hasDefault = false;
      std::vector<int64_t> seen;
      for (auto& c : s->clauses) {
        for (auto& sel : c.selectors) {
          // A null selector stands for `default`, which may also appear in a list with other
          // selectors.
          if (!sel) {
            if (hasDefault) return fail(c.pos, "more than one default");
            hasDefault = true;
            continue;
          }
          if (!resolveExpr(sel.get()) || !load(sel.get()) || !convertTo(sel.get(), st)) return false;
          if (!sel->value) return fail(sel->pos, "case selector must be a constant");
          // Compared after conversion to the selector's type, so different spellings of one value,
          // such as 16 and 0x10, count as duplicates.
          if (std::find(seen.begin(), seen.end(), sel->value->i) != seen.end())
            return fail(sel->pos, "duplicate case selector");
          seen.push_back(sel->value->i);
        }
        ++switchDepth_;
        bool ok = resolveBlock(c.body.get(), false);
        --switchDepth_;
        if (!ok) return false;
      }
      // behaviours() depends on this: it assumes that one of the clauses always runs.
      if (!hasDefault) return fail(s->pos, "switch needs a default clause");
      return true;
    }
    case SK::Loop: {
      // This scope holds the body's declarations and stays open over the continuing block.
      scopes_.emplace_back();
      ++loopDepth_;
      int savedSwitch = switchDepth_;
      switchDepth_ = 0;
      bool ok = resolveBlock(s->loopBody.get(), true);
      if (ok && s->continuing) {
        // The continuing block sees the body's declarations.
        for (auto& c : s->continuing->body) {
          if (c->kind == SK::BreakIf) {
            // `break if` is handled here and not through resolveStmt(), which refuses it
            // everywhere else.
            if (&c != &s->continuing->body.back()) return fail(c->pos, "break if must end the continuing block");
            if (!resolveCondition(c->expr.get())) return false;
            continue;
          }
          if (c->kind == SK::Return || c->kind == SK::Discard) return fail(c->pos, "return in a continuing block");
          if (!resolveStmt(c.get())) {
            ok = false;
            break;
          }
        }
      }
      switchDepth_ = savedSwitch;
      --loopDepth_;
      scopes_.pop_back();
      return ok;
    }
    case SK::For: {
      // This scope holds the init declaration for the condition, the update and the body. The
      // update is resolved before the body, and the body has a scope of its own, so names declared
      // in the body are not visible to the update.
      scopes_.emplace_back();
      bool ok = true;
      if (s->init) ok = resolveStmt(s->init.get());
      if (ok && s->expr) ok = resolveCondition(s->expr.get());
      if (ok && s->update) ok = resolveStmt(s->update.get());
      ++loopDepth_;
      int savedSwitch = switchDepth_;
      switchDepth_ = 0;
      if (ok) ok = resolveBlock(s->loopBody.get(), false);
      switchDepth_ = savedSwitch;
      --loopDepth_;
      scopes_.pop_back();
      return ok;
    }
    case SK::While: {
      if (!resolveCondition(s->expr.get())) return false;
      ++loopDepth_;
      int savedSwitch = switchDepth_;
      switchDepth_ = 0;
      bool ok = resolveBlock(s->loopBody.get(), false);
      switchDepth_ = savedSwitch;
      --loopDepth_;
      return ok;
    }
    case SK::Break:
      if (loopDepth_ == 0 && switchDepth_ == 0) return fail(s->pos, "break outside a loop or switch");
      return true;
    case SK::BreakIf:
      return fail(s->pos, "break if outside a continuing block");
    case SK::Continue:
      // switchDepth_ does not help here: a continue inside a switch still needs a loop around it.
      if (loopDepth_ == 0) return fail(s->pos, "continue outside a loop");
      return true;
    case SK::Return: {
      const Type* rt = fn_->returnT;
      if (!s->expr) {
        if (rt->kind != TK::Void) return fail(s->pos, "missing return value");
        return true;
      }
      if (rt->kind == TK::Void) return fail(s->pos, "return value in a function without a return type");
      if (!resolveExpr(s->expr.get()) || !load(s->expr.get())) return false;
      return convertTo(s->expr.get(), rt);
    }
    case SK::Discard:
      // Marks only the function that contains the discard; its callers are not marked here.
      fn_->usesDiscard = true;
      return true;
    case SK::ConstAssert:
      return checkConstAssert(s->expr.get());
  }
  return true;
}

// Needs the value at resolve time, so a condition that reads a variable is refused as not
// constant, even if it would hold.
bool Resolver::checkConstAssert(Expr* e) {
  if (!e || !resolveExpr(e)) return false;
  if (!e->value || e->type->kind != TK::Bool) return fail(e->pos, "const_assert needs a constant bool");
  if (!e->value->b) return fail(e->pos, "const_assert failed");
  return true;
}

bool Resolver::resolveCondition(Expr* e) {
  if (!resolveExpr(e) || !load(e)) return false;
  if (e->type->kind != TK::Bool) return fail(e->pos, "condition must be bool");
  return true;
}

// Checks that an expression names a memory location that may be written. The caller must have
// resolved it first, as isRef, access and type are set by then.
bool Resolver::checkWritable(Expr* e) {
  if (!e->isRef) return fail(e->pos, "cannot assign to a value");
  if (e->access == Access::Read) return fail(e->pos, "cannot assign through a read-only reference");
  if (e->type->isHandle()) return fail(e->pos, "cannot assign a handle");
  return true;
}

// Checks that a resolved expression can be read as a value. It changes nothing in the tree: a
// reference stays marked as isRef. Assignment targets skip it, so a write-only reference can still
// be assigned to.
bool Resolver::load(Expr* e) {
  if (e->isRef) {
    if (e->access == Access::Write) return fail(e->pos, "reading a write-only reference");
  }
  if (e->type->kind == TK::Void) return fail(e->pos, "a call without a value used as a value");
  return true;
}

}  // namespace detail

// Annotates the module in place, so after a failure the tree may be only partly filled in.
ResolveResult resolve(Module& module) {
  detail::Resolver r(module);
  ResolveResult out;
  out.ok = r.run();
  if (!out.ok) {
    out.error = r.error;
    // Some steps can return false without recording a message, for example a const_assert with no
    // expression, so a general text is put in and a failed result always has one.
    if (out.error.message.empty()) out.error.message = "invalid module";
  }
  return out;
}

}  // namespace wgsl
