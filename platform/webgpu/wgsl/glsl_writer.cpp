#include "glsl_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "builtins.h"
#include "glsl_names.h"
#include "host_layout.h"
#include "resolver.h"

namespace wgsl {
namespace {

std::string u32s(uint64_t v) { return std::to_string(v) + "u"; }

std::string floatLiteral(double d) {
  float f = static_cast<float>(d);
  if (std::isnan(f)) return "uintBitsToFloat(0x7fc00000u)";
  if (std::isinf(f)) return f > 0 ? "uintBitsToFloat(0x7f800000u)" : "uintBitsToFloat(0xff800000u)";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  if (f == 0 && std::signbit(f)) s = "-0.0";
  return s;
}

std::string intLiteral(int64_t i) {
  if (i == INT32_MIN) return "(-2147483647 - 1)";
  return std::to_string(i);
}

// Shared by every entry point of one module.
struct ModuleState {
  ModuleState(Module& module, const Options& options, Result& r) : m(module), opt(options), result(r) {}
  Module& m;
  const Options& opt;
  Result& result;
  std::map<std::pair<Decl*, Decl*>, uint32_t> pairs;  // (texture, sampler or null) -> combinedSamplers index
  std::map<Decl*, uint32_t> resources;                 // variable -> Result::resources index
  std::map<Decl*, std::string> names;                  // module-scope GLSL names
  std::set<std::string> globalNames;
  uint32_t nextExtraUnit = 0;
  Error error;
  bool ok = true;
  bool fail(SourcePos pos, const std::string& msg) {
    if (ok) {
      ok = false;
      error = {pos.line, pos.column, msg};
    }
    return false;
  }
};

std::optional<uint32_t> overrideFor(const Options& o, uint32_t group, uint32_t binding) {
  for (auto& b : o.bindings)
    if (b.group == group && b.binding == binding) return b.glBinding;
  return std::nullopt;
}

constexpr size_t kMaxInstances = 1024;

class EntryWriter {
 public:
  EntryWriter(ModuleState& ms, FunctionDecl* ep) : ms_(ms), T(ms.m.types), ep_(ep) {}

  bool write(EntryPoint& out) {
    out.name = std::string(ep_->name);
    out.stage = *ep_->stage;
    out.workgroupSize = ep_->workgroupSize;
    std::string mainBody;
    if (!writeMain(out, mainBody)) return false;
    std::string text = "#version 450 core\n";
    if (usesBaseInstance_) text += "#extension GL_ARB_shader_draw_parameters : require\n";
    if (out.stage == Stage::Compute) {
      text += "layout(local_size_x = " + std::to_string(ep_->workgroupSize[0]) +
              ", local_size_y = " + std::to_string(ep_->workgroupSize[1]) +
              ", local_size_z = " + std::to_string(ep_->workgroupSize[2]) + ") in;\n";
    }
    std::string globalText = globals(out);
    std::string structText = structs();
    text += structText;
    text += constDecls_;
    text += globalText;
    text += ioDecls_;
    text += helpers_;
    text += functions_;
    text += "void main() {\n" + mainBody + "}\n";
    // Texture reads without a sampler take whichever combined sampler of
    // that texture this shader has.
    text = resolveLoadPlaceholders(text, out);
    if (!ms_.ok) return false;
    out.glsl = std::move(text);
    out.usesImmediates = usesImmediates_;
    out.writesFragDepth = writesDepth_;
    out.dualSourceBlending = dualSource_;
    out.discards = ep_->usesDiscard;
    return true;
  }

 private:
  ModuleState& ms_;
  TypeTable& T;
  FunctionDecl* ep_;
  std::string helpers_, functions_, ioDecls_;
  std::set<std::string> helperKeys_;
  std::map<std::string, std::string> instances_;
  std::vector<Decl*> globalsUsed_;
  std::set<StructDecl*> structsUsed_;
  std::vector<uint32_t> pairsUsed_;
  std::map<Decl*, Decl*> subst_;  // specialised parameter -> module-scope variable
  std::map<Decl*, std::string> localNames_;
  std::set<std::string> fnNames_;
  int tmp_ = 0;
  bool usesImmediates_ = false, writesDepth_ = false, dualSource_ = false, usesBaseInstance_ = false;
  std::set<Decl*> loadTextures_;

  bool fail(SourcePos pos, const std::string& msg) { return ms_.fail(pos, msg); }
  bool unsupported(SourcePos pos, const std::string& msg) { return ms_.fail(pos, "not supported: " + msg); }

  // ---------------- names and types ----------------

  std::string globalName(Decl* d) {
    auto it = ms_.names.find(d);
    if (it != ms_.names.end()) return it->second;
    std::string n = safeName(d->name, ms_.globalNames);
    ms_.globalNames.insert(n);
    ms_.names[d] = n;
    return n;
  }

  std::string localName(Decl* d) {
    auto it = localNames_.find(d);
    if (it != localNames_.end()) return it->second;
    std::string n = safeName(d->name, [&](const std::string& x) { return fnNames_.count(x) || ms_.globalNames.count(x); });
    fnNames_.insert(n);
    localNames_[d] = n;
    return n;
  }

  std::string scalarName(const Type* s) {
    switch (s->kind) {
      case TK::Bool: return "bool";
      case TK::I32: return "int";
      case TK::U32: return "uint";
      case TK::F32: return "float";
      default: return "float";
    }
  }
  std::string vecPrefix(const Type* s) {
    switch (s->kind) {
      case TK::Bool: return "b";
      case TK::I32: return "i";
      case TK::U32: return "u";
      default: return "";
    }
  }

  // Base type name and array dimensions (outermost first).
  std::string typeBase(const Type* t, std::string& dims) {
    switch (t->kind) {
      case TK::Void: return "void";
      case TK::Bool:
      case TK::I32:
      case TK::U32:
      case TK::F32: return scalarName(t);
      case TK::Vec: return vecPrefix(t->elem) + "vec" + std::to_string(t->n);
      case TK::Mat: return "mat" + std::to_string(t->n) + "x" + std::to_string(t->rows);
      case TK::Array:
        dims += "[" + (t->n ? std::to_string(t->n) : std::string()) + "]";
        return typeBase(t->elem, dims);
      case TK::Struct:
        noteStruct(t->st);
        return globalName(t->st);
      default: return "?";
    }
  }
  std::string glslType(const Type* t) {
    std::string dims;
    std::string b = typeBase(t, dims);
    return b + dims;
  }
  // "T name" with array dimensions after the name.
  std::string declare(const Type* t, const std::string& name) {
    std::string dims;
    std::string b = typeBase(t, dims);
    return b + " " + name + dims;
  }

  void noteStruct(StructDecl* s) {
    if (structsUsed_.insert(s).second)
      for (auto& m : s->members) glslType(m.type);
  }

  std::string memberName(const StructMember& m) {
    static const std::set<std::string> none;
    return safeName(m.name, none);
  }

  // ---------------- values ----------------

  std::string valueText(const Value& v, const Type* t) {
    switch (t->kind) {
      case TK::Bool: return v.b ? "true" : "false";
      case TK::I32: return intLiteral(static_cast<int32_t>(v.i));
      case TK::U32: return u32s(static_cast<uint32_t>(v.i));
      case TK::F32: return floatLiteral(v.f);
      case TK::AbsInt: return intLiteral(v.i);
      case TK::AbsFloat: return floatLiteral(v.f);
      case TK::Vec:
      case TK::Mat:
      case TK::Array: {
        const Type* et = t->kind == TK::Mat ? T.vec(t->rows, t->elem) : t->elem;
        std::string s = glslType(t) + "(";
        for (size_t i = 0; i < v.elems.size(); ++i) s += (i ? ", " : "") + valueText(v.elems[i], et);
        return s + ")";
      }
      case TK::Struct: {
        std::vector<std::string> parts;
        for (size_t i = 0; i < v.elems.size(); ++i) parts.push_back(valueText(v.elems[i], t->st->members[i].type));
        return structConstruct(t->st, parts);
      }
      default: return "?";
    }
  }

  std::string structConstruct(StructDecl* s, const std::vector<std::string>& parts) {
    noteStruct(s);
    std::string r = globalName(s) + "(";
    bool first = true;
    auto add = [&](const std::string& x) {
      r += (first ? "" : ", ") + x;
      first = false;
    };
    for (size_t i = 0; i < parts.size(); ++i) {
      uint32_t pads = i < s->padBefore.size() ? s->padBefore[i] : 0;
      for (uint32_t k = 0; k < pads; ++k) add("0u");
      add(parts[i]);
    }
    for (uint32_t k = 0; k < s->padAfter; ++k) add("0u");
    return r + ")";
  }

  std::string zeroOf(const Type* t) {
    Value v;
    std::function<Value(const Type*)> zero = [&](const Type* ty) {
      Value z;
      z.type = ty;
      if (ty->kind == TK::Vec || ty->kind == TK::Array) {
        for (uint32_t i = 0; i < ty->n; ++i) z.elems.push_back(zero(ty->elem));
      } else if (ty->kind == TK::Mat) {
        for (uint32_t i = 0; i < ty->n; ++i) z.elems.push_back(zero(T.vec(ty->rows, ty->elem)));
      } else if (ty->kind == TK::Struct) {
        for (auto& m : ty->st->members) z.elems.push_back(zero(m.type));
      }
      return z;
    };
    return valueText(zero(t), t);
  }

  // ---------------- helpers ----------------

  void helper(const std::string& key, const std::string& text) {
    if (helperKeys_.insert(key).second) helpers_ += text;
  }

  // Integer division and remainder as WGSL defines them: x / 0 is x, x % 0
  // is 0, and INT_MIN / -1 is INT_MIN (remainder 0).
  std::string divHelper(const Type* t, bool rem) {
    std::string ty = glslType(t);
    const Type* s = t->scalar();
    std::string name = rem ? "_qv_rem" : "_qv_div";
    std::string key = name + ty;
    std::string body;
    if (t->kind == TK::Vec) {
      std::string n = std::to_string(t->n);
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

  std::string fmodHelper(const Type* t) {
    std::string ty = glslType(t);
    helper("_qv_fmod" + ty, ty + " _qv_fmod(" + ty + " a, " + ty + " b) {\n  return a - b * trunc(a / b);\n}\n");
    return "_qv_fmod";
  }

  // Float to integer conversions saturate in WGSL.
  std::string f2iHelper(const Type* to) {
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

  // ---------------- expressions ----------------

  // The module-scope variable a handle or pointer expression stands for,
  // through parameters being specialised and lets.
  Decl* rootGlobal(Expr* e) {
    if (e->kind == EK::Unary && e->name == "&") return rootGlobal(e->args[0].get());
    if (e->kind != EK::Ident || !e->ref) return nullptr;
    Decl* d = e->ref;
    if (d->global) return d;
    if (d->kind == DK::Param) {
      auto it = subst_.find(d);
      return it == subst_.end() ? nullptr : it->second;
    }
    if (d->alias) return rootGlobal(d->alias);
    return nullptr;
  }

  void noteGlobal(Decl* d) {
    if (std::find(globalsUsed_.begin(), globalsUsed_.end(), d) == globalsUsed_.end()) globalsUsed_.push_back(d);
    if (d->space == Space::Immediate) usesImmediates_ = true;
  }

  // Path of a buffer variable as a value or lvalue.
  std::string varPath(Decl* d) {
    noteGlobal(d);
    std::string n = globalName(d);
    if ((d->space == Space::Uniform || d->space == Space::Storage || d->space == Space::Immediate) &&
        d->type->kind != TK::Struct)
      return n + "._qv_v";
    return n;
  }

  bool isBlockStruct(Decl* d) {
    return (d->space == Space::Uniform || d->space == Space::Storage || d->space == Space::Immediate) &&
           d->type->kind == TK::Struct;
  }

  std::string expr(Expr* e) {
    if (!ms_.ok) return "";
    if (e->value && !e->isRef && e->type && e->type->kind != TK::Ptr) {
      // A const array or struct indexed at run time is declared once and named.
      if (e->kind == EK::Ident && e->ref && e->ref->kind == DK::Const &&
          (e->type->kind == TK::Array || e->type->kind == TK::Struct))
        return constName(e->ref, e->type);
      return valueText(*e->value, e->type);
    }
    switch (e->kind) {
      case EK::Literal: return valueText(*e->value, e->type);
      case EK::Ident: return ident(e);
      case EK::Call: return call(e);
      case EK::Index: return index(e);
      case EK::Member: return member(e);
      case EK::Unary: return unary(e);
      case EK::Binary: return binary(e);
    }
    return "";
  }

  std::map<Decl*, std::string> constNames_;
  std::string constDecls_;
  std::string constName(Decl* d, const Type* t) {
    auto it = constNames_.find(d);
    if (it != constNames_.end()) return it->second;
    std::string n = d->global ? globalName(d) : safeName(d->name, ms_.globalNames);
    ms_.globalNames.insert(n);
    Value v = convertValueTo(*d->value, t, T);
    constDecls_ += "const " + declare(t, n) + " = " + valueText(v, t) + ";\n";
    constNames_[d] = n;
    return n;
  }

  std::string ident(Expr* e) {
    Decl* d = e->ref;
    if (d->alias) return expr(d->alias->kind == EK::Unary && d->alias->name == "&" ? d->alias->args[0].get() : d->alias);
    if (d->kind == DK::Param) {
      auto it = subst_.find(d);
      if (it != subst_.end()) {
        Decl* g = it->second;
        if (g->type->isHandle()) return globalName(g);
        return isBlockStruct(g) ? wholeBlock(g, e->pos) : varPath(g);
      }
      return localName(d);
    }
    if (d->global) {
      if (d->kind == DK::Var) {
        if (d->space == Space::Handle) {
          noteGlobal(d);
          return globalName(d);
        }
        if (isBlockStruct(d)) return wholeBlock(d, e->pos);
        return varPath(d);
      }
      return globalName(d);
    }
    return localName(d);
  }

  // A whole buffer of struct type used as a value: built member by member.
  std::string wholeBlock(Decl* d, SourcePos pos) {
    noteGlobal(d);
    StructDecl* s = d->type->st;
    std::vector<std::string> parts;
    for (auto& m : s->members) {
      if (m.type->kind == TK::Array && m.type->n == 0) {
        unsupported(pos, "loading a whole buffer with a run-time-sized array");
        return "";
      }
      parts.push_back(globalName(d) + "." + memberName(m));
    }
    return structConstruct(s, parts);
  }

  // The base of a member access or index, with block variables giving their
  // instance rather than a value.
  std::string basePath(Expr* b) {
    Decl* g = nullptr;
    if (b->kind == EK::Ident) {
      g = b->ref && b->ref->global ? b->ref : rootGlobal(b);
    } else if (b->kind == EK::Unary && b->name == "*") {
      g = rootGlobal(b->args[0].get());
    }
    if (g && g->kind == DK::Var && isBlockStruct(g)) {
      noteGlobal(g);
      return globalName(g);
    }
    if (b->kind == EK::Unary && b->name == "*") return expr(b->args[0].get());
    return expr(b);
  }

  std::string member(Expr* e) {
    Expr* b = e->args[0].get();
    std::string base = basePath(b);
    if (b->type->kind == TK::Struct) return base + "." + memberName(b->type->st->members[e->memberIndex]);
    // Swizzle of a vector value.
    return paren(base) + "." + std::string(e->name);
  }

  static std::string paren(const std::string& s) {
    bool simple = true;
    int depth = 0;
    for (char c : s) {
      if (c == '(' || c == '[') ++depth;
      if (c == ')' || c == ']') --depth;
      if (depth == 0 && (c == ' ' || c == '-' || c == '+' || c == '*' || c == '/' || c == '?' || c == '!')) simple = false;
    }
    return simple ? s : "(" + s + ")";
  }

  std::string index(Expr* e) {
    Expr* b = e->args[0].get();
    Expr* i = e->args[1].get();
    std::string base = basePath(b);
    const Type* bt = b->type;
    std::string idx = expr(i);
    bool runtimeSized = bt->kind == TK::Array && bt->n == 0;
    if ((i->value && !runtimeSized) || !ms_.opt.clampIndices) return paren(base) + "[" + idx + "]";
    std::string u = i->type->kind == TK::U32 ? idx : "uint(" + idx + ")";
    std::string limit;
    if (bt->kind == TK::Array && bt->n == 0)
      limit = "uint(" + base + ".length()) - 1u";
    else
      limit = u32s(bt->n - 1);
    return paren(base) + "[min(" + u + ", " + limit + ")]";
  }

  std::string unary(Expr* e) {
    Expr* a = e->args[0].get();
    std::string op(e->name);
    if (op == "&") return expr(a);
    if (op == "*") {
      Decl* g = rootGlobal(a);
      if (g && g->kind == DK::Var && g->global) return isBlockStruct(g) ? wholeBlock(g, e->pos) : varPath(g);
      return expr(a);
    }
    std::string x = expr(a);
    if (op == "!" && a->type->kind == TK::Vec) return "not(" + x + ")";
    return "(" + op + paren(x) + ")";
  }

  // Splats a scalar operand to the other side's vector type.
  std::string splat(Expr* a, const Type* to) { return splatText(expr(a), a, to); }
  std::string splatText(const std::string& x, Expr* a, const Type* to) {
    if (a->type->kind != TK::Vec && to->kind == TK::Vec) return glslType(to) + "(" + x + ")";
    return x;
  }

  std::string binary(Expr* e) {
    Expr* a = e->args[0].get();
    Expr* b = e->args[1].get();
    std::string op(e->name);
    const Type* lt = a->type;
    const Type* rt = b->type;
    const Type* s = lt->scalar();
    // Operands in source order: writing them may allocate names and units.
    std::string sa = expr(a);
    std::string sb = expr(b);
    if (op == "/" || op == "%") {
      if (s && s->isIntScalar() && lt->kind != TK::Mat) {
        const Type* t = e->type;
        return divHelper(t, op == "%") + "(" + splatText(sa, a, t) + ", " + splatText(sb, b, t) + ")";
      }
      if (op == "%") {
        const Type* t = e->type;
        return fmodHelper(t) + "(" + splatText(sa, a, t) + ", " + splatText(sb, b, t) + ")";
      }
    }
    if (op == "<<" || op == ">>") {
      std::string mask = rt->kind == TK::Vec ? glslType(rt) + "(31u)" : "31u";
      return "(" + paren(sa) + " " + op + " (" + paren(sb) + " & " + mask + "))";
    }
    bool vecCmp = lt->kind == TK::Vec && (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=");
    if (vecCmp) {
      const char* fn = op == "==" ? "equal" : op == "!=" ? "notEqual" : op == "<" ? "lessThan" : op == "<=" ? "lessThanEqual"
                     : op == ">" ? "greaterThan" : "greaterThanEqual";
      return std::string(fn) + "(" + sa + ", " + sb + ")";
    }
    if (s && s->kind == TK::Bool && (op == "&" || op == "|")) {
      // Both sides are evaluated, unlike && and ||.
      if (lt->kind == TK::Vec) {
        std::string u = "uvec" + std::to_string(lt->n);
        return glslType(lt) + "(" + u + "(" + sa + ") " + op + " " + u + "(" + sb + "))";
      }
      return "bool(uint(" + sa + ") " + op + " uint(" + sb + "))";
    }
    if (s && s->kind == TK::Bool && lt->kind == TK::Vec && (op == "&&" || op == "||")) {
      return unsupported(e->pos, "&& or || on vectors"), "";
    }
    return "(" + paren(sa) + " " + op + " " + paren(sb) + ")";
  }

  // ---------------- calls ----------------

  std::string args(Expr* e, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < e->args.size(); ++i) s += (i > from ? ", " : "") + expr(e->args[i].get());
    return s;
  }

  std::string call(Expr* e) {
    switch (e->callKind) {
      case Expr::CallKind::Function: return userCall(e);
      case Expr::CallKind::Builtin: return builtinCall(e);
      case Expr::CallKind::Bitcast: return bitcast(e);
      case Expr::CallKind::Convert: return convert(e);
      case Expr::CallKind::Construct: return construct(e);
      default: break;
    }
    unsupported(e->pos, "this call");
    return "";
  }

  std::string construct(Expr* e) {
    const Type* t = e->type;
    if (t->kind == TK::Struct) {
      std::vector<std::string> parts;
      for (auto& a : e->args) parts.push_back(expr(a.get()));
      return structConstruct(t->st, parts);
    }
    if (t->isScalar() && e->args.size() == 1) return expr(e->args[0].get());
    return glslType(t) + "(" + args(e) + ")";
  }

  std::string convert(Expr* e) {
    const Type* to = e->type;
    Expr* a = e->args[0].get();
    const Type* from = a->type;
    if (from->scalar()->kind == TK::F32 && (to->scalar()->kind == TK::I32 || to->scalar()->kind == TK::U32))
      return f2iHelper(to) + "(" + expr(a) + ")";
    return glslType(to) + "(" + expr(a) + ")";
  }

  std::string bitcast(Expr* e) {
    const Type* to = e->type;
    Expr* a = e->args[0].get();
    TK f = a->type->scalar()->kind, t = to->scalar()->kind;
    std::string x = expr(a);
    if (f == t) return x;
    if (f == TK::F32) return (t == TK::U32 ? "floatBitsToUint(" : "floatBitsToInt(") + x + ")";
    if (t == TK::F32) return (f == TK::U32 ? "uintBitsToFloat(" : "intBitsToFloat(") + x + ")";
    return glslType(to) + "(" + x + ")";
  }

  std::string userCall(Expr* e) {
    FunctionDecl* f = e->fn;
    std::map<Decl*, Decl*> spec;
    std::string key(f->name);
    if (f->hasHandleParams) {
      for (size_t i = 0; i < f->params.size(); ++i) {
        Decl* p = f->params[i].get();
        bool special = p->type->isHandle() ||
                       (p->type->kind == TK::Ptr && p->type->space != Space::Function && p->type->space != Space::Private);
        if (!special) continue;
        Decl* g = rootGlobal(e->args[i].get());
        if (!g) return unsupported(e->args[i]->pos, "this pointer or handle argument"), "";
        spec[p] = g;
        key += "|" + std::to_string(reinterpret_cast<uintptr_t>(g));
      }
    }
    std::string name = instance(f, spec, key);
    std::string s = name + "(";
    bool first = true;
    for (size_t i = 0; i < e->args.size(); ++i) {
      if (spec.count(f->params[i].get())) continue;
      s += (first ? "" : ", ") + expr(e->args[i].get());
      first = false;
    }
    return s + ")";
  }

  // The GLSL function for `f` with `spec` substituted, written on first use.
  std::string instance(FunctionDecl* f, const std::map<Decl*, Decl*>& spec, const std::string& key) {
    auto it = instances_.find(key);
    if (it != instances_.end()) return it->second;
    // Specialisation multiplies functions by their buffer and texture
    // arguments; a module that needs this many is not one of ours.
    if (instances_.size() >= kMaxInstances) {
      unsupported(f->pos, "more than " + std::to_string(kMaxInstances) + " specialised functions");
      return "";
    }
    std::string name = globalName(f);
    if (!spec.empty()) {
      for (auto& [p, g] : spec) name += "_" + globalName(g);
      name = safeName(name, ms_.globalNames);
      ms_.globalNames.insert(name);
    }
    instances_[key] = name;
    functions_ += functionText(f, spec, name);
    return name;
  }

  std::string functionText(FunctionDecl* f, const std::map<Decl*, Decl*>& spec, const std::string& name) {
    auto savedSubst = subst_;
    auto savedLocals = localNames_;
    auto savedFnNames = fnNames_;
    // Names of callers' locals do not matter here; calls write callees first.
    subst_ = spec;
    localNames_.clear();
    fnNames_.clear();
    std::string sig = glslType(f->returnT) + " " + name + "(";
    bool first = true;
    for (auto& p : f->params) {
      if (spec.count(p.get())) continue;
      std::string pn = localName(p.get());
      if (p->type->kind == TK::Ptr)
        sig += std::string(first ? "" : ", ") + "inout " + declare(p->type->elem, pn);
      else
        sig += std::string(first ? "" : ", ") + declare(p->type, pn);
      first = false;
    }
    sig += ")";
    std::string body = block(f->body.get(), 1);
    std::string text = sig + " {\n" + body + "}\n";
    subst_ = savedSubst;
    localNames_ = savedLocals;
    fnNames_ = savedFnNames;
    return text;
  }

  std::string builtinCall(Expr* e) {
    Builtin b = static_cast<Builtin>(e->builtin);
    auto fn = [&](const char* name) { return std::string(name) + "(" + args(e) + ")"; };
    const Type* t = e->type;
    const Type* a0 = e->args.empty() ? nullptr : e->args[0]->type;
    switch (b) {
      case Builtin::round: return fn("roundEven");
      case Builtin::saturate: return "clamp(" + args(e) + ", " + glslType(t) + "(0.0), " + glslType(t) + "(1.0))";
      case Builtin::atan2: return fn("atan");
      case Builtin::inverseSqrt: return fn("inversesqrt");
      case Builtin::faceForward: return fn("faceforward");
      case Builtin::dpdx: return fn("dFdx");
      case Builtin::dpdxCoarse: return fn("dFdxCoarse");
      case Builtin::dpdxFine: return fn("dFdxFine");
      case Builtin::dpdy: return fn("dFdy");
      case Builtin::dpdyCoarse: return fn("dFdyCoarse");
      case Builtin::dpdyFine: return fn("dFdyFine");
      case Builtin::abs:
        if (t->scalar()->kind == TK::U32) return expr(e->args[0].get());
        return fn("abs");
      case Builtin::clamp:
        // WGSL defines clamp as min(max(e, low), high) for any bounds.
      {
        std::string x = expr(e->args[0].get());
        std::string lo = expr(e->args[1].get());
        std::string hi = expr(e->args[2].get());
        return "min(max(" + x + ", " + lo + "), " + hi + ")";
      }
      case Builtin::dot:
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
        std::string body = t->kind == TK::Vec ? "" : "  return unpackHalf2x16(packHalf2x16(vec2(x))).x;\n";
        if (t->kind == TK::Vec) {
          body = "  " + ty + " r;\n";
          for (uint32_t i = 0; i < t->n; ++i)
            body += "  r[" + std::to_string(i) + "] = unpackHalf2x16(packHalf2x16(vec2(x[" + std::to_string(i) + "]))).x;\n";
          body += "  return r;\n";
        }
        helper("_qv_quantize" + ty, ty + " _qv_quantizeToF16(" + ty + " x) {\n" + body + "}\n");
        return fn("_qv_quantizeToF16");
      }
      case Builtin::all:
      case Builtin::any:
        if (a0->kind != TK::Vec) return expr(e->args[0].get());
        return fn(b == Builtin::all ? "all" : "any");
      case Builtin::select: {
        const Type* c = e->args[2]->type;
        std::string f = expr(e->args[0].get());
        std::string tv = expr(e->args[1].get());
        std::string cond = expr(e->args[2].get());
        if (t->kind == TK::Vec && c->kind != TK::Vec) cond = "bvec" + std::to_string(t->n) + "(" + cond + ")";
        return "mix(" + f + ", " + tv + ", " + cond + ")";
      }
      case Builtin::arrayLength: {
        Expr* p = e->args[0].get();
        if (p->kind == EK::Unary && p->name == "&" && p->args[0]->kind == EK::Member)
          return "uint(" + member(p->args[0].get()) + ".length())";
        Decl* g = rootGlobal(p);
        if (!g) return unsupported(p->pos, "this arrayLength argument"), "";
        std::string path = varPath(g);
        if (g->type->kind == TK::Struct) path = globalName(g) + "." + memberName(g->type->st->members.back());
        return "uint(" + path + ".length())";
      }
      case Builtin::countOneBits: return castInt(t, "bitCount(" + args(e) + ")");
      case Builtin::firstLeadingBit: return castInt(t, "findMSB(" + args(e) + ")");
      case Builtin::firstTrailingBit: return castInt(t, "findLSB(" + args(e) + ")");
      case Builtin::reverseBits: return fn("bitfieldReverse");
      case Builtin::countLeadingZeros: {
        std::string u = glslType(T.withScalar(t, T.u32T));
        std::string i = glslType(T.withScalar(t, T.i32T));
        return glslType(t) + "(" + i + "(31) - findMSB(" + u + "(" + args(e) + ")))";
      }
      case Builtin::countTrailingZeros: {
        std::string u = glslType(T.withScalar(t, T.u32T));
        return glslType(t) + "(min(" + u + "(findLSB(" + args(e) + ")), " + u + "(32u)))";
      }
      case Builtin::extractBits: {
        std::string ty = glslType(t);
        helper("_qv_extractBits" + ty,
               ty + " _qv_extractBits(" + ty + " e, uint offset, uint count) {\n"
               "  uint o = min(offset, 32u);\n  uint c = min(count, 32u - o);\n"
               "  return c == 0u ? " + ty + "(0) : bitfieldExtract(e, int(o), int(c));\n}\n");
        return fn("_qv_extractBits");
      }
      case Builtin::insertBits: {
        std::string ty = glslType(t);
        helper("_qv_insertBits" + ty,
               ty + " _qv_insertBits(" + ty + " e, " + ty + " newbits, uint offset, uint count) {\n"
               "  uint o = min(offset, 32u);\n  uint c = min(count, 32u - o);\n"
               "  return c == 0u ? e : bitfieldInsert(e, newbits, int(o), int(c));\n}\n");
        return fn("_qv_insertBits");
      }
      case Builtin::pack4x8unorm:
        helper("_qv_pack4x8unorm", "uint _qv_pack4x8unorm(vec4 e) {\n"
               "  uvec4 b = uvec4(floor(clamp(e, 0.0, 1.0) * 255.0 + 0.5));\n"
               "  return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);\n}\n");
        return fn("_qv_pack4x8unorm");
      case Builtin::pack4x8snorm:
        helper("_qv_pack4x8snorm", "uint _qv_pack4x8snorm(vec4 e) {\n"
               "  uvec4 b = uvec4(ivec4(floor(clamp(e, -1.0, 1.0) * 127.0 + 0.5))) & 0xFFu;\n"
               "  return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);\n}\n");
        return fn("_qv_pack4x8snorm");
      case Builtin::pack2x16unorm:
        helper("_qv_pack2x16unorm", "uint _qv_pack2x16unorm(vec2 e) {\n"
               "  uvec2 b = uvec2(floor(clamp(e, 0.0, 1.0) * 65535.0 + 0.5));\n"
               "  return b.x | (b.y << 16);\n}\n");
        return fn("_qv_pack2x16unorm");
      case Builtin::pack2x16snorm:
        helper("_qv_pack2x16snorm", "uint _qv_pack2x16snorm(vec2 e) {\n"
               "  uvec2 b = uvec2(ivec2(floor(clamp(e, -1.0, 1.0) * 32767.0 + 0.5))) & 0xFFFFu;\n"
               "  return b.x | (b.y << 16);\n}\n");
        return fn("_qv_pack2x16snorm");
      case Builtin::pack2x16float: return fn("packHalf2x16");
      case Builtin::unpack2x16float: return fn("unpackHalf2x16");
      case Builtin::unpack4x8unorm:
        helper("_qv_unpack4x8unorm", "vec4 _qv_unpack4x8unorm(uint e) {\n"
               "  return vec4(uvec4(e, e >> 8, e >> 16, e >> 24) & 0xFFu) / 255.0;\n}\n");
        return fn("_qv_unpack4x8unorm");
      case Builtin::unpack4x8snorm:
        helper("_qv_unpack4x8snorm", "vec4 _qv_unpack4x8snorm(uint e) {\n"
               "  ivec4 b = ivec4(e << 24, e << 16, e << 8, e) >> 24;\n"
               "  return max(vec4(b) / 127.0, -1.0);\n}\n");
        return fn("_qv_unpack4x8snorm");
      case Builtin::unpack2x16unorm:
        helper("_qv_unpack2x16unorm", "vec2 _qv_unpack2x16unorm(uint e) {\n"
               "  return vec2(uvec2(e, e >> 16) & 0xFFFFu) / 65535.0;\n}\n");
        return fn("_qv_unpack2x16unorm");
      case Builtin::unpack2x16snorm:
        helper("_qv_unpack2x16snorm", "vec2 _qv_unpack2x16snorm(uint e) {\n"
               "  ivec2 b = ivec2(e << 16, e) >> 16;\n"
               "  return max(vec2(b) / 32767.0, -1.0);\n}\n");
        return fn("_qv_unpack2x16snorm");
      case Builtin::workgroupBarrier:
      case Builtin::storageBarrier: return "barrier()";  // written as statements, see callStatement
      case Builtin::textureSample: case Builtin::textureSampleBias: case Builtin::textureSampleLevel:
      case Builtin::textureSampleGrad: case Builtin::textureLoad: case Builtin::textureDimensions:
      case Builtin::textureNumLevels: case Builtin::textureNumSamples: return textureCall(e, b);
      default: break;
    }
    static const char* const kSame[] = {
#define QV_X(name) #name,
        QV_WGSL_BUILTINS(QV_X)
#undef QV_X
    };
    return fn(kSame[e->builtin]);
  }

  std::string castInt(const Type* t, const std::string& x) {
    if (t->scalar()->kind == TK::I32) return x;
    return glslType(t) + "(" + x + ")";
  }

  // ---------------- textures ----------------

  std::string samplerType(const Type* tex) {
    std::string p = tex->sample == SampleType::Sint ? "i" : tex->sample == SampleType::Uint ? "u" : "";
    switch (tex->dim) {
      case TextureDim::D1: return p + "sampler1D";
      case TextureDim::D2: return p + (tex->multisampled ? "sampler2DMS" : "sampler2D");
      case TextureDim::D2Array: return p + "sampler2DArray";
      case TextureDim::D3: return p + "sampler3D";
      case TextureDim::Cube: return p + "samplerCube";
      case TextureDim::CubeArray: return p + "samplerCubeArray";
      default: return "sampler2D";
    }
  }

  uint32_t pairIndex(Decl* tex, Decl* samp) {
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
    uint32_t unit;
    auto ov = overrideFor(ms_.opt, c.textureGroup, c.textureBinding);
    if (!textureTaken && ov) {
      unit = *ov;
    } else if (!textureTaken && *tex->binding < kGroupStride) {
      unit = *tex->group * kGroupStride + *tex->binding;
    } else if (!textureTaken) {
      ms_.fail(tex->pos, "not supported: binding " + std::to_string(*tex->binding) +
                             " past the default scheme's " + std::to_string(kGroupStride) + " slots per group without an override");
      unit = 0;
    } else {
      unit = UINT32_MAX;  // assigned below
    }
    if (unit == UINT32_MAX) {
      uint32_t top = 4 * kGroupStride;
      for (auto& o : ms_.opt.bindings) top = std::max(top, o.glBinding + 1);
      for (auto& cs : ms_.result.combinedSamplers) top = std::max(top, cs.glUnit + 1);
      unit = top;
    }
    c.glUnit = unit;
    uint32_t idx = static_cast<uint32_t>(ms_.result.combinedSamplers.size());
    ms_.result.combinedSamplers.push_back(c);
    ms_.pairs[key] = idx;
    return idx;
  }

  std::string combined(Decl* tex, Decl* samp) {
    noteGlobal(tex);
    if (samp) noteGlobal(samp);
    uint32_t idx = pairIndex(tex, samp);
    if (std::find(pairsUsed_.begin(), pairsUsed_.end(), idx) == pairsUsed_.end()) pairsUsed_.push_back(idx);
    return ms_.result.combinedSamplers[idx].glslName;
  }

  std::string textureCall(Expr* e, Builtin b) {
    Decl* tex = rootGlobal(e->args[0].get());
    if (!tex) return unsupported(e->args[0]->pos, "this texture argument"), "";
    const Type* tt = tex->type;
    bool depth = tt->sample == SampleType::Depth;
    std::string sfx = depth ? ".x" : "";
    if (b == Builtin::textureLoad || b == Builtin::textureDimensions || b == Builtin::textureNumLevels ||
        b == Builtin::textureNumSamples) {
      noteGlobal(tex);
      loadTextures_.insert(tex);
      std::string s = "@@TEX" + std::to_string(reinterpret_cast<uintptr_t>(tex)) + "@@";
      if (b == Builtin::textureNumLevels) return "uint(textureQueryLevels(" + s + "))";
      if (b == Builtin::textureNumSamples) return "uint(textureSamples(" + s + "))";
      if (b == Builtin::textureDimensions) {
        std::string size = tt->multisampled ? "textureSize(" + s + ")"
                                            : "textureSize(" + s + ", " +
                                                  (e->args.size() > 1 ? "int(" + expr(e->args[1].get()) + ")" : "0") + ")";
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
      std::string sig = texel + " _qv_textureLoad(" + st + " t, " + cty + " c, " + (arr ? "int layer, " : "") +
                        "int l)";
      std::string body;
      if (tt->multisampled) {
        body = "  return texelFetch(t, clamp(c, ivec2(0), textureSize(t) - 1), clamp(l, 0, textureSamples(t) - 1));\n";
      } else if (arr) {
        body = "  int lv = clamp(l, 0, textureQueryLevels(t) - 1);\n  ivec3 s = textureSize(t, lv);\n"
               "  return texelFetch(t, ivec3(clamp(c, ivec2(0), s.xy - 1), clamp(layer, 0, s.z - 1)), lv);\n";
      } else {
        body = "  int lv = clamp(l, 0, textureQueryLevels(t) - 1);\n"
               "  return texelFetch(t, clamp(c, " + cty + "(0), textureSize(t, lv) - 1), lv);\n";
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
      std::string layer = "float(" + expr(e->args[i++].get()) + ")";
      coords = (tt->dim == TextureDim::D2Array ? "vec3(" : "vec4(") + coords + ", " + layer + ")";
    }
    std::string extra, offset;
    if (b == Builtin::textureSampleBias || b == Builtin::textureSampleLevel) {
      extra = expr(e->args[i].get());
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
      case Builtin::textureSampleLevel: fn = "textureLod"; break;
      case Builtin::textureSampleGrad: fn = "textureGrad"; break;
      default: fn = "texture"; break;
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

  std::string resolveLoadPlaceholders(std::string text, EntryPoint& out) {
    (void)out;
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
      std::string ph = "@@TEX" + std::to_string(reinterpret_cast<uintptr_t>(tex)) + "@@";
      for (size_t p = text.find(ph); p != std::string::npos; p = text.find(ph, p)) text.replace(p, ph.size(), name);
    }
    return text;
  }

  // ---------------- statements ----------------

  static std::string pad(int n) { return std::string(static_cast<size_t>(n) * 2, ' '); }

  std::string block(Stmt* b, int ind) {
    std::string s;
    for (auto& st : b->body) s += stmt(st.get(), ind);
    return s;
  }

  bool hasCall(Expr* e) {
    if (!e) return false;
    if (e->kind == EK::Call && (e->callKind == Expr::CallKind::Function)) return true;
    for (auto& a : e->args)
      if (hasCall(a.get())) return true;
    return false;
  }

  std::string declStmt(Decl* d, int ind) {
    if (d->kind == DK::Const) return "";
    if (d->kind == DK::Let && d->alias) return "";
    std::string n = localName(d);
    std::string init = d->init ? expr(d->init.get()) : zeroOf(d->type);
    return pad(ind) + declare(d->type, n) + " = " + init + ";\n";
  }

  std::string assign(Stmt* s, int ind) {
    if (!s->lhs) {
      // Phony assignment: only calls have effects worth keeping.
      if (hasCall(s->expr.get())) {
        std::string t = "_qv_discard" + std::to_string(tmp_++);
        return pad(ind) + declare(s->expr->type, t) + " = " + expr(s->expr.get()) + ";\n";
      }
      // Still names the resource, as WGSL's static use does.
      expr(s->expr.get());
      return "";
    }
    std::string lhs = expr(s->lhs.get());
    std::string op(s->op);
    if (op == "=") return pad(ind) + lhs + " = " + expr(s->expr.get()) + ";\n";
    std::string bop = op.substr(0, op.size() - 1);
    const Type* lt = s->lhs->type;
    const Type* sc = lt->scalar();
    bool special = ((bop == "/" || bop == "%") && sc && (sc->isIntScalar() || bop == "%") && lt->kind != TK::Mat) ||
                   bop == "<<" || bop == ">>";
    if (!special) return pad(ind) + lhs + " " + op + " " + expr(s->expr.get()) + ";\n";
    if (hasCall(s->lhs.get())) return unsupported(s->pos, "compound assignment to a target with a call"), "";
    std::string rhs;
    if (bop == "<<" || bop == ">>") {
      std::string mask = s->expr->type->kind == TK::Vec ? glslType(s->expr->type) + "(31u)" : "31u";
      return pad(ind) + lhs + " " + op + " (" + paren(expr(s->expr.get())) + " & " + mask + ");\n";
    }
    std::string fn = sc->isIntScalar() ? divHelper(lt, bop == "%") : fmodHelper(lt);
    return pad(ind) + lhs + " = " + fn + "(" + lhs + ", " + splat(s->expr.get(), lt) + ");\n";
  }

  bool containsContinue(Stmt* s) {
    if (!s) return false;
    if (s->kind == SK::Continue) return true;
    if (s->kind == SK::Loop || s->kind == SK::For || s->kind == SK::While) return false;
    for (auto& c : s->body)
      if (containsContinue(c.get())) return true;
    if (containsContinue(s->thenS.get()) || containsContinue(s->elseS.get())) return true;
    for (auto& c : s->clauses)
      if (containsContinue(c.body.get())) return true;
    return false;
  }

  // Loops being written, innermost last. A loop whose body continues and
  // that has a continuing block runs its body in a one-trip do-while, so
  // that continue (a break out of it) still reaches the continuing block.
  struct LoopCtx {
    bool rewritten = false;
    int switchDepth = 0;
    bool usedCont = false;
    std::string exitFlag, contFlag;
  };
  std::vector<LoopCtx> loops_;
  struct LoopGuard {
    EntryWriter& w;
    LoopGuard(EntryWriter& writer, bool rewritten) : w(writer) {
      LoopCtx c;
      c.rewritten = rewritten;
      w.loops_.push_back(c);
    }
    ~LoopGuard() { w.loops_.pop_back(); }
  };

  bool namesAny(Expr* e, const std::set<Decl*>& decls) {
    if (!e) return false;
    if (e->kind == EK::Ident && decls.count(e->ref)) return true;
    for (auto& a : e->args)
      if (namesAny(a.get(), decls)) return true;
    return false;
  }
  bool stmtNamesAny(Stmt* s, const std::set<Decl*>& decls) {
    if (!s) return false;
    if (namesAny(s->lhs.get(), decls) || namesAny(s->expr.get(), decls)) return true;
    if (s->decl && namesAny(s->decl->init.get(), decls)) return true;
    for (auto& c : s->body)
      if (stmtNamesAny(c.get(), decls)) return true;
    for (Stmt* c : {s->thenS.get(), s->elseS.get(), s->init.get(), s->update.get(), s->loopBody.get(), s->continuing.get()})
      if (stmtNamesAny(c, decls)) return true;
    for (auto& c : s->clauses) {
      for (auto& sel : c.selectors)
        if (namesAny(sel.get(), decls)) return true;
      if (stmtNamesAny(c.body.get(), decls)) return true;
    }
    return false;
  }

  std::string rewrittenLoop(Stmt* s, int ind) {
    std::set<Decl*> bodyDecls;
    for (auto& c : s->loopBody->body)
      if (c->kind == SK::Decl) bodyDecls.insert(c->decl.get());
    if (stmtNamesAny(s->continuing.get(), bodyDecls))
      return unsupported(s->pos, "continue in a loop whose continuing block uses the body's declarations"), "";
    LoopGuard guard(*this, true);
    LoopCtx& l = loops_.back();
    int n = tmp_++;
    l.exitFlag = "_qv_exit" + std::to_string(n);
    l.contFlag = "_qv_cont" + std::to_string(n);
    std::string body = block(s->loopBody.get(), ind + 3);
    // The continuing block runs after the do-while: plain loop-level code.
    loops_.back().rewritten = false;
    std::string cont;
    for (auto& c : s->continuing->body) {
      if (c->kind == SK::BreakIf)
        cont += pad(ind + 1) + "if (" + expr(c->expr.get()) + ") {\n" + pad(ind + 2) + "break;\n" + pad(ind + 1) + "}\n";
      else
        cont += stmt(c.get(), ind + 1);
    }
    std::string r = pad(ind) + "while (true) {\n";
    r += pad(ind + 1) + "bool " + l.exitFlag + " = false;\n";
    r += pad(ind + 1) + "bool " + l.contFlag + " = false;\n";
    r += pad(ind + 1) + "do {\n" + pad(ind + 2) + "{\n" + body + pad(ind + 2) + "}\n" + pad(ind + 1) + "} while (false);\n";
    r += pad(ind + 1) + "if (" + l.exitFlag + ") {\n" + pad(ind + 2) + "break;\n" + pad(ind + 1) + "}\n";
    return r + cont + pad(ind) + "}\n";
  }

  std::string simple(Stmt* s) {
    // For-loop header parts: no trailing semicolon or indentation.
    std::string t = stmt(s, 0);
    while (!t.empty() && (t.back() == '\n' || t.back() == ';')) t.pop_back();
    return t;
  }

  std::string stmt(Stmt* s, int ind) {
    if (!ms_.ok) return "";
    switch (s->kind) {
      case SK::Block: return pad(ind) + "{\n" + block(s, ind + 1) + pad(ind) + "}\n";
      case SK::Decl: return declStmt(s->decl.get(), ind);
      case SK::Assign: return assign(s, ind);
      case SK::Increment: return pad(ind) + expr(s->lhs.get()) + "++;\n";
      case SK::Decrement: return pad(ind) + expr(s->lhs.get()) + "--;\n";
      case SK::Call: {
        Expr* c = s->expr.get();
        if (c->callKind == Expr::CallKind::Builtin && static_cast<Builtin>(c->builtin) == Builtin::workgroupBarrier)
          return pad(ind) + "memoryBarrierShared();\n" + pad(ind) + "barrier();\n";
        if (c->callKind == Expr::CallKind::Builtin && static_cast<Builtin>(c->builtin) == Builtin::storageBarrier)
          return pad(ind) + "memoryBarrierBuffer();\n" + pad(ind) + "barrier();\n";
        if (c->type->kind != TK::Void) {
          std::string t = "_qv_unused" + std::to_string(tmp_++);
          return pad(ind) + declare(c->type, t) + " = " + expr(c) + ";\n";
        }
        return pad(ind) + expr(c) + ";\n";
      }
      case SK::If: {
        std::string r = pad(ind) + "if (" + expr(s->expr.get()) + ") {\n" + block(s->thenS.get(), ind + 1) + pad(ind) + "}";
        if (s->elseS) {
          if (s->elseS->kind == SK::If) {
            std::string e = stmt(s->elseS.get(), ind);
            r += " else " + e.substr(static_cast<size_t>(ind) * 2);
            return r;
          }
          r += " else {\n" + block(s->elseS.get(), ind + 1) + pad(ind) + "}";
        }
        return r + "\n";
      }
      case SK::Switch: {
        std::string r = pad(ind) + "switch (" + expr(s->expr.get()) + ") {\n";
        if (!loops_.empty()) ++loops_.back().switchDepth;
        for (auto& c : s->clauses) {
          for (auto& sel : c.selectors) r += pad(ind + 1) + (sel ? "case " + expr(sel.get()) + ":\n" : "default:\n");
          r += pad(ind + 1) + "{\n" + block(c.body.get(), ind + 2) + pad(ind + 1) + "}\n" + pad(ind + 1) + "break;\n";
        }
        r += pad(ind) + "}\n";
        if (!loops_.empty()) {
          LoopCtx& l = loops_.back();
          --l.switchDepth;
          // A continue inside the switch left it; leave the body too.
          if (l.rewritten && l.usedCont) r += pad(ind) + "if (" + l.contFlag + ") break;\n";
        }
        return r;
      }
      case SK::Loop: {
        std::string cont;
        if (s->continuing && containsContinue(s->loopBody.get())) return rewrittenLoop(s, ind);
        LoopGuard guard(*this, false);
        if (s->continuing) {
          for (auto& c : s->continuing->body) {
            if (c->kind == SK::BreakIf)
              cont += pad(ind + 1) + "if (" + expr(c->expr.get()) + ") {\n" + pad(ind + 2) + "break;\n" + pad(ind + 1) + "}\n";
            else
              cont += stmt(c.get(), ind + 1);
          }
        }
        return pad(ind) + "while (true) {\n" + block(s->loopBody.get(), ind + 1) + cont + pad(ind) + "}\n";
      }
      case SK::For: {
        LoopGuard guard(*this, false);
        std::string init = s->init ? simple(s->init.get()) : "";
        std::string cond = s->expr ? expr(s->expr.get()) : "";
        std::string upd = s->update ? simple(s->update.get()) : "";
        if (s->update && (s->update->kind == SK::Decl || upd.find('\n') != std::string::npos || upd.find(';') != std::string::npos))
          return unsupported(s->pos, "this for-loop update"), "";
        if (s->init && (init.find('\n') != std::string::npos || init.find(';') != std::string::npos))
          return unsupported(s->pos, "this for-loop initializer"), "";
        return pad(ind) + "for (" + init + "; " + cond + "; " + upd + ") {\n" + block(s->loopBody.get(), ind + 1) +
               pad(ind) + "}\n";
      }
      case SK::While: {
        LoopGuard guard(*this, false);
        return pad(ind) + "while (" + expr(s->expr.get()) + ") {\n" + block(s->loopBody.get(), ind + 1) + pad(ind) + "}\n";
      }
      case SK::Break:
        if (!loops_.empty() && loops_.back().rewritten && loops_.back().switchDepth == 0)
          return pad(ind) + loops_.back().exitFlag + " = true;\n" + pad(ind) + "break;\n";
        return pad(ind) + "break;\n";
      case SK::Continue:
        if (!loops_.empty() && loops_.back().rewritten) {
          LoopCtx& l = loops_.back();
          if (l.switchDepth == 0) return pad(ind) + "break;\n";
          l.usedCont = true;
          return pad(ind) + l.contFlag + " = true;\n" + pad(ind) + "break;\n";
        }
        return pad(ind) + "continue;\n";
      case SK::Return: return pad(ind) + "return" + (s->expr ? " " + expr(s->expr.get()) : std::string()) + ";\n";
      case SK::Discard: return pad(ind) + "discard;\n";
      case SK::BreakIf:
      case SK::ConstAssert: return "";
    }
    return "";
  }

  // ---------------- entry point interface ----------------

  struct IoVar {
    std::string path;  // where in the WGSL value it lives, e.g. "in.uv"
    const Type* type;
    const Attributes* attrs;
    SourcePos pos;
  };

  const Attribute* attr(const Attributes& as, std::string_view name) {
    for (auto& a : as)
      if (a.name == name) return &a;
    return nullptr;
  }

  std::optional<uint32_t> attrU32(const Attribute* a) {
    if (!a || a->args.empty() || !a->args[0]->value) return std::nullopt;
    return static_cast<uint32_t>(a->args[0]->value->i);
  }

  std::string attrIdent(const Attribute* a, size_t i) {
    if (!a || i >= a->args.size() || a->args[i]->kind != EK::Ident) return "";
    return std::string(a->args[i]->name);
  }

  StageVar stageVar(const IoVar& v, uint32_t loc) {
    StageVar sv;
    sv.location = loc;
    sv.wgslType = typeName(v.type);
    const Attribute* ip = attr(*v.attrs, "interpolate");
    std::string kind = attrIdent(ip, 0), sampling = attrIdent(ip, 1);
    if (kind == "flat") sv.interpolation = Interpolation::Flat;
    if (kind == "linear") sv.interpolation = Interpolation::Linear;
    if (sampling == "centroid") sv.sampling = Sampling::Centroid;
    if (sampling == "sample") sv.sampling = Sampling::Sample;
    if (auto bs = attrU32(attr(*v.attrs, "blend_src"))) sv.blendSrc = *bs;
    return sv;
  }

  std::string qualifiers(const StageVar& sv) {
    std::string q;
    if (sv.interpolation == Interpolation::Flat) q += "flat ";
    if (sv.interpolation == Interpolation::Linear) q += "noperspective ";
    if (sv.sampling == Sampling::Centroid) q += "centroid ";
    if (sv.sampling == Sampling::Sample) q += "sample ";
    return q;
  }

  bool builtinIn(const std::string& b, const Type* t, std::string& out, SourcePos pos) {
    Stage st = *ep_->stage;
    if (b == "vertex_index" && st == Stage::Vertex) out = "uint(gl_VertexID)";
    else if (b == "instance_index" && st == Stage::Vertex) {
      // WebGPU's instance index counts from the draw's first instance.
      usesBaseInstance_ = true;
      out = "uint(gl_InstanceID + gl_BaseInstanceARB)";
    } else if (b == "position" && st == Stage::Fragment) out = "gl_FragCoord";
    else if (b == "front_facing" && st == Stage::Fragment) out = "gl_FrontFacing";
    else if (b == "sample_index" && st == Stage::Fragment) out = "uint(gl_SampleID)";
    else if (b == "sample_mask" && st == Stage::Fragment) out = "uint(gl_SampleMaskIn[0])";
    else if (b == "local_invocation_id" && st == Stage::Compute) out = "gl_LocalInvocationID";
    else if (b == "local_invocation_index" && st == Stage::Compute) out = "gl_LocalInvocationIndex";
    else if (b == "global_invocation_id" && st == Stage::Compute) out = "gl_GlobalInvocationID";
    else if (b == "workgroup_id" && st == Stage::Compute) out = "gl_WorkGroupID";
    else if (b == "num_workgroups" && st == Stage::Compute) out = "gl_NumWorkGroups";
    else return unsupported(pos, "@builtin(" + b + ") as an input of this stage");
    (void)t;
    return true;
  }

  bool flattenIo(const Type* t, const Attributes* attrs, const std::string& path, SourcePos pos, std::vector<IoVar>& out) {
    if (t->kind == TK::Struct) {
      for (auto& m : t->st->members)
        if (!flattenIo(m.type, &m.attrs, path + "." + memberName(m), m.pos, out)) return false;
      return true;
    }
    if (!attr(*attrs, "location") && !attr(*attrs, "builtin"))
      return fail(pos, "entry point input or output without @location or @builtin");
    out.push_back({path, t, attrs, pos});
    return true;
  }

  bool writeMain(EntryPoint& out, std::string& body) {
    Stage st = *ep_->stage;
    std::string callArgs;
    for (size_t i = 0; i < ep_->params.size(); ++i) {
      Decl* p = ep_->params[i].get();
      std::string pn = "_qv_in" + std::to_string(i);
      body += "  " + declare(p->type, pn) + ";\n";
      std::vector<IoVar> vars;
      if (!flattenIo(p->type, &p->attrs, pn, p->pos, vars)) return false;
      for (auto& v : vars) {
        if (const Attribute* b = attr(*v.attrs, "builtin")) {
          std::string src;
          if (!builtinIn(attrIdent(b, 0), v.type, src, v.pos)) return false;
          body += "  " + v.path + " = " + src + ";\n";
          continue;
        }
        auto loc = attrU32(attr(*v.attrs, "location"));
        if (!loc) return fail(v.pos, "bad @location");
        if (st == Stage::Compute) return fail(v.pos, "@location input of a compute shader");
        StageVar sv = stageVar(v, *loc);
        std::string gn = (st == Stage::Vertex ? "_qv_attr" : "_qv_vary") + std::to_string(*loc);
        ioDecls_ += "layout(location = " + std::to_string(*loc) + ") " + (st == Stage::Fragment ? qualifiers(sv) : "") +
                    "in " + declare(v.type, gn) + ";\n";
        body += "  " + v.path + " = " + gn + ";\n";
        out.inputs.push_back(sv);
      }
      callArgs += (i ? ", " : "") + pn;
    }
    if (st == Stage::Compute) body = zeroWorkgroupVars() + body;
    std::string fname = instance(ep_, {}, std::string(ep_->name) + "|entry");
    if (ep_->returnT->kind == TK::Void) {
      body += "  " + fname + "(" + callArgs + ");\n";
    } else {
      body += "  " + declare(ep_->returnT, "_qv_out") + " = " + fname + "(" + callArgs + ");\n";
      std::vector<IoVar> vars;
      if (!flattenIo(ep_->returnT, &ep_->returnAttrs, "_qv_out", ep_->pos, vars)) return false;
      for (auto& v : vars) {
        if (const Attribute* b = attr(*v.attrs, "builtin")) {
          std::string bn = attrIdent(b, 0);
          if (bn == "position" && st == Stage::Vertex) {
            body += "  gl_Position = " + v.path + ";\n";
            if (attr(*v.attrs, "invariant")) ioDecls_ += "invariant gl_Position;\n";
          } else if (bn == "frag_depth" && st == Stage::Fragment) {
            writesDepth_ = true;
            body += "  gl_FragDepth = " + v.path + ";\n";
          } else if (bn == "sample_mask" && st == Stage::Fragment) {
            body += "  gl_SampleMask[0] = int(" + v.path + ");\n";
          } else {
            return unsupported(v.pos, "@builtin(" + bn + ") as an output of this stage");
          }
          continue;
        }
        auto loc = attrU32(attr(*v.attrs, "location"));
        if (!loc) return fail(v.pos, "bad @location");
        StageVar sv = stageVar(v, *loc);
        std::string gn;
        std::string layout = "layout(location = " + std::to_string(*loc);
        if (st == Stage::Vertex) {
          gn = "_qv_vary" + std::to_string(*loc);
          ioDecls_ += layout + ") " + qualifiers(sv) + "out " + declare(v.type, gn) + ";\n";
        } else {
          gn = "_qv_color" + std::to_string(*loc);
          if (sv.blendSrc) {
            dualSource_ = true;
            gn += "_" + std::to_string(*sv.blendSrc);
            layout += ", index = " + std::to_string(*sv.blendSrc);
          }
          ioDecls_ += layout + ") out " + declare(v.type, gn) + ";\n";
        }
        body += "  " + gn + " = " + v.path + ";\n";
        out.outputs.push_back(sv);
      }
    }
    return ms_.ok;
  }

  // WGSL zeroes workgroup memory before the first invocation runs.
  std::string zeroWorkgroupVars() {
    std::string s;
    std::vector<Decl*> vars;
    for (auto& d : ms_.m.decls)
      if (d->kind == DK::Var && d->space == Space::Workgroup) vars.push_back(d.get());
    if (vars.empty()) return s;
    uint32_t total = ep_->workgroupSize[0] * ep_->workgroupSize[1] * ep_->workgroupSize[2];
    for (Decl* d : vars) {
      if (!usedByEntry(d)) continue;
      std::string n = varPath(d);
      if (d->type->kind == TK::Array) {
        s += "  for (uint i = gl_LocalInvocationIndex; i < " + u32s(d->type->n) + "; i += " + u32s(total) + ") {\n    " +
             n + "[i] = " + zeroOf(d->type->elem) + ";\n  }\n";
      } else {
        s += "  if (gl_LocalInvocationIndex == 0u) {\n    " + n + " = " + zeroOf(d->type) + ";\n  }\n";
      }
    }
    if (!s.empty()) s += "  memoryBarrierShared();\n  barrier();\n";
    return s;
  }

  bool usedByEntry(Decl* d) {
    std::set<FunctionDecl*> seen;
    std::function<bool(FunctionDecl*)> walk = [&](FunctionDecl* f) {
      if (!seen.insert(f).second) return false;
      if (std::find(f->globalsUsed.begin(), f->globalsUsed.end(), d) != f->globalsUsed.end()) return true;
      for (auto* c : f->callees)
        if (walk(c)) return true;
      return false;
    };
    return walk(ep_);
  }

  // ---------------- module-scope declarations ----------------

  std::string structs() {
    std::string s;
    std::set<StructDecl*> done;
    std::function<void(StructDecl*)> emit = [&](StructDecl* st) {
      if (done.count(st)) return;
      done.insert(st);
      for (auto& m : st->members) {
        const Type* t = m.type;
        while (t->kind == TK::Array) t = t->elem;
        if (t->kind == TK::Struct) emit(t->st);
      }
      bool runtime = !st->members.empty() && st->members.back().type->kind == TK::Array && st->members.back().type->n == 0;
      if (runtime) return;  // only ever a buffer block
      s += "struct " + globalName(st) + " {\n" + memberList(st) + "};\n";
    };
    // Copy: emitting may note more structs.
    std::vector<StructDecl*> used(structsUsed_.begin(), structsUsed_.end());
    std::sort(used.begin(), used.end(), [](StructDecl* a, StructDecl* b) {
      return a->pos.line != b->pos.line ? a->pos.line < b->pos.line : a->pos.column < b->pos.column;
    });
    for (StructDecl* st : used) emit(st);
    return s;
  }

  std::string memberList(StructDecl* st) {
    std::string s;
    int padN = 0;
    for (size_t i = 0; i < st->members.size(); ++i) {
      uint32_t pads = i < st->padBefore.size() ? st->padBefore[i] : 0;
      for (uint32_t k = 0; k < pads; ++k) s += "  uint _qv_pad" + std::to_string(padN++) + ";\n";
      s += "  " + declare(st->members[i].type, memberName(st->members[i])) + ";\n";
    }
    for (uint32_t k = 0; k < st->padAfter; ++k) s += "  uint _qv_pad" + std::to_string(padN++) + ";\n";
    return s;
  }

  uint32_t resourceIndex(Decl* d) {
    auto it = ms_.resources.find(d);
    if (it != ms_.resources.end()) return it->second;
    Resource r;
    r.group = *d->group;
    r.binding = *d->binding;
    r.name = std::string(d->name);
    const Type* t = d->type;
    if (d->space == Space::Uniform) r.kind = ResourceKind::UniformBuffer;
    else if (d->space == Space::Storage) r.kind = d->access == Access::ReadWrite ? ResourceKind::StorageBuffer : ResourceKind::ReadOnlyStorageBuffer;
    else if (t->kind == TK::Sampler) r.kind = t->comparison ? ResourceKind::ComparisonSampler : ResourceKind::Sampler;
    else r.kind = ResourceKind::Texture;
    if (t->kind == TK::Texture) {
      r.dim = t->dim;
      r.sampleType = t->sample;
      r.multisampled = t->multisampled;
    }
    if (d->space == Space::Uniform || d->space == Space::Storage) {
      r.minSize = layoutOf(t).size;
      r.space = d->space == Space::Uniform ? GlSpace::UniformBlock : GlSpace::StorageBlock;
      auto ov = overrideFor(ms_.opt, r.group, r.binding);
      if (ov) {
        r.glBinding = *ov;
      } else if (r.binding >= kGroupStride) {
        ms_.fail(d->pos, "not supported: binding " + std::to_string(r.binding) + " past the default scheme's " +
                             std::to_string(kGroupStride) + " slots per group without an override");
      } else {
        r.glBinding = r.group * kGroupStride + r.binding;
      }
    } else {
      r.space = GlSpace::TextureUnit;
    }
    uint32_t idx = static_cast<uint32_t>(ms_.result.resources.size());
    ms_.result.resources.push_back(r);
    ms_.resources[d] = idx;
    return idx;
  }

  std::string globals(EntryPoint& out) {
    std::string s;
    uint8_t stageBit = static_cast<uint8_t>(1u << static_cast<unsigned>(*ep_->stage));
    for (Decl* d : globalsUsed_) {
      if (d->kind != DK::Var) continue;
      std::string n = globalName(d);
      const Type* t = d->type;
      switch (d->space) {
        case Space::Private:
          s += declare(t, n) + " = " + (d->init ? expr(d->init.get()) : zeroOf(t)) + ";\n";
          break;
        case Space::Workgroup: s += "shared " + declare(t, n) + ";\n"; break;
        case Space::Uniform:
        case Space::Storage:
        case Space::Immediate: {
          std::string members;
          if (t->kind == TK::Struct) {
            noteStruct(t->st);
            members = memberList(t->st);
          } else {
            members = "  " + declare(t, "_qv_v") + ";\n";
          }
          uint32_t binding;
          std::string kw;
          if (d->space == Space::Immediate) {
            binding = ms_.opt.immediateBinding;
            ms_.result.immediate.size = layoutOf(t).size;
            ms_.result.immediate.glBinding = binding;
            ms_.result.immediate.glslName = n + "_block";
            kw = "std140, binding = " + std::to_string(binding) + ") uniform ";
          } else {
            uint32_t ri = resourceIndex(d);
            Resource& r = ms_.result.resources[ri];
            r.stages |= stageBit;
            if (std::find(out.resources.begin(), out.resources.end(), ri) == out.resources.end()) out.resources.push_back(ri);
            binding = r.glBinding;
            kw = d->space == Space::Uniform ? "std140, binding = " + std::to_string(binding) + ") uniform "
                 : d->access == Access::ReadWrite ? "std430, binding = " + std::to_string(binding) + ") buffer "
                                                  : "std430, binding = " + std::to_string(binding) + ") readonly buffer ";
          }
          s += "layout(" + kw + n + "_block {\n" + members + "} " + n + ";\n";
          break;
        }
        case Space::Handle: {
          uint32_t ri = resourceIndex(d);
          ms_.result.resources[ri].stages |= stageBit;
          if (std::find(out.resources.begin(), out.resources.end(), ri) == out.resources.end()) out.resources.push_back(ri);
          break;
        }
        default: break;
      }
    }
    // Combined samplers are known only once every function is written; the
    // load placeholders may add one more, so declare them last.
    return s + "@@SAMPLERS@@";
  }

 public:
  // Called after write(): declares the combined samplers this shader uses.
  void finishSamplers(EntryPoint& out) {
    std::string decls;
    uint8_t stageBit = static_cast<uint8_t>(1u << static_cast<unsigned>(out.stage));
    for (uint32_t idx : pairsUsed_) {
      CombinedSampler& c = ms_.result.combinedSamplers[idx];
      c.stages |= stageBit;
      Decl* tex = nullptr;
      for (auto& [k, v] : ms_.pairs)
        if (v == idx) tex = k.first;
      decls += "layout(binding = " + std::to_string(c.glUnit) + ") uniform " + samplerType(tex->type) + " " + c.glslName + ";\n";
      out.combinedSamplers.push_back(idx);
    }
    size_t p = out.glsl.find("@@SAMPLERS@@");
    if (p != std::string::npos) out.glsl.replace(p, 12, decls);
  }
};

}  // namespace

void writeGlsl(Module& module, const Options& options, Result& result) {
  Error layoutError;
  if (!layoutBuffers(module, layoutError)) {
    result.ok = false;
    result.error = layoutError;
    return;
  }
  ModuleState ms(module, options, result);
  // Module-scope names first, so locals never take them.
  for (auto& d : module.decls) {
    if (d->kind == DK::Alias) continue;
    std::string n = safeName(d->name, ms.globalNames);
    ms.globalNames.insert(n);
    ms.names[d.get()] = n;
  }
  bool any = false;
  for (auto& d : module.decls) {
    if (d->kind != DK::Function) continue;
    auto* f = static_cast<FunctionDecl*>(d.get());
    if (!f->stage) continue;
    if (!options.entryPoints.empty() &&
        std::find(options.entryPoints.begin(), options.entryPoints.end(), std::string(f->name)) == options.entryPoints.end())
      continue;
    EntryWriter w(ms, f);
    EntryPoint ep;
    if (!w.write(ep) || !ms.ok) break;
    w.finishSamplers(ep);
    result.entryPoints.push_back(std::move(ep));
    any = true;
  }
  if (!ms.ok) {
    result.ok = false;
    result.error = ms.error;
    result.entryPoints.clear();
    return;
  }
  if (!any) {
    result.ok = false;
    result.error = {1, 1, options.entryPoints.empty() ? "module has no entry point" : "no such entry point"};
    return;
  }
  result.ok = true;
}

}  // namespace wgsl
