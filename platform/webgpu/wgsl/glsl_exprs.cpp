/*
 * Turns checked WGSL expressions into GLSL text. expr() is the recursive centre: it prints known
 * constant values directly and otherwise dispatches by kind to writers that call back into it for
 * their operands. GLSL has no pointers and no handles passed as values, so rootGlobal() finds the
 * module variable behind them and userCall() specialises the callee for it. Writing text has side
 * effects: used globals, hoisted constants and new function instances are recorded in the writer,
 * and the declarations are built from them afterwards. Once a failure is recorded in ms_, expr()
 * returns empty text.
 */
#include "glsl_writer_impl.h"

namespace wgsl::detail {

// Follows address-of, let aliases and the current parameter bindings in subst_ down to a
// module-scope declaration. Anything more complex, such as &buf.items[2], gives null because an
// Index or Member node is not an Ident; userCall() then reports the argument as unsupported.
Decl* EntryWriter::rootGlobal(Expr* e) {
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

void EntryWriter::noteGlobal(Decl* d) {
  // The linear search keeps first-use order, which globals() follows when it writes the
  // declarations.
  if (std::find(globalsUsed_.begin(), globalsUsed_.end(), d) == globalsUsed_.end()) globalsUsed_.push_back(d);
  if (d->space == Space::Immediate) usesImmediates_ = true;
}

// Naming a variable through here also registers it, so that it gets declared. The member name has
// to match the one globals() writes into the block.
std::string EntryWriter::varPath(Decl* d) {
  noteGlobal(d);
  std::string n = globalName(d);
  // A block holds a non-struct variable as its one member.
  if (bufferSpace(d->space) && d->type->kind != TK::Struct) return n + "._qv_v";
  return n;
}

bool EntryWriter::isBlockStruct(Decl* d) { return bufferSpace(d->space) && d->type->kind == TK::Struct; }

std::string EntryWriter::expr(Expr* e) {
  if (!ms_.ok) return "";
  // References are left out because their text must stay a place that can be assigned to, and
  // pointers because they print as the variable behind them.
  if (e->value && !e->isRef && e->type && e->type->kind != TK::Ptr) {
    // A const array or struct indexed at run time is declared once and named.
    if (e->kind == EK::Ident && e->ref && e->ref->kind == DK::Const &&
        (e->type->kind == TK::Array || e->type->kind == TK::Struct))
      return constName(e->ref, e->type);
    return valueText(*e->value, e->type);
  }
  switch (e->kind) {
    case EK::Literal:
      return valueText(*e->value, e->type);
    case EK::Ident:
      return ident(e);
    case EK::Call:
      return call(e);
    case EK::Index:
      return index(e);
    case EK::Member:
      return member(e);
    case EK::Unary:
      return unary(e);
    case EK::Binary:
      return binary(e);
  }
  return "";
}

// Adds the declaration on first use and returns the same name afterwards. Function-local constants
// are hoisted to module scope too, so the name goes into globalNames to keep later locals from
// taking it.
std::string EntryWriter::constName(Decl* d, const Type* t) {
  auto it = constNames_.find(d);
  if (it != constNames_.end()) return it->second;
  std::string n = d->global ? globalName(d) : safeName(d->name, ms_.globalNames);
  ms_.globalNames.insert(n);
  Value v = convertValueTo(*d->value, t, T);
  constDecls_ += "const " + declare(t, n) + " = " + valueText(v, t) + ";\n";
  constNames_[d] = n;
  return n;
}

std::string EntryWriter::ident(Expr* e) {
  Decl* d = e->ref;
  // A let that holds &x prints as x, since the pointer itself has no GLSL form.
  if (d->alias) return expr(d->alias->kind == EK::Unary && d->alias->name == "&" ? d->alias->args[0].get() : d->alias);
  if (d->kind == DK::Param) {
    auto it = subst_.find(d);
    // A parameter found in subst_ was specialised away by userCall(), so its uses read the bound
    // global directly. Other parameters are ordinary GLSL parameters.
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

// GLSL cannot use a block instance as a value, so the struct is rebuilt from its members, as in
// S(b.x, b.y).
std::string EntryWriter::wholeBlock(Decl* d, SourcePos pos) {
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

// Keeps member and index access on a block in the form b.x. Going through expr() would give the
// constructor call from wholeBlock(), which copies the block and cannot be assigned to.
std::string EntryWriter::basePath(Expr* b) {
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

std::string EntryWriter::member(Expr* e) {
  Expr* b = e->args[0].get();
  std::string base = basePath(b);
  if (b->type->kind == TK::Struct) return base + "." + memberName(b->type->st->members[e->memberIndex]);
  // Swizzle of a vector value.
  return paren(base) + "." + std::string(e->name);
}

// Wraps text that has an operator outside any bracket: a + b becomes (a + b), while f(a + b) stays
// as it is because its operator sits at depth 1. Without it, a following index, swizzle or
// operator could bind to the last operand alone.
std::string EntryWriter::paren(const std::string& s) {
  bool simple = true;
  int depth = 0;
  for (char c : s) {
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (depth == 0 && (c == ' ' || c == '-' || c == '+' || c == '*' || c == '/' || c == '?' || c == '!'))
      simple = false;
  }
  return simple ? s : "(" + s + ")";
}

std::string EntryWriter::index(Expr* e) {
  Expr* b = e->args[0].get();
  Expr* i = e->args[1].get();
  std::string base = basePath(b);
  const Type* bt = b->type;
  std::string idx = expr(i);
  bool runtimeSized = bt->kind == TK::Array && bt->n == 0;
  if ((i->value && !runtimeSized) || !ms_.opt.clampIndices) return paren(base) + "[" + idx + "]";
  // The unsigned conversion lets one min() cover both ends. For index -1 and four elements,
  // uint(-1) is 4294967295 and min(..., 3u) gives 3.
  std::string u = i->type->kind == TK::U32 ? idx : "uint(" + idx + ")";
  std::string limit;
  if (bt->kind == TK::Array && bt->n == 0)
    limit = "uint(" + base + ".length()) - 1u";
  else
    limit = u32s(bt->n - 1);
  return paren(base) + "[min(" + u + ", " + limit + ")]";
}

std::string EntryWriter::unary(Expr* e) {
  Expr* a = e->args[0].get();
  std::string op(e->name);
  if (op == "&") return expr(a);
  if (op == "*") {
    Decl* g = rootGlobal(a);
    if (g && g->kind == DK::Var && g->global) return isBlockStruct(g) ? wholeBlock(g, e->pos) : varPath(g);
    return expr(a);
  }
  std::string x = expr(a);
  // GLSL's ! takes a scalar bool; not() is the component-wise form.
  if (op == "!" && a->type->kind == TK::Vec) return "not(" + x + ")";
  // The brackets keep two minus signs apart: -(-x) prints as (-(-x)) and not as --x, which would
  // be a decrement.
  return "(" + op + paren(x) + ")";
}

// The helpers are given both operands in the result type, so a scalar beside a vec3 is widened
// from x to vec3(x).
std::string EntryWriter::splatText(const std::string& x, Expr* a, const Type* to) {
  if (a->type->kind != TK::Vec && to->kind == TK::Vec) return glslType(to) + "(" + x + ")";
  return x;
}

std::string EntryWriter::binary(Expr* e) {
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
    // GLSL leaves integer division by zero undefined while WGSL defines a result, so integer / and
    // % go through a generated helper.
    if (s && s->isIntScalar() && lt->kind != TK::Mat) {
      const Type* t = e->type;
      return divHelper(t, op == "%") + "(" + splatText(sa, a, t) + ", " + splatText(sb, b, t) + ")";
    }
    // Integer operands have returned above, and GLSL has no % for floats.
    if (op == "%") {
      const Type* t = e->type;
      return fmodHelper(t) + "(" + splatText(sa, a, t) + ", " + splatText(sb, b, t) + ")";
    }
  }
  if (op == "<<" || op == ">>") {
    // GLSL leaves a shift by 32 or more undefined, so the amount is cut to its low five bits: 33 &
    // 31 shifts by 1.
    std::string mask = rt->kind == TK::Vec ? glslType(rt) + "(31u)" : "31u";
    return "(" + paren(sa) + " " + op + " (" + paren(sb) + " & " + mask + "))";
  }
  // On vectors, GLSL's == yields one bool and < is not allowed, whereas WGSL compares per
  // component. Built-in functions stand in for the operators.
  bool vecCmp = lt->kind == TK::Vec && (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=");
  if (vecCmp) {
    const char* fn = op == "=="   ? "equal"
                     : op == "!=" ? "notEqual"
                     : op == "<"  ? "lessThan"
                     : op == "<=" ? "lessThanEqual"
                     : op == ">"  ? "greaterThan"
                                  : "greaterThanEqual";
    return std::string(fn) + "(" + sa + ", " + sb + ")";
  }
  if (s && s->kind == TK::Bool && (op == "&" || op == "|")) {
    // Both sides are evaluated, unlike && and ||.
    if (lt->kind == TK::Vec) {
      // GLSL has no & or | on bools, so the values pass through uint as 0 and 1 and are converted
      // back.
      std::string u = "uvec" + std::to_string(lt->n);
      return glslType(lt) + "(" + u + "(" + sa + ") " + op + " " + u + "(" + sb + "))";
    }
    return "bool(uint(" + sa + ") " + op + " uint(" + sb + "))";
  }
  if (s && s->kind == TK::Bool && lt->kind == TK::Vec && (op == "&&" || op == "||")) {
    // The comma records the failure first and then returns empty text; the same pattern is used
    // wherever a string is returned.
    return unsupported(e->pos, "&& or || on vectors"), "";
  }
  return "(" + paren(sa) + " " + op + " " + paren(sb) + ")";
}

std::string EntryWriter::args(Expr* e, size_t from) {
  std::string s;
  for (size_t i = from; i < e->args.size(); ++i) s += (i > from ? ", " : "") + expr(e->args[i].get());
  return s;
}

std::string EntryWriter::call(Expr* e) {
  switch (e->callKind) {
    case Expr::CallKind::Function:
      return userCall(e);
    case Expr::CallKind::Builtin:
      return builtinCall(e);
    case Expr::CallKind::Bitcast:
      return bitcast(e);
    case Expr::CallKind::Convert:
      return convert(e);
    case Expr::CallKind::Construct:
      return construct(e);
    default:
      break;
  }
  unsupported(e->pos, "this call");
  return "";
}

std::string EntryWriter::construct(Expr* e) {
  const Type* t = e->type;
  if (t->kind == TK::Struct) {
    std::vector<std::string> parts;
    for (auto& a : e->args) parts.push_back(expr(a.get()));
    return structConstruct(t->st, parts);
  }
  if (t->isScalar() && e->args.size() == 1) return expr(e->args[0].get());
  return glslType(t) + "(" + args(e) + ")";
}

std::string EntryWriter::convert(Expr* e) {
  const Type* to = e->type;
  Expr* a = e->args[0].get();
  const Type* from = a->type;
  // GLSL leaves the conversion of a float outside the integer's range undefined, hence a helper in
  // place of the plain constructor.
  if (from->scalar()->kind == TK::F32 && (to->scalar()->kind == TK::I32 || to->scalar()->kind == TK::U32))
    return f2iHelper(to) + "(" + expr(a) + ")";
  return glslType(to) + "(" + expr(a) + ")";
}

std::string EntryWriter::bitcast(Expr* e) {
  const Type* to = e->type;
  Expr* a = e->args[0].get();
  TK f = a->type->scalar()->kind, t = to->scalar()->kind;
  std::string x = expr(a);
  if (f == t) return x;
  if (f == TK::F32) return (t == TK::U32 ? "floatBitsToUint(" : "floatBitsToInt(") + x + ")";
  if (t == TK::F32) return (f == TK::U32 ? "uintBitsToFloat(" : "intBitsToFloat(") + x + ")";
  // Between int and uint the GLSL constructor keeps the bit pattern.
  return glslType(to) + "(" + x + ")";
}

// Calls a copy of f made for the module variables passed as handles or buffer pointers. Those
// arguments drop out of the call, and their identities go into the key, so calls with the same
// variables share one copy.
std::string EntryWriter::userCall(Expr* e) {
  FunctionDecl* f = e->fn;
  std::map<Decl*, Decl*> bound;
  std::string key(f->name);
  if (f->hasHandleParams) {
    for (size_t i = 0; i < f->params.size(); ++i) {
      Decl* p = f->params[i].get();
      // Function and private pointers stay real arguments; functionText() declares them inout.
      bool special = p->type->isHandle() || (p->type->kind == TK::Ptr && p->type->space != Space::Function &&
                                             p->type->space != Space::Private);
      if (!special) continue;
      // rootGlobal() consults the caller's own subst_, so a parameter handed down through several
      // functions still reaches its variable.
      Decl* g = rootGlobal(e->args[i].get());
      if (!g) return unsupported(e->args[i]->pos, "this pointer or handle argument"), "";
      bound[p] = g;
      key += "|" + std::to_string(reinterpret_cast<uintptr_t>(g));
    }
  }
  std::string name = instance(f, bound, key);
  std::string s = name + "(";
  bool first = true;
  for (size_t i = 0; i < e->args.size(); ++i) {
    // Must leave out the same parameters as functionText(), or the arguments and the signature
    // would disagree.
    if (bound.count(f->params[i].get())) continue;
    s += (first ? "" : ", ") + expr(e->args[i].get());
    first = false;
  }
  return s + ")";
}

}  // namespace wgsl::detail
