#include "resolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "builtins.h"

namespace wgsl {

Layout layoutOf(const Type* t) {
  switch (t->kind) {
    case TK::Bool:
    case TK::I32:
    case TK::U32:
    case TK::F32: return {4, 4};
    case TK::Vec: return {t->n == 2 ? 8u : 16u, 4 * t->n};
    case TK::Mat: {
      uint32_t colAlign = t->rows == 2 ? 8 : 16;
      return {colAlign, t->n * colAlign};
    }
    case TK::Array: {
      Layout e = layoutOf(t->elem);
      uint32_t stride = (e.size + e.align - 1) / e.align * e.align;
      return {e.align, stride * (t->n ? t->n : 1)};
    }
    case TK::Struct: return {t->st->align, t->st->size};
    default: return {4, 4};
  }
}

float toF32(double d) { return static_cast<float>(d); }

Value convertScalarValue(const Value& v, const Type* to) {
  Value r;
  r.type = to;
  const Type* from = v.type;
  bool fromF = from->isFloatScalar();
  switch (to->kind) {
    case TK::F32: r.f = toF32(fromF ? v.f : from->kind == TK::Bool ? (v.b ? 1.0 : 0.0) : static_cast<double>(v.i)); break;
    case TK::AbsFloat: r.f = fromF ? v.f : static_cast<double>(v.i); break;
    case TK::I32:
    case TK::U32:
    case TK::AbsInt: {
      int64_t i;
      if (from->kind == TK::Bool) {
        i = v.b ? 1 : 0;
      } else if (fromF) {
        double lo = to->kind == TK::U32 ? 0.0 : -2147483648.0;
        double hi = to->kind == TK::U32 ? 4294967040.0 : 2147483520.0;
        double f = std::isnan(v.f) ? 0.0 : std::min(std::max(v.f, lo), hi);
        i = static_cast<int64_t>(f);
      } else {
        i = v.i;
      }
      if (to->kind == TK::I32) i = static_cast<int32_t>(static_cast<uint32_t>(i));
      if (to->kind == TK::U32) i = static_cast<uint32_t>(i);
      r.i = i;
      break;
    }
    case TK::Bool: r.b = fromF ? v.f != 0 : from->kind == TK::Bool ? v.b : v.i != 0; break;
    default: break;
  }
  return r;
}



Value convertValueTo(const Value& v, const Type* to, TypeTable& types) {
  if (to->isScalar()) return convertScalarValue(v, to);
  Value r;
  r.type = to;
  const Type* elemT = to->kind == TK::Mat ? types.vec(to->rows, to->elem) : to->kind == TK::Struct ? nullptr : to->elem;
  for (size_t i = 0; i < v.elems.size(); ++i)
    r.elems.push_back(convertValueTo(v.elems[i], elemT ? elemT : to->st->members[i].type, types));
  return r;
}

namespace {

class Resolver {
 public:
  explicit Resolver(Module& m) : m_(m), T(m.types) {}
  Error error;

  bool run() {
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
    for (auto& d : m_.decls) {
      if (d->kind == DK::Function && !resolveSignature(static_cast<FunctionDecl*>(d.get()))) return false;
    }
    for (auto& d : m_.decls) {
      if (d->kind == DK::Function && !resolveBody(static_cast<FunctionDecl*>(d.get()))) return false;
    }
    return true;
  }

 private:
  Module& m_;
  TypeTable& T;
  std::unordered_map<std::string_view, Decl*> globals_;
  std::vector<std::unordered_map<std::string_view, Decl*>> scopes_;
  FunctionDecl* fn_ = nullptr;
  std::vector<Decl*> resolvingGlobals_;
  int loopDepth_ = 0;
  int switchDepth_ = 0;

  bool fail(SourcePos pos, std::string msg) {
    if (error.message.empty()) {
      error.line = pos.line;
      error.column = pos.column;
      error.message = std::move(msg);
    }
    return false;
  }
  bool unsupported(SourcePos pos, const std::string& what) { return fail(pos, "not supported: " + what); }

  static bool reservedName(std::string_view n) {
    return n == "bool" || n == "i32" || n == "u32" || n == "f32" || n == "f16" || n.substr(0, 3) == "vec" ||
           n.substr(0, 3) == "mat" || n == "array" || n == "ptr" || n == "sampler" || n.substr(0, 8) == "texture_";
  }

  bool declareGlobal(Decl* d) {
    if (globals_.count(d->name)) return fail(d->pos, "redeclaration of '" + std::string(d->name) + "'");
    if (builtinIndex(d->name) >= 0 && d->kind == DK::Function)
      return unsupported(d->pos, "a function that shadows the built-in '" + std::string(d->name) + "'");
    globals_[d->name] = d;
    d->global = true;
    return true;
  }

  Decl* lookup(std::string_view name) {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return f->second;
    }
    auto g = globals_.find(name);
    return g == globals_.end() ? nullptr : g->second;
  }

  // ---------------- types ----------------

  const Type* scalarByName(std::string_view n) {
    if (n == "f32") return T.f32T;
    if (n == "i32") return T.i32T;
    if (n == "u32") return T.u32T;
    if (n == "bool") return T.boolT;
    return nullptr;
  }

  std::optional<uint32_t> constU32(Expr* e, const char* what) {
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

  const Type* resolveType(TypeExpr* t) {
    if (!t) return nullptr;
    if (t->resolved) return t->resolved;
    const Type* r = resolveTypeUncached(t);
    t->resolved = r;
    return r;
  }

  const Type* resolveTypeUncached(TypeExpr* t) {
    std::string_view n = t->name;
    auto targ = [&](size_t i) -> const Type* {
      if (i >= t->args.size()) {
        fail(t->pos, "missing template argument of " + std::string(n));
        return nullptr;
      }
      return resolveType(t->args[i].get());
    };
    if (n == "f16" || n == "vec2h" || n == "vec3h" || n == "vec4h" || (n.size() == 6 && n.substr(0, 3) == "mat" && n[5] == 'h'))
      return unsupported(t->pos, "f16"), nullptr;
    if (const Type* s = scalarByName(n)) return s;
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
      Space s = spaceByName(t->args[0]->name);
      if (s == Space::None) return fail(t->args[0]->pos, "unknown address space"), nullptr;
      const Type* e = targ(1);
      if (!e) return nullptr;
      Access a = s == Space::Storage ? Access::Read : (s == Space::Uniform || s == Space::Immediate) ? Access::Read
                                                                                                    : Access::ReadWrite;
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
        if (k.depth) return T.texture(k.dim, SampleType::Depth, k.ms);
        const Type* e = targ(0);
        if (!e) return nullptr;
        SampleType st = e->kind == TK::F32 ? SampleType::Float
                        : e->kind == TK::I32 ? SampleType::Sint
                        : e->kind == TK::U32 ? SampleType::Uint
                                             : SampleType::None;
        if (st == SampleType::None) return fail(t->pos, "bad texture sample type"), nullptr;
        return T.texture(k.dim, st, k.ms);
      }
      return unsupported(t->pos, std::string(n)), nullptr;
    }
    Decl* d = lookup(n);
    if (d && d->kind == DK::Struct) return T.structT(static_cast<StructDecl*>(d));
    if (d && d->kind == DK::Alias) {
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

  static Space spaceByName(std::string_view n) {
    if (n == "function") return Space::Function;
    if (n == "private") return Space::Private;
    if (n == "workgroup") return Space::Workgroup;
    if (n == "uniform") return Space::Uniform;
    if (n == "storage") return Space::Storage;
    if (n == "immediate") return Space::Immediate;
    return Space::None;
  }
  static Access accessByName(std::string_view n) {
    if (n == "read") return Access::Read;
    if (n == "write") return Access::Write;
    if (n == "read_write") return Access::ReadWrite;
    return Access::None;
  }

  bool resolveStruct(StructDecl* s) {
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
      if (mem.type->kind == TK::Struct && !resolveStruct(mem.type->st)) return false;
      if (mem.type->isHandle() || mem.type->kind == TK::Ptr)
        return fail(mem.pos, "struct member of type " + typeName(mem.type));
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
      offset = (offset + mem.align - 1) / mem.align * mem.align;
      mem.offset = offset;
      offset += mem.size;
      align = std::max(align, mem.align);
    }
    if (s->members.empty()) return fail(s->pos, "empty struct");
    s->align = align;
    s->size = (offset + align - 1) / align * align;
    s->type = T.structT(s);
    s->laidOut = true;
    resolvingGlobals_.pop_back();
    return true;
  }

  // Stage input and output attributes: numbers are checked constants, names
  // (builtin, interpolation) are read by the writer.
  bool ioAttribute(Attribute& a) {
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

  bool resolveGlobalVar(Decl* d) {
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
    bool resource = d->space == Space::Uniform || d->space == Space::Storage || d->space == Space::Handle;
    if (resource && (!d->group || !d->binding)) return fail(d->pos, "resource variable needs @group and @binding");
    if (!resource && (d->group || d->binding)) return fail(d->pos, "@group/@binding on a non-resource variable");
    return true;
  }

  // var, let and const declarations, module scope or local.
  bool resolveVarDecl(Decl* d) {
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
        if (!d->global || d->spaceExpr) return fail(d->pos, "handle variables are module-scope and have no address space");
        d->space = Space::Handle;
      }
      if (d->access == Access::None) d->access = d->space == Space::Storage ? Access::Read
                                                 : (d->space == Space::Uniform || d->space == Space::Immediate)
                                                     ? Access::Read
                                                     : Access::ReadWrite;
      if (d->space == Space::Storage && d->access == Access::Write) return fail(d->pos, "storage access must be read or read_write");
      if (!d->global && d->space != Space::Function) return fail(d->pos, "local variables are in the function address space");
      if (d->global && d->space == Space::Function) return fail(d->pos, "module-scope variable in the function address space");
    }
    if (d->init) {
      if (d->kind == DK::Var && (d->space != Space::Function && d->space != Space::Private))
        return fail(d->init->pos, "this variable cannot have an initializer");
      if (!resolveExpr(d->init.get()) || !load(d->init.get())) return false;
      if (d->kind == DK::Const && !d->init->value) {
        if (error.message.empty()) return unsupported(d->init->pos, "this constant expression");
        return false;
      }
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
    if (d->kind == DK::Const) d->value = d->init->value;
    const Type* t = d->type;
    if (t->kind == TK::Void) return fail(d->pos, "void value");
    if (d->kind == DK::Var) {
      if (t->kind == TK::Ptr) return fail(d->pos, "variable of pointer type");
      if ((d->space == Space::Function || d->space == Space::Private || d->space == Space::Workgroup) &&
          scalarCount(t) > kMaxValueScalars)
        return unsupported(d->pos, "a variable of more than " + std::to_string(kMaxValueScalars) + " scalars");
      if (t->kind == TK::Array && t->n == 0 && d->space != Space::Storage)
        return fail(d->pos, "run-time-sized array outside a storage buffer");
      if (d->space == Space::Uniform || d->space == Space::Storage || d->space == Space::Immediate) {
        if (!hostShareable(t)) return fail(d->pos, "type " + typeName(t) + " is not host-shareable");
      }
    }
    if (d->kind == DK::Let && t->kind == TK::Ptr) {
      // A pointer let stands for its target: only whole variables are kept,
      // so the target never needs re-evaluating.
      Expr* target = d->init.get();
      if (!(target->kind == EK::Unary && target->name == "&" && target->args[0]->kind == EK::Ident) &&
          !(target->kind == EK::Ident && target->ref && (target->ref->alias || target->ref->kind == DK::Param)))
        return unsupported(d->init->pos, "a pointer let to part of a variable");
      d->alias = target;
    }
    if (d->kind == DK::Let && t->isHandle()) {
      if (d->init->kind != EK::Ident) return unsupported(d->init->pos, "this texture or sampler let");
      d->alias = d->init.get();
    }
    return true;
  }

  // Scalars in a value of type `t`, saturating: bounds what zero values,
  // constants and initialisers may cost to build and to write out.
  static uint64_t scalarCount(const Type* t) {
    switch (t->kind) {
      case TK::Vec: return t->n;
      case TK::Mat: return uint64_t(t->n) * t->rows;
      case TK::Array: return std::min<uint64_t>(uint64_t(t->n ? t->n : 1) * scalarCount(t->elem), 1ull << 40);
      case TK::Struct: {
        uint64_t n = 0;
        for (auto& m : t->st->members) n = std::min<uint64_t>(n + scalarCount(m.type), 1ull << 40);
        return n;
      }
      default: return 1;
    }
  }
  static constexpr uint64_t kMaxValueScalars = 4096;

  bool hostShareable(const Type* t) {
    switch (t->kind) {
      case TK::I32:
      case TK::U32:
      case TK::F32:
      case TK::Vec:
      case TK::Mat: return t->scalar()->kind != TK::Bool;
      case TK::Array: return hostShareable(t->elem);
      case TK::Struct:
        for (auto& m : t->st->members)
          if (!hostShareable(m.type)) return false;
        return true;
      default: return false;
    }
  }

  // ---------------- functions ----------------

  bool resolveSignature(FunctionDecl* f) {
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
    f->returnT = f->returnType ? resolveType(f->returnType.get()) : T.voidT;
    if (!f->returnT) return false;
    if (f->returnT->kind == TK::Ptr || f->returnT->isHandle()) return fail(f->pos, "function returns " + typeName(f->returnT));
    if (f->stage && f->hasHandleParams) return fail(f->pos, "entry point with pointer or handle parameters");
    return true;
  }

  bool resolveBody(FunctionDecl* f) {
    fn_ = f;
    scopes_.clear();
    scopes_.emplace_back();
    for (auto& p : f->params) scopes_.back()[p->name] = p.get();
    bool ok = resolveBlock(f->body.get(), false);
    scopes_.clear();
    fn_ = nullptr;
    return ok;
  }

  bool declareLocal(Decl* d) {
    auto& scope = scopes_.back();
    if (scope.count(d->name)) return fail(d->pos, "redeclaration of '" + std::string(d->name) + "'");
    scope[d->name] = d;
    d->owner = fn_;
    return true;
  }

  bool resolveBlock(Stmt* b, bool sameScope) {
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

  bool isIntegerScalar(const Type* t) { return t->kind == TK::I32 || t->kind == TK::U32; }

  bool resolveStmt(Stmt* s) {
    switch (s->kind) {
      case SK::Block: return resolveBlock(s, false);
      case SK::Decl: {
        Decl* d = s->decl.get();
        if (d->kind == DK::Var && d->spaceExpr && d->spaceExpr->args.size() &&
            d->spaceExpr->args[0]->name != "function")
          return fail(d->pos, "local variables are in the function address space");
        if (!resolveVarDecl(d)) return false;
        return declareLocal(d);
      }
      case SK::Assign: {
        if (!resolveExpr(s->expr.get()) || !load(s->expr.get())) return false;
        if (!s->lhs) {  // phony
          if (s->expr->type->kind == TK::Ptr && s->expr->args.size() && s->expr->args[0]->ref) {
          }
          concretize(s->expr.get());
          return true;
        }
        if (!resolveExpr(s->lhs.get())) return false;
        if (!checkWritable(s->lhs.get())) return false;
        const Type* lt = s->lhs->type;
        if (s->op == "=") return convertTo(s->expr.get(), lt);
        // Compound: lhs op rhs must have the type of lhs.
        Expr fake;
        std::string_view op = s->op.substr(0, s->op.size() - 1);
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
        if (!resolveExpr(s->expr.get())) return false;
        if (s->expr->kind != EK::Call || (s->expr->callKind != Expr::CallKind::Function &&
                                          s->expr->callKind != Expr::CallKind::Builtin))
          return fail(s->pos, "expression statement must be a function call");
        return true;
      }
      case SK::If:
        if (!resolveCondition(s->expr.get())) return false;
        if (!resolveBlock(s->thenS.get(), false)) return false;
        if (s->elseS) return resolveStmt(s->elseS.get());
        return true;
      case SK::Switch: {
        if (!resolveExpr(s->expr.get()) || !load(s->expr.get())) return false;
        concretize(s->expr.get());
        const Type* st = s->expr->type;
        if (!isIntegerScalar(st)) return fail(s->expr->pos, "switch selector must be i32 or u32");
        bool hasDefault = false;
        std::vector<int64_t> seen;
        for (auto& c : s->clauses) {
          for (auto& sel : c.selectors) {
            if (!sel) {
              if (hasDefault) return fail(c.pos, "more than one default");
              hasDefault = true;
              continue;
            }
            if (!resolveExpr(sel.get()) || !load(sel.get()) || !convertTo(sel.get(), st)) return false;
            if (!sel->value) return fail(sel->pos, "case selector must be a constant");
            if (std::find(seen.begin(), seen.end(), sel->value->i) != seen.end())
              return fail(sel->pos, "duplicate case selector");
            seen.push_back(sel->value->i);
          }
          ++switchDepth_;
          bool ok = resolveBlock(c.body.get(), false);
          --switchDepth_;
          if (!ok) return false;
        }
        if (!hasDefault) return fail(s->pos, "switch needs a default clause");
        return true;
      }
      case SK::Loop: {
        scopes_.emplace_back();
        ++loopDepth_;
        int savedSwitch = switchDepth_;
        switchDepth_ = 0;
        bool ok = resolveBlock(s->loopBody.get(), true);
        if (ok && s->continuing) {
          // The continuing block sees the body's declarations.
          for (auto& c : s->continuing->body) {
            if (c->kind == SK::BreakIf) {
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
      case SK::BreakIf: return fail(s->pos, "break if outside a continuing block");
      case SK::Continue:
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
        fn_->usesDiscard = true;
        return true;
      case SK::ConstAssert: return true;
    }
    return true;
  }

  bool resolveCondition(Expr* e) {
    if (!resolveExpr(e) || !load(e)) return false;
    if (e->type->kind != TK::Bool) return fail(e->pos, "condition must be bool");
    return true;
  }

  bool checkWritable(Expr* e) {
    if (!e->isRef) return fail(e->pos, "cannot assign to a value");
    if (e->access == Access::Read) return fail(e->pos, "cannot assign through a read-only reference");
    if (e->type->isHandle()) return fail(e->pos, "cannot assign a handle");
    return true;
  }

  // Load rule: a reference used as a value.
  bool load(Expr* e) {
    if (e->isRef) {
      if (e->access == Access::Write) return fail(e->pos, "reading a write-only reference");
    }
    if (e->type->kind == TK::Void) return fail(e->pos, "a call without a value used as a value");
    return true;
  }

  // ---------------- abstract numbers ----------------

  static Value convertScalar(const Value& v, const Type* to) { return convertScalarValue(v, to); }
  Value convertValue(const Value& v, const Type* to) { return convertValueTo(v, to, T); }
  // Abstract numbers take the type their context needs; concrete types must match.
  bool convertTo(Expr* e, const Type* to) {
    const Type* from = e->type;
    if (from == to) return true;
    if (from->isAbstract() && canMaterialize(from, to)) {
      if (!e->value) return unsupported(e->pos, "this abstract-typed expression");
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

  bool checkRange(const Value& v, const Type* to) {
    if (!v.elems.empty()) {
      for (auto& e : v.elems)
        if (!checkRange(e, to)) return false;
      return true;
    }
    if (v.type->kind != TK::AbsInt) return true;
    if (to->scalar()->kind == TK::U32) return v.i >= 0 && v.i <= 0xFFFFFFFFll;
    return v.i >= INT32_MIN && v.i <= INT32_MAX;
  }

  bool canMaterialize(const Type* from, const Type* to) {
    if (from->kind == TK::AbsInt) return to->kind == TK::I32 || to->kind == TK::U32 || to->kind == TK::F32 || to->kind == TK::AbsFloat;
    if (from->kind == TK::AbsFloat) return to->kind == TK::F32;
    if (from->kind == to->kind && (from->kind == TK::Vec || from->kind == TK::Mat || from->kind == TK::Array) &&
        from->n == to->n && from->rows == to->rows)
      return canMaterialize(from->elem, to->elem);
    return false;
  }

  const Type* concreteOf(const Type* t) {
    if (t->kind == TK::AbsInt) return T.i32T;
    if (t->kind == TK::AbsFloat) return T.f32T;
    if (t->kind == TK::Vec) return T.vec(t->n, concreteOf(t->elem));
    if (t->kind == TK::Mat) return T.mat(t->n, t->rows, T.f32T);
    if (t->kind == TK::Array) return T.array(concreteOf(t->elem), t->n);
    return t;
  }

  void concretize(Expr* e) {
    if (e->type->isAbstract()) convertTo(e, concreteOf(e->type));
  }

  // Two operands that must share a scalar type: abstract ones follow the other.
  bool unifyScalars(Expr* a, Expr* b) {
    const Type* sa = a->type->scalar();
    const Type* sb = b->type->scalar();
    if (!sa || !sb) return true;
    if (sa == sb) return true;
    if (sa->isAbstract() && !sb->isAbstract()) return convertTo(a, T.withScalar(a->type, sb));
    if (sb->isAbstract() && !sa->isAbstract()) return convertTo(b, T.withScalar(b->type, sa));
    if (sa->isAbstract() && sb->isAbstract()) {
      if (sa->kind == TK::AbsInt) return convertTo(a, T.withScalar(a->type, T.absFloatT));
      return convertTo(b, T.withScalar(b->type, T.absFloatT));
    }
    return fail(b->pos, "operands of different types: " + typeName(a->type) + " and " + typeName(b->type));
  }

  // ---------------- expressions ----------------

  bool resolveExpr(Expr* e) {
    if (e->type) return true;
    switch (e->kind) {
      case EK::Literal: return resolveLiteral(e);
      case EK::Ident: return resolveIdent(e);
      case EK::Call: return resolveCall(e);
      case EK::Index: return resolveIndex(e);
      case EK::Member: return resolveMember(e);
      case EK::Unary: return resolveUnary(e);
      case EK::Binary: return resolveBinary(e);
    }
    return false;
  }

  bool resolveLiteral(Expr* e) {
    Value v;
    if (e->suffix == 'b') {
      v.type = T.boolT;
      v.b = e->boolLit;
    } else if (e->suffix == 'h') {
      return unsupported(e->pos, "f16");
    } else if (e->suffix == 'F' || e->suffix == 'f') {
      std::string text(e->name);
      double d = std::strtod(text.c_str(), nullptr);
      if (!std::isfinite(d)) return fail(e->pos, "float literal out of range");
      if (e->suffix == 'f') {
        if (std::fabs(d) > 3.4028234663852886e38) return fail(e->pos, "f32 literal out of range");
        d = toF32(d);
      }
      v.type = e->suffix == 'f' ? T.f32T : T.absFloatT;
      v.f = d;
    } else {
      std::string text(e->name);
      bool hex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
      errno = 0;
      unsigned long long u = std::strtoull(hex ? text.c_str() + 2 : text.c_str(), nullptr, hex ? 16 : 10);
      if (errno == ERANGE || u > 0x7FFFFFFFFFFFFFFFull) return fail(e->pos, "integer literal out of range");
      v.i = static_cast<int64_t>(u);
      if (e->suffix == 'i') {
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

  bool resolveIdent(Expr* e) {
    Decl* d = lookup(e->name);
    if (!d) return fail(e->pos, "unknown identifier '" + std::string(e->name) + "'");
    e->ref = d;
    switch (d->kind) {
      case DK::Var:
        if (d->global && !resolveGlobalVar(d)) return false;
        e->type = d->type;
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
        if (d->alias && d->alias->kind == EK::Unary && d->alias->args[0]->ref && d->alias->args[0]->ref->global)
          noteGlobal(d->alias->args[0]->ref);
        return true;
      case DK::Struct:
      case DK::Alias:
      case DK::Function:
      case DK::Override: return fail(e->pos, "'" + std::string(e->name) + "' is not a value");
    }
    return false;
  }

  void noteGlobal(Decl* d) {
    if (!fn_) return;
    if (std::find(fn_->globalsUsed.begin(), fn_->globalsUsed.end(), d) == fn_->globalsUsed.end())
      fn_->globalsUsed.push_back(d);
  }

  // Pointers used where a reference is meant (pointer_composite_access).
  void derefPointer(Expr* base) {
    if (base->type->kind == TK::Ptr && !base->isRef) {
      base->space = base->type->space;
      base->access = base->type->access;
      base->type = base->type->elem;
      base->isRef = true;
      base->autoDeref = true;
    }
  }

  bool resolveIndex(Expr* e) {
    Expr* base = e->args[0].get();
    Expr* idx = e->args[1].get();
    if (!resolveExpr(base) || !resolveExpr(idx) || !load(idx)) return false;
    derefPointer(base);
    if (!isIntegerScalar(idx->type) && idx->type->kind != TK::AbsInt) return fail(idx->pos, "index must be i32 or u32");
    if (idx->type->kind == TK::AbsInt) {
      if (idx->value && idx->value->i < 0) return fail(idx->pos, "negative index");
      convertTo(idx, idx->value && idx->value->i > INT32_MAX ? T.u32T : T.i32T);
    }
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
      e->type = T.vec(bt->rows, bt->elem);
      count = bt->n;
    } else {
      return fail(e->pos, "cannot index " + typeName(bt));
    }
    if (idx->value) {
      int64_t i = idx->type->kind == TK::I32 ? static_cast<int32_t>(idx->value->i) : idx->value->i;
      if (i < 0 || (count && i >= count)) return fail(idx->pos, "index out of bounds");
      if (base->value && !base->value->elems.empty()) e->value = base->value->elems[static_cast<size_t>(i)];
    }
    e->isRef = base->isRef;
    e->space = base->space;
    e->access = base->access;
    if (!e->isRef && bt->kind == TK::Array && !idx->value) {
      if (base->kind != EK::Ident) return unsupported(e->pos, "dynamic index into an array value (index a variable instead)");
      if (base->type->isAbstract()) {
        if (!convertTo(base, concreteOf(base->type))) return false;
        e->type = base->type->elem;
      }
    }
    return true;
  }

  static int swizzleIndex(char c) {
    switch (c) {
      case 'x': case 'r': return 0;
      case 'y': case 'g': return 1;
      case 'z': case 'b': return 2;
      case 'w': case 'a': return 3;
    }
    return -1;
  }

  bool resolveMember(Expr* e) {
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
      bool rgba = sw.find_first_of("rgba") != std::string_view::npos;
      bool xyzw = sw.find_first_of("xyzw") != std::string_view::npos;
      if (rgba && xyzw) return fail(e->pos, "swizzle mixes xyzw and rgba");
      Value v;
      for (char c : sw) {
        int k = swizzleIndex(c);
        if (k < 0 || static_cast<uint32_t>(k) >= bt->n) return fail(e->pos, "bad swizzle '" + std::string(sw) + "'");
        if (base->value) v.elems.push_back(base->value->elems[k]);
      }
      e->swizzle = true;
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

  bool resolveUnary(Expr* e) {
    Expr* a = e->args[0].get();
    if (!resolveExpr(a)) return false;
    std::string_view op = e->name;
    if (op == "&") {
      if (!a->isRef) return fail(e->pos, "& needs a reference");
      if (a->swizzle && a->type->kind != TK::Struct && a->kind == EK::Member) return fail(e->pos, "& of a vector component");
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

  Value foldUnary(std::string_view op, const Value& v) {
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

  static Value wrap(Value v) {
    if (v.type->kind == TK::I32) v.i = static_cast<int32_t>(static_cast<uint32_t>(v.i));
    if (v.type->kind == TK::U32) v.i = static_cast<uint32_t>(v.i);
    if (v.type->kind == TK::F32) v.f = toF32(v.f);
    return v;
  }

  bool resolveBinary(Expr* e) {
    Expr* a = e->args[0].get();
    Expr* b = e->args[1].get();
    if (!resolveExpr(a) || !resolveExpr(b) || !load(a) || !load(b)) return false;
    const Type* t = binaryType(e->name, a->type, b, e->pos, a);
    if (!t) return false;
    e->type = t;
    if (a->value && b->value) {
      auto v = foldBinary(e->name, *a->value, *b->value, t);
      if (!v) return fail(e->pos, "this constant expression has no value (division by zero or overflow)");
      e->value = *v;
    }
    return true;
  }

  // Types of `a op b`; converts abstract operands in place. With `a` null
  // (compound assignment) the left type is fixed.
  const Type* binaryType(std::string_view op, const Type* lt, Expr* b, SourcePos pos, Expr* a = nullptr) {
    auto bad = [&]() -> const Type* {
      fail(pos, "bad operands for " + std::string(op) + ": " + typeName(lt) + " and " + typeName(b->type));
      return nullptr;
    };
    if (a && !(op == "<<" || op == ">>")) {
      if (!unifyScalars(a, b)) return nullptr;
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
      if (lt != T.boolT || rt != T.boolT) return bad();
      return T.boolT;
    }
    if (op == "<<" || op == ">>") {
      if (!ls->isIntScalar() || lt->kind == TK::Mat) return bad();
      if (rt->isAbstract()) {
        if (!convertTo(b, T.withScalar(rt, T.u32T))) return nullptr;
        rt = b->type;
      }
      if (rt->scalar()->kind != TK::U32 || rt->width() != lt->width() || (rt->kind == TK::Vec) != (lt->kind == TK::Vec))
        return bad();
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
          if (lt->n != rt->rows) return bad();
          return T.mat(rt->n, lt->rows, T.f32T);
        }
        if (lt->kind == TK::Mat && rt->kind == TK::Vec) return rt->n == lt->n ? T.vec(lt->rows, T.f32T) : bad();
        if (lt->kind == TK::Vec && rt->kind == TK::Mat) return lt->n == rt->rows ? T.vec(rt->n, T.f32T) : bad();
        if (lt->kind == TK::Mat && rt->isScalar()) return lt;
        if (rt->kind == TK::Mat && lt->isScalar()) return rt;
        return bad();
      }
      if (lt->kind == TK::Vec && rt->kind == TK::Vec) return lt->n == rt->n ? lt : bad();
      if (lt->kind == TK::Vec) return lt;
      return rt;
    }
    bool cmp = op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
    if (cmp) {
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

  std::optional<Value> foldBinary(std::string_view op, const Value& a, const Value& b, const Type* rt) {
    // Matrices are not folded.
    if ((a.type && a.type->kind == TK::Mat) || (b.type && b.type->kind == TK::Mat)) return std::nullopt;
    if (!a.elems.empty() || !b.elems.empty()) {
      size_t n = std::max(a.elems.size(), b.elems.size());
      Value r;
      r.type = rt;
      const Type* rs = rt->kind == TK::Vec ? rt->elem : rt;
      for (size_t i = 0; i < n; ++i) {
        const Value& x = a.elems.empty() ? a : a.elems[i];
        const Value& y = b.elems.empty() ? b : b.elems[i];
        auto v = foldBinary(op, x, y, rs);
        if (!v) return std::nullopt;
        r.elems.push_back(*v);
      }
      return r;
    }
    const Type* t = a.type;
    Value r;
    r.type = rt;
    if (rt->kind == TK::Bool) {
      if (op == "&&" || op == "&") r.b = a.b && b.b;
      else if (op == "||" || op == "|") r.b = a.b || b.b;
      else if (t->kind == TK::Bool) r.b = op == "==" ? a.b == b.b : a.b != b.b;
      else if (t->isFloatScalar()) {
        r.b = op == "==" ? a.f == b.f : op == "!=" ? a.f != b.f : op == "<" ? a.f < b.f : op == "<=" ? a.f <= b.f
            : op == ">" ? a.f > b.f : a.f >= b.f;
      } else {
        r.b = op == "==" ? a.i == b.i : op == "!=" ? a.i != b.i : op == "<" ? a.i < b.i : op == "<=" ? a.i <= b.i
            : op == ">" ? a.i > b.i : a.i >= b.i;
      }
      return r;
    }
    if (rt->isFloatScalar()) {
      if (op == "+") r.f = a.f + b.f;
      else if (op == "-") r.f = a.f - b.f;
      else if (op == "*") r.f = a.f * b.f;
      else if (op == "/") r.f = a.f / b.f;
      else if (op == "%") r.f = a.f - b.f * std::trunc(a.f / b.f);
      else return std::nullopt;
      if (!std::isfinite(r.f)) return std::nullopt;
      if (rt->kind == TK::F32 && std::fabs(r.f) > 3.4028234663852886e38) return std::nullopt;
      return wrap(r);
    }
    int64_t x = a.i, y = b.i;
    bool isU = rt->kind == TK::U32;
    if (op == "+") r.i = x + y;
    else if (op == "-") r.i = x - y;
    else if (op == "*") {
      if (rt->kind == TK::AbsInt && x != 0 && (std::llabs(y) > INT64_MAX / std::llabs(x))) return std::nullopt;
      r.i = static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
    } else if (op == "/" || op == "%") {
      if (y == 0) return std::nullopt;
      if (rt->kind == TK::I32 && x == INT32_MIN && y == -1) return std::nullopt;
      r.i = op == "/" ? x / y : x % y;
    } else if (op == "&") r.i = x & y;
    else if (op == "|") r.i = x | y;
    else if (op == "^") r.i = x ^ y;
    else if (op == "<<") {
      if (y >= 32 && rt->kind != TK::AbsInt) return std::nullopt;
      if (y >= 63) return std::nullopt;
      r.i = isU ? static_cast<int64_t>(static_cast<uint32_t>(x) << y) : static_cast<int64_t>(static_cast<uint64_t>(x) << y);
    } else if (op == ">>") {
      if (y >= 32 && rt->kind != TK::AbsInt) return std::nullopt;
      r.i = isU ? static_cast<int64_t>(static_cast<uint32_t>(x) >> y) : (x >> std::min<int64_t>(y, 63));
    } else {
      return std::nullopt;
    }
    if (rt->kind == TK::I32 && (op == "+" || op == "-" || op == "*" || op == "<<") &&
        (r.i < INT32_MIN || r.i > INT32_MAX) && op != "<<")
      return std::nullopt;
    if (rt->kind == TK::U32 && (op == "+" || op == "-" || op == "*") && (r.i < 0 || r.i > 0xFFFFFFFFll))
      return std::nullopt;
    return wrap(r);
  }

  // ---------------- calls ----------------

  bool resolveArgs(Expr* e) {
    for (auto& a : e->args) {
      if (!resolveExpr(a.get())) return false;
      if (a->type->kind == TK::Void) return fail(a->pos, "a call without a value used as an argument");
    }
    return true;
  }

  bool resolveCall(Expr* e) {
    TypeExpr* c = e->callee.get();
    std::string_view n = c->name;
    Decl* d = c->args.empty() && !c->count ? lookup(n) : nullptr;
    if (d && d->kind == DK::Function) return resolveUserCall(e, static_cast<FunctionDecl*>(d));
    if (d && d->kind != DK::Struct && d->kind != DK::Alias) return fail(e->pos, "'" + std::string(n) + "' is not a function");
    if (n == "bitcast") return resolveBitcast(e);
    int bi = (!d && c->args.empty()) ? builtinIndex(n) : -1;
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
    bool inferVec = c->args.empty() && n.size() == 4 && n.substr(0, 3) == "vec" && n[3] >= '2' && n[3] <= '4';
    bool inferMat = c->args.empty() && n.size() == 6 && n.substr(0, 3) == "mat" && n[4] == 'x';
    bool inferArray = c->args.empty() && n == "array";
    if (inferVec) return constructVector(e, n[3] - '0', nullptr);
    if (inferMat) return constructMatrix(e, T.mat(n[3] - '0', n[5] - '0', T.f32T), true);
    if (inferArray) return constructArray(e, nullptr);
    const Type* t = resolveType(c);
    if (!t) return false;
    if (t->isScalar()) return constructScalar(e, t);
    if (t->kind == TK::Vec) return constructVector(e, t->n, t->elem);
    if (t->kind == TK::Mat) return constructMatrix(e, t, false);
    if (t->kind == TK::Array) return constructArray(e, t);
    if (t->kind == TK::Struct) return constructStruct(e, t);
    return fail(e->pos, "cannot construct " + typeName(t));
  }

  // WGSL built-ins outside the subset, named in the refusal.
  static bool otherBuiltin(std::string_view n) {
    static constexpr std::string_view kPrefixes[] = {"atomic", "subgroup", "quad", "textureSampleCompare",
                                                     "textureGather", "textureStore", "textureSampleBaseClampToEdge",
                                                     "textureNumLayers", "workgroupUniformLoad", "textureBarrier",
                                                     "dot4", "pack4x", "unpack4x", "frexp", "modf"};
    for (auto p : kPrefixes)
      if (n.substr(0, p.size()) == p) return true;
    return false;
  }

  bool resolveUserCall(Expr* e, FunctionDecl* f) {
    if (f->stage) return fail(e->pos, "calling an entry point");
    if (fn_ == f) return fail(e->pos, "recursion");
    e->callKind = Expr::CallKind::Function;
    e->fn = f;
    if (!f->returnT && !resolveSignature(f)) return false;
    if (!resolveArgs(e)) return false;
    if (e->args.size() != f->params.size()) return fail(e->pos, "wrong number of arguments to " + std::string(f->name));
    for (size_t i = 0; i < e->args.size(); ++i) {
      Expr* a = e->args[i].get();
      const Type* pt = f->params[i]->type;
      if (!load(a) || !convertTo(a, pt)) return false;
      if (pt->kind == TK::Ptr && pt->space != Space::Function && pt->space != Space::Private) {
        if (!handleArgOk(a, true)) return unsupported(a->pos, "a pointer into a buffer or workgroup variable other than a whole variable as an argument");
      }
      if (pt->isHandle() && !handleArgOk(a, false)) return unsupported(a->pos, "this texture or sampler argument");
      if (pt->kind == TK::Ptr && (pt->space == Space::Function || pt->space == Space::Private)) {
        if (!inoutArgOk(a)) return unsupported(a->pos, "this pointer argument");
      }
    }
    e->type = f->returnT;
    if (std::find(fn_->callees.begin(), fn_->callees.end(), f) == fn_->callees.end()) fn_->callees.push_back(f);
    if (f->usesDiscard) fn_->usesDiscard = true;
    return true;
  }

  // A specialised parameter needs a whole module-scope variable, or a
  // parameter or let that stands for one.
  bool handleArgOk(Expr* a, bool pointer) {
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

  // A function or private pointer becomes an inout parameter: the argument
  // must be a path the writer can name (no calls inside).
  bool inoutArgOk(Expr* a) {
    if (a->kind == EK::Ident) return true;
    if (a->kind == EK::Unary && a->name == "&") return pathWithoutCalls(a->args[0].get());
    return false;
  }
  bool pathWithoutCalls(Expr* e) {
    if (e->kind == EK::Call) return false;
    for (auto& a : e->args)
      if (!pathWithoutCalls(a.get())) return false;
    return true;
  }

  bool resolveBitcast(Expr* e) {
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
      const Type* to32 = s->kind == TK::AbsFloat ? T.f32T : (ts->kind == TK::U32 && !negative ? T.u32T : T.i32T);
      if (!convertTo(a, T.withScalar(a->type, to32))) return false;
    }
    const Type* from = a->type;
    auto ok32 = [](const Type* s) { return s && (s->kind == TK::F32 || s->kind == TK::I32 || s->kind == TK::U32); };
    if (!ok32(from->scalar()) || !ok32(to->scalar()) || from->kind == TK::Mat || to->kind == TK::Mat ||
        from->width() != to->width() || (from->kind == TK::Vec) != (to->kind == TK::Vec))
      return unsupported(e->pos, "bitcast from " + typeName(from) + " to " + typeName(to));
    e->callKind = Expr::CallKind::Bitcast;
    e->constructed = to;
    e->type = to;
    return true;
  }

  bool constructScalar(Expr* e, const Type* t) {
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
    if (a->type->isAbstract() && canMaterialize(a->type, t) && !(a->type->kind == TK::AbsFloat && t->isIntScalar())) {
      if (!convertTo(a, t)) return false;
    }
    e->callKind = a->type == t ? Expr::CallKind::Construct : Expr::CallKind::Convert;
    e->type = t;
    if (a->value) e->value = convertScalar(*a->value, t);
    return true;
  }

  Value zeroValue(const Type* t) {
    if (scalarCount(t) > kMaxValueScalars) return Value{t, 0, 0, false, {}};
    Value v;
    v.type = t;
    if (t->kind == TK::Vec) {
      for (uint32_t i = 0; i < t->n; ++i) v.elems.push_back(zeroValue(t->elem));
    } else if (t->kind == TK::Mat) {
      for (uint32_t i = 0; i < t->n; ++i) v.elems.push_back(zeroValue(T.vec(t->rows, t->elem)));
    } else if (t->kind == TK::Array) {
      for (uint32_t i = 0; i < t->n; ++i) v.elems.push_back(zeroValue(t->elem));
    } else if (t->kind == TK::Struct) {
      for (auto& m : t->st->members) v.elems.push_back(zeroValue(m.type));
    }
    return v;
  }

  // vecN(...) and vecN<T>(...): splat, conversion, or components.
  bool constructVector(Expr* e, uint32_t n, const Type* elem) {
    e->callKind = Expr::CallKind::Construct;
    if (e->args.empty()) {
      if (!elem) elem = T.absIntT;
      e->type = T.vec(n, elem);
      e->constructed = e->type;
      e->value = zeroValue(e->type);
      return true;
    }
    // Conversion from another vector of the same size.
    if (e->args.size() == 1 && e->args[0]->type->kind == TK::Vec && e->args[0]->type->n == n) {
      Expr* a = e->args[0].get();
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
      if (count == 1)
        for (uint32_t i = 1; i < n; ++i) v.elems.push_back(v.elems[0]);
      v.type = e->type;
      e->value = v;
    }
    return true;
  }

  bool constructMatrix(Expr* e, const Type* t, bool infer) {
    (void)infer;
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

  bool constructArray(Expr* e, const Type* t) {
    e->callKind = Expr::CallKind::Construct;
    if (t && scalarCount(t) > kMaxValueScalars)
      return unsupported(e->pos, "a value of more than " + std::to_string(kMaxValueScalars) + " scalars");
    if (!t) {
      if (e->args.empty()) return fail(e->pos, "array() needs elements or a type");
      const Type* common = nullptr;
      for (auto& a : e->args) {
        const Type* at = a->type;
        if (!common || (common->isAbstract() && !at->isAbstract())) common = at;
        else if (common->isAbstract() && at->isAbstract() && common->scalar() && common->scalar()->kind == TK::AbsInt &&
                 at->scalar() && at->scalar()->kind == TK::AbsFloat)
          common = at;
      }
      t = T.array(common, static_cast<uint32_t>(e->args.size()));
    }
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
    if (allConst) e->value = v;
    return true;
  }

  bool constructStruct(Expr* e, const Type* t) {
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
    for (size_t i = 0; i < ms.size(); ++i)
      if (!convertTo(e->args[i].get(), ms[i].type)) return false;
    return true;
  }

  // ---------------- built-in functions ----------------

  bool argCount(Expr* e, size_t lo, size_t hi) {
    if (e->args.size() < lo || e->args.size() > hi)
      return fail(e->pos, "wrong number of arguments to " + std::string(e->callee->name));
    return true;
  }

  // All arguments to one type T (abstract ones follow the concrete ones).
  const Type* sameType(Expr* e, size_t first, size_t count) {
    const Type* common = nullptr;
    for (size_t i = first; i < first + count; ++i) {
      const Type* t = e->args[i]->type;
      if (!common || (common->isAbstract() && !t->isAbstract())) common = t;
    }
    if (common->isAbstract()) common = concreteOf(common);
    for (size_t i = first; i < first + count; ++i)
      if (!convertTo(e->args[i].get(), common)) return nullptr;
    return common;
  }

  bool isFloatish(const Type* t) { return (t->kind == TK::F32) || (t->kind == TK::Vec && t->elem->kind == TK::F32); }
  bool isIntish(const Type* t) {
    const Type* s = t->scalar();
    return t->kind != TK::Mat && s && (s->kind == TK::I32 || s->kind == TK::U32);
  }

  bool resolveBuiltin(Expr* e, Builtin b) {
    for (auto& a : e->args) {
      if (b == Builtin::arrayLength) break;
      if (!load(a.get())) return false;
    }
    auto need = [&](bool cond) {
      if (!cond) fail(e->pos, "bad arguments to " + std::string(e->callee->name));
      return cond;
    };
    switch (b) {
      // One float argument, same result type.
      case Builtin::acos: case Builtin::acosh: case Builtin::asin: case Builtin::asinh: case Builtin::atan:
      case Builtin::atanh: case Builtin::ceil: case Builtin::cos: case Builtin::cosh: case Builtin::degrees:
      case Builtin::exp: case Builtin::exp2: case Builtin::floor: case Builtin::fract: case Builtin::inverseSqrt:
      case Builtin::log: case Builtin::log2: case Builtin::radians: case Builtin::round: case Builtin::saturate:
      case Builtin::sin: case Builtin::sinh: case Builtin::sqrt: case Builtin::tan: case Builtin::tanh:
      case Builtin::trunc: case Builtin::quantizeToF16: case Builtin::dpdx: case Builtin::dpdxCoarse:
      case Builtin::dpdxFine: case Builtin::dpdy: case Builtin::dpdyCoarse: case Builtin::dpdyFine:
      case Builtin::fwidth: case Builtin::fwidthCoarse: case Builtin::fwidthFine: {
        if (!argCount(e, 1, 1)) return false;
        const Type* t = sameType(e, 0, 1);
        if (!t || !need(isFloatish(t))) return false;
        e->type = t;
        return true;
      }
      case Builtin::abs: case Builtin::sign: {
        if (!argCount(e, 1, 1)) return false;
        const Type* t = sameType(e, 0, 1);
        if (!t || !need(isFloatish(t) || isIntish(t))) return false;
        if (b == Builtin::sign && t->scalar()->kind == TK::U32) return need(false);
        e->type = t;
        return true;
      }
      case Builtin::min: case Builtin::max: case Builtin::clamp: {
        size_t n = b == Builtin::clamp ? 3 : 2;
        if (!argCount(e, n, n)) return false;
        const Type* t = sameType(e, 0, n);
        if (!t || !need(isFloatish(t) || isIntish(t))) return false;
        e->type = t;
        return true;
      }
      case Builtin::atan2: case Builtin::pow: case Builtin::step: case Builtin::reflect: {
        if (!argCount(e, 2, 2)) return false;
        const Type* t = sameType(e, 0, 2);
        if (!t || !need(isFloatish(t))) return false;
        if (b == Builtin::reflect && !need(t->kind == TK::Vec)) return false;
        e->type = t;
        return true;
      }
      case Builtin::fma: case Builtin::smoothstep: case Builtin::faceForward: {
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
        const Type* ct = c->type->isAbstract() ? (c->type->isScalar() ? T.f32T : t) : c->type;
        if (!convertTo(c, ct)) return false;
        if (!need(ct == t || ct == T.f32T)) return false;
        e->type = t;
        return true;
      }
      case Builtin::refract: {
        if (!argCount(e, 3, 3)) return false;
        const Type* t = sameType(e, 0, 2);
        if (!t || !need(t->kind == TK::Vec && t->elem->kind == TK::F32) || !convertTo(e->args[2].get(), T.f32T)) return false;
        e->type = t;
        return true;
      }
      case Builtin::dot: case Builtin::distance: case Builtin::cross: {
        if (!argCount(e, 2, 2)) return false;
        const Type* t = sameType(e, 0, 2);
        if (!t) return false;
        if (b == Builtin::cross) {
          if (!need(t->kind == TK::Vec && t->n == 3 && t->elem->kind == TK::F32)) return false;
          e->type = t;
          return true;
        }
        if (b == Builtin::dot) {
          if (!need(t->kind == TK::Vec && (isFloatish(t) || isIntish(t)))) return false;
          e->type = t->elem;
          return true;
        }
        if (!need(isFloatish(t))) return false;
        e->type = T.f32T;
        return true;
      }
      case Builtin::length: case Builtin::normalize: {
        if (!argCount(e, 1, 1)) return false;
        const Type* t = sameType(e, 0, 1);
        if (!t || !need(isFloatish(t))) return false;
        if (b == Builtin::normalize && !need(t->kind == TK::Vec)) return false;
        e->type = b == Builtin::length ? T.f32T : t;
        return true;
      }
      case Builtin::ldexp: {
        if (!argCount(e, 2, 2)) return false;
        const Type* t = sameType(e, 0, 1);
        if (!t || !need(isFloatish(t))) return false;
        if (!convertTo(e->args[1].get(), T.withScalar(t, T.i32T))) return false;
        e->type = t;
        return true;
      }
      case Builtin::determinant: case Builtin::transpose: {
        if (!argCount(e, 1, 1)) return false;
        const Type* t = sameType(e, 0, 1);
        if (!t || !need(t->kind == TK::Mat)) return false;
        if (b == Builtin::determinant) {
          if (!need(t->n == t->rows)) return false;
          e->type = T.f32T;
        } else {
          e->type = T.mat(t->rows, t->n, T.f32T);
        }
        return true;
      }
      case Builtin::all: case Builtin::any: {
        if (!argCount(e, 1, 1)) return false;
        const Type* t = e->args[0]->type;
        if (!need(t->scalar() && t->scalar()->kind == TK::Bool && t->kind != TK::Mat)) return false;
        e->type = T.boolT;
        return true;
      }
      case Builtin::select: {
        if (!argCount(e, 3, 3)) return false;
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
        if (!need(p->type->kind == TK::Ptr && p->type->elem->kind == TK::Array && p->type->elem->n == 0 &&
                  p->type->space == Space::Storage))
          return false;
        if (!(p->kind == EK::Unary && p->name == "&") && !(p->kind == EK::Ident && p->ref &&
                                                           (p->ref->kind == DK::Param || p->ref->alias)))
          return unsupported(p->pos, "this arrayLength argument");
        e->type = T.u32T;
        return true;
      }
      case Builtin::countLeadingZeros: case Builtin::countOneBits: case Builtin::countTrailingZeros:
      case Builtin::firstLeadingBit: case Builtin::firstTrailingBit: case Builtin::reverseBits: {
        if (!argCount(e, 1, 1)) return false;
        const Type* t = sameType(e, 0, 1);
        if (!t || !need(isIntish(t))) return false;
        e->type = t;
        return true;
      }
      case Builtin::extractBits: {
        if (!argCount(e, 3, 3)) return false;
        const Type* t = sameType(e, 0, 1);
        if (!t || !need(isIntish(t)) || !convertTo(e->args[1].get(), T.u32T) || !convertTo(e->args[2].get(), T.u32T))
          return false;
        e->type = t;
        return true;
      }
      case Builtin::insertBits: {
        if (!argCount(e, 4, 4)) return false;
        const Type* t = sameType(e, 0, 2);
        if (!t || !need(isIntish(t)) || !convertTo(e->args[2].get(), T.u32T) || !convertTo(e->args[3].get(), T.u32T))
          return false;
        e->type = t;
        return true;
      }
      case Builtin::pack4x8snorm: case Builtin::pack4x8unorm:
        if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.vec(4, T.f32T))) return false;
        e->type = T.u32T;
        return true;
      case Builtin::pack2x16snorm: case Builtin::pack2x16unorm: case Builtin::pack2x16float:
        if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.vec(2, T.f32T))) return false;
        e->type = T.u32T;
        return true;
      case Builtin::unpack4x8snorm: case Builtin::unpack4x8unorm:
        if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.u32T)) return false;
        e->type = T.vec(4, T.f32T);
        return true;
      case Builtin::unpack2x16snorm: case Builtin::unpack2x16unorm: case Builtin::unpack2x16float:
        if (!argCount(e, 1, 1) || !convertTo(e->args[0].get(), T.u32T)) return false;
        e->type = T.vec(2, T.f32T);
        return true;
      case Builtin::workgroupBarrier: case Builtin::storageBarrier:
        if (!argCount(e, 0, 0)) return false;
        if (fn_ && fn_->stage && fn_->stage != Stage::Compute) return fail(e->pos, "barrier outside a compute shader");
        e->type = T.voidT;
        return true;
      case Builtin::textureSample: case Builtin::textureSampleBias: case Builtin::textureSampleLevel:
      case Builtin::textureSampleGrad: case Builtin::textureLoad: case Builtin::textureDimensions:
      case Builtin::textureNumLevels: case Builtin::textureNumSamples: return resolveTextureCall(e, b);
      case Builtin::Count: break;
    }
    return fail(e->pos, "unknown built-in");
  }

  static uint32_t coordWidth(TextureDim d) {
    switch (d) {
      case TextureDim::D1: return 1;
      case TextureDim::D2: case TextureDim::D2Array: return 2;
      default: return 3;
    }
  }
  static bool arrayed(TextureDim d) { return d == TextureDim::D2Array || d == TextureDim::CubeArray; }

  bool resolveTextureCall(Expr* e, Builtin b) {
    if (e->args.empty() || e->args[0]->type->kind != TK::Texture)
      return fail(e->pos, "first argument of " + std::string(e->callee->name) + " must be a texture");
    const Type* tex = e->args[0]->type;
    if (!handleArgOk(e->args[0].get(), false)) return unsupported(e->args[0]->pos, "this texture argument");
    uint32_t cw = coordWidth(tex->dim);
    const Type* texel = tex->sample == SampleType::Depth ? T.f32T
                        : T.vec(4, tex->sample == SampleType::Sint   ? T.i32T
                                   : tex->sample == SampleType::Uint ? T.u32T
                                                                     : T.f32T);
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
        if (e->args.size() == 2 && (tex->multisampled || !intScalar(e->args[1].get()))) return bad();
        uint32_t w = tex->dim == TextureDim::D1 ? 1 : tex->dim == TextureDim::D3 ? 3 : 2;
        e->type = w == 1 ? T.u32T : T.vec(w, T.u32T);
        return true;
      }
      case Builtin::textureNumLevels:
      case Builtin::textureNumSamples:
        if (!argCount(e, 1, 1)) return false;
        if ((b == Builtin::textureNumSamples) != tex->multisampled) return bad();
        e->type = T.u32T;
        return true;
      case Builtin::textureLoad: {
        size_t n = arrayed(tex->dim) ? 4 : 3;
        if (tex->dim == TextureDim::Cube || tex->dim == TextureDim::CubeArray) return bad();
        if (!argCount(e, n, n)) return false;
        if (!intCoord(e->args[1].get(), cw)) return bad();
        if (arrayed(tex->dim) && !intScalar(e->args[2].get())) return bad();
        if (!intScalar(e->args.back().get())) return bad();
        e->type = texel;
        return true;
      }
      default: break;
    }
    // Sampling.
    if (tex->multisampled) return bad();
    if (tex->sample != SampleType::Float && tex->sample != SampleType::Depth) return bad();
    if (e->args.size() < 3 || e->args[1]->type->kind != TK::Sampler || e->args[1]->type->comparison) return bad();
    if (!handleArgOk(e->args[1].get(), false)) return unsupported(e->args[1]->pos, "this sampler argument");
    size_t i = 2;
    if (!convertTo(e->args[i++].get(), cw == 1 ? T.f32T : T.vec(cw, T.f32T))) return false;
    if (arrayed(tex->dim)) {
      if (i >= e->args.size() || !intScalar(e->args[i++].get())) return bad();
    }
    if (b == Builtin::textureSampleBias || b == Builtin::textureSampleLevel) {
      if (i >= e->args.size()) return bad();
      Expr* lvl = e->args[i++].get();
      if (tex->sample == SampleType::Depth && b == Builtin::textureSampleLevel) {
        if (!intScalar(lvl)) return bad();
      } else if (!convertTo(lvl, T.f32T)) {
        return false;
      }
      if (tex->sample == SampleType::Depth && b == Builtin::textureSampleBias) return bad();
    } else if (b == Builtin::textureSampleGrad) {
      if (i + 1 >= e->args.size()) return bad();
      if (!convertTo(e->args[i++].get(), cw == 1 ? T.f32T : T.vec(cw, T.f32T))) return false;
      if (!convertTo(e->args[i++].get(), cw == 1 ? T.f32T : T.vec(cw, T.f32T))) return false;
    }
    if (i < e->args.size()) {
      // Offsets must be constant expressions.
      Expr* off = e->args[i++].get();
      if (!off->value || !intCoord(off, cw == 3 && tex->dim == TextureDim::D3 ? 3 : 2)) return bad();
      if (tex->dim == TextureDim::Cube || tex->dim == TextureDim::CubeArray) return bad();
    }
    if (i != e->args.size()) return bad();
    if (fn_ && fn_->stage && fn_->stage != Stage::Fragment &&
        (b == Builtin::textureSample || b == Builtin::textureSampleBias))
      return fail(e->pos, std::string(e->callee->name) + " outside a fragment shader");
    e->type = texel;
    return true;
  }
};

}  // namespace

ResolveResult resolve(Module& module) {
  Resolver r(module);
  ResolveResult out;
  out.ok = r.run();
  if (!out.ok) {
    out.error = r.error;
    if (out.error.message.empty()) out.error.message = "invalid module";
  }
  return out;
}

}  // namespace wgsl
