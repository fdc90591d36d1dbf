/*
 * Assembles a complete GLSL shader for each selected WGSL entry point. writeGlsl() lays out the
 * buffers, reserves the module-scope names and runs a new EntryWriter per entry point, calling
 * write() and then finishSamplers(). Inside write(), writeMain() drives the rest: it asks
 * instance() for the entry function, whose body writes its callees on demand, while helpers,
 * constants, structs and used globals collect in the writer. Declarations are therefore produced
 * after the functions that need them, yet placed ahead of them in the text. Names, resources and
 * the error live in ModuleState, which the entry points share.
 */
#include "glsl_writer_impl.h"

namespace wgsl {
namespace detail {

// Returns false once a failure has been recorded. writeMain() has to come first, because rendering
// the function bodies is what collects the used globals, structs, constants and helpers and sets
// the flags read below.
bool EntryWriter::write(EntryPoint& out) {
  out.name = std::string(ep_->name);
  out.stage = *ep_->stage;
  out.workgroupSize = ep_->workgroupSize;
  std::string mainBody;
  if (!writeMain(out, mainBody)) return false;
  std::string text = "#version 450 core\n";
  // builtinIn() sets this flag when the shader reads instance_index. An extension line has to
  // stand ahead of the declarations.
  if (usesBaseInstance_) text += "#extension GL_ARB_shader_draw_parameters : require\n";
  if (out.stage == Stage::Compute) {
    text += "layout(local_size_x = " + std::to_string(ep_->workgroupSize[0]) +
            ", local_size_y = " + std::to_string(ep_->workgroupSize[1]) +
            ", local_size_z = " + std::to_string(ep_->workgroupSize[2]) + ") in;\n";
  }
  // globals() runs before structs(), since writing the variables can note further struct types and
  // hoist further constants. The pieces are then joined so that each one follows what it may refer
  // to.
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
  text = resolveLoadPlaceholders(std::move(text));
  if (!ms_.ok) return false;
  // The text still holds the sampler marker here; finishSamplers() replaces it.
  out.glsl = std::move(text);
  out.usesImmediates = usesImmediates_;
  out.writesFragDepth = writesDepth_;
  out.dualSourceBlending = dualSource_;
  out.discards = ep_->usesDiscard;
  return true;
}

// The map belongs to the module state, so a declaration keeps one spelling across the shaders of
// the module.
std::string EntryWriter::globalName(Decl* d) {
  auto it = ms_.names.find(d);
  if (it != ms_.names.end()) return it->second;
  std::string n = safeName(d->name, ms_.globalNames);
  ms_.globalNames.insert(n);
  ms_.names[d] = n;
  return n;
}

// Names are unique per function and not per scope. An inner x that shadows an outer x is a
// different Decl and becomes x_1, so GLSL's own shadowing rules do not matter.
std::string EntryWriter::localName(Decl* d) {
  auto it = localNames_.find(d);
  if (it != localNames_.end()) return it->second;
  std::string n =
      safeName(d->name, [&](const std::string& x) { return fnNames_.count(x) || ms_.globalNames.count(x); });
  fnNames_.insert(n);
  localNames_[d] = n;
  return n;
}

std::string EntryWriter::scalarName(const Type* s) {
  switch (s->kind) {
    case TK::Bool:
      return "bool";
    case TK::I32:
      return "int";
    case TK::U32:
      return "uint";
    case TK::F32:
      return "float";
    default:
      return "float";
  }
}

// Gives the letter in front of vec, as in bvec3 or ivec3; floats have none.
std::string EntryWriter::vecPrefix(const Type* s) {
  switch (s->kind) {
    case TK::Bool:
      return "b";
    case TK::I32:
      return "i";
    case TK::U32:
      return "u";
    default:
      return "";
  }
}

// Returns the element type and appends the array sizes to dims, outermost first. An array of 2
// arrays of 3 floats gives float with dims [2][3]. A length of 0 marks a run-time-sized array and
// gives [].
std::string EntryWriter::typeBase(const Type* t, std::string& dims) {
  switch (t->kind) {
    case TK::Void:
      return "void";
    case TK::Bool:
    case TK::I32:
    case TK::U32:
    case TK::F32:
      return scalarName(t);
    case TK::Vec:
      return vecPrefix(t->elem) + "vec" + std::to_string(t->n);
    case TK::Mat:
      // GLSL spells a matrix as columns by rows, so n = 4 with rows = 3 gives mat4x3.
      return "mat" + std::to_string(t->n) + "x" + std::to_string(t->rows);
    case TK::Array:
      dims += "[" + (t->n ? std::to_string(t->n) : std::string()) + "]";
      return typeBase(t->elem, dims);
    case TK::Struct:
      // Naming a struct is enough to have structs() declare it later.
      noteStruct(t->st);
      return globalName(t->st);
    default:
      return "?";
  }
}

// The form for constructors and return types, with the sizes after the type, as in float[2][3].
std::string EntryWriter::glslType(const Type* t) {
  std::string dims;
  std::string b = typeBase(t, dims);
  return b + dims;
}

// The form for variables, with the sizes after the name, as in float x[2][3].
std::string EntryWriter::declare(const Type* t, const std::string& name) {
  std::string dims;
  std::string b = typeBase(t, dims);
  return b + " " + name + dims;
}

// The set stops repeated work on the same struct. glslType() is called for its side effect here:
// it notes structs nested in the members, also inside arrays.
void EntryWriter::noteStruct(StructDecl* s) {
  if (structsUsed_.insert(s).second)
    for (auto& m : s->members) glslType(m.type);
}

// With nothing counted as taken, the result depends on the member's name alone, so declarations
// and accesses agree without a lookup table.
std::string EntryWriter::memberName(const StructMember& m) {
  static const std::set<std::string> none;
  return safeName(m.name, none);
}

std::string EntryWriter::valueText(const Value& v, const Type* t) {
  switch (t->kind) {
    case TK::Bool:
      return v.b ? "true" : "false";
    case TK::I32:
      return intLiteral(static_cast<int32_t>(v.i));
    case TK::U32:
      return u32s(static_cast<uint32_t>(v.i));
    case TK::F32:
      return floatLiteral(v.f);
    case TK::AbsInt:
      return intLiteral(v.i);
    case TK::AbsFloat:
      return floatLiteral(v.f);
    case TK::Vec:
    case TK::Mat:
    case TK::Array: {
      // A matrix value holds its columns, so each element is printed as a vector with `rows`
      // components.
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
    default:
      return "?";
  }
}

// A GLSL struct constructor needs one argument per member, and that includes the padding members
// memberList() adds. They are filled with 0u in the same places: padBefore of {0, 2} turns the
// parts a and b into S(a, 0u, 0u, b).
std::string EntryWriter::structConstruct(StructDecl* s, const std::vector<std::string>& parts) {
  noteStruct(s);
  std::string r = globalName(s) + "(";
  bool first = true;
  auto add = [&](const std::string& x) {
    r += (first ? "" : ", ") + x;
    first = false;
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    // A member past the end of padBefore has no padding in front of it.
    uint32_t pads = i < s->padBefore.size() ? s->padBefore[i] : 0;
    for (uint32_t k = 0; k < pads; ++k) add("0u");
    add(parts[i]);
  }
  for (uint32_t k = 0; k < s->padAfter; ++k) add("0u");
  return r + ")";
}

std::string EntryWriter::zeroOf(const Type* t) { return valueText(zeroValueOf(t, T), t); }

// Returns the GLSL name for f specialised to `bound` and writes the function the first time its
// key is seen. The key has to differ whenever the bindings differ, or a call would get a body made
// for other variables.
std::string EntryWriter::instance(FunctionDecl* f, const std::map<Decl*, Decl*>& bound, const std::string& key) {
  auto it = instances_.find(key);
  if (it != instances_.end()) return it->second;
  // Specialisation multiplies functions by their buffer and texture
  // arguments; a module that needs this many is not one of ours.
  if (instances_.size() >= kMaxInstances) {
    unsupported(f->pos, "more than " + std::to_string(kMaxInstances) + " specialised functions");
    return "";
  }
  std::string name = globalName(f);
  // A function f bound to the global lights becomes f_lights. The joined name may already exist,
  // so it goes through safeName() once more.
  if (!bound.empty()) {
    for (auto& [p, g] : bound) name += "_" + globalName(g);
    name = safeName(name, ms_.globalNames);
    ms_.globalNames.insert(name);
  }
  instances_[key] = name;
  // While the body is rendered, callees come back through instance() and append themselves to
  // functions_ first. The text thus ends up with callees ahead of callers, which GLSL needs
  // because a function must be declared before it is called.
  functions_ += functionText(f, bound, name);
  return name;
}

// Can run in the middle of rendering a caller's body, so the caller's bindings and local names are
// saved on entry and put back at the end. Without that, the rest of the caller would lose its
// names and its specialised parameters.
std::string EntryWriter::functionText(FunctionDecl* f, const std::map<Decl*, Decl*>& bound, const std::string& name) {
  auto savedSubst = subst_;
  auto savedLocals = localNames_;
  auto savedFnNames = fnNames_;
  // Names of callers' locals do not matter here; calls write callees first.
  subst_ = bound;
  localNames_.clear();
  fnNames_.clear();
  std::string sig = glslType(f->returnT) + " " + name + "(";
  bool first = true;
  for (auto& p : f->params) {
    // Bound parameters vanish from the signature; the body reaches their globals through subst_.
    if (bound.count(p.get())) continue;
    std::string pn = localName(p.get());
    // The remaining pointers become inout parameters of the pointee type, whose final value is
    // copied back when the call returns.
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

std::string EntryWriter::block(Stmt* b, int ind) {
  std::string s;
  for (auto& st : b->body) s += stmt(st.get(), ind);
  return s;
}

// User functions count and built-ins do not, though the arguments of a built-in are still
// searched.
bool EntryWriter::hasCall(Expr* e) {
  if (!e) return false;
  if (e->kind == EK::Call && (e->callKind == Expr::CallKind::Function)) return true;
  for (auto& a : e->args)
    if (hasCall(a.get())) return true;
  return false;
}

std::string EntryWriter::declStmt(Decl* d, int ind) {
  // Constants need no statement, because expr() prints their value in place or through
  // constName(). A let with an alias is likewise printed as its target wherever it is used.
  if (d->kind == DK::Const) return "";
  if (d->kind == DK::Let && d->alias) return "";
  std::string n = localName(d);
  // WGSL zeroes a var that has no initializer while GLSL would leave it undefined, so the zero is
  // written out.
  std::string init = d->init ? expr(d->init.get()) : zeroOf(d->type);
  return pad(ind) + declare(d->type, n) + " = " + init + ";\n";
}

std::string EntryWriter::assign(Stmt* s, int ind) {
  if (!s->lhs) {
    // Phony assignment: only calls have effects worth keeping.
    if (hasCall(s->expr.get())) {
      // The call still has to run, so its result lands in a variable, numbered by tmp_ to keep
      // several of them in one scope apart.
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
  // Drops the trailing =, so <<= gives <<.
  std::string bop = op.substr(0, op.size() - 1);
  const Type* lt = s->lhs->type;
  const Type* sc = lt->scalar();
  // Picks out the compound operators that GLSL lacks or leaves partly undefined: integer /, % and
  // shifts. They need the same helpers and masks as in binary(); the others keep their GLSL
  // operator.
  bool special = ((bop == "/" || bop == "%") && sc && (sc->isIntScalar() || bop == "%") && lt->kind != TK::Mat) ||
                 bop == "<<" || bop == ">>";
  if (!special) return pad(ind) + lhs + " " + op + " " + expr(s->expr.get()) + ";\n";
  // The helper form prints the target twice, as in a = f(a, b), so a call inside the target would
  // run twice.
  if (hasCall(s->lhs.get())) return unsupported(s->pos, "compound assignment to a target with a call"), "";
  std::string rhs;
  if (bop == "<<" || bop == ">>") {
    std::string mask = s->expr->type->kind == TK::Vec ? glslType(s->expr->type) + "(31u)" : "31u";
    return pad(ind) + lhs + " " + op + " (" + paren(expr(s->expr.get())) + " & " + mask + ");\n";
  }
  std::string fn = sc->isIntScalar() ? divHelper(lt, bop == "%") : fmodHelper(lt);
  return pad(ind) + lhs + " = " + fn + "(" + lhs + ", " + splat(s->expr.get(), lt) + ");\n";
}

// Tells whether a continue belongs to the loop that owns this body. Nested loops end the search
// because a continue inside them is their own; blocks, ifs and switch clauses are looked through.
bool EntryWriter::containsContinue(Stmt* s) {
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

bool EntryWriter::namesAny(Expr* e, const std::set<Decl*>& decls) {
  if (!e) return false;
  if (e->kind == EK::Ident && decls.count(e->ref)) return true;
  for (auto& a : e->args)
    if (namesAny(a.get(), decls)) return true;
  return false;
}

// Descends into nested statements and the initializers of declarations, so a use deep inside the
// continuing block is found as well.
bool EntryWriter::stmtNamesAny(Stmt* s, const std::set<Decl*>& decls) {
  if (!s) return false;
  if (namesAny(s->lhs.get(), decls) || namesAny(s->expr.get(), decls)) return true;
  if (s->decl && namesAny(s->decl->init.get(), decls)) return true;
  for (auto& c : s->body)
    if (stmtNamesAny(c.get(), decls)) return true;
  for (Stmt* c :
       {s->thenS.get(), s->elseS.get(), s->init.get(), s->update.get(), s->loopBody.get(), s->continuing.get()})
    if (stmtNamesAny(c, decls)) return true;
  for (auto& c : s->clauses) {
    for (auto& sel : c.selectors)
      if (namesAny(sel.get(), decls)) return true;
    if (stmtNamesAny(c.body.get(), decls)) return true;
  }
  return false;
}

// GLSL has no continuing block, and a plain continue would jump over the code appended in its
// place. The body therefore goes into do { } while (false) inside while (true). A WGSL continue
// becomes a break out of the do, which falls into the continuing code; a WGSL break also raises
// the exit flag, which is tested ahead of that code.
std::string EntryWriter::rewrittenLoop(Stmt* s, int ind) {
  std::set<Decl*> bodyDecls;
  for (auto& c : s->loopBody->body)
    if (c->kind == SK::Decl) bodyDecls.insert(c->decl.get());
  // The continuing code is printed outside the body's braces, where the body's variables are out
  // of scope. The top level of the body is enough to check, as WGSL does not let continuing see
  // declarations from nested blocks.
  if (stmtNamesAny(s->continuing.get(), bodyDecls))
    return unsupported(s->pos, "continue in a loop whose continuing block uses the body's declarations"), "";
  LoopGuard guard(*this, true);
  LoopCtx& l = loops_.back();
  // One number serves both flags, and nested rewritten loops draw different numbers.
  int n = tmp_++;
  l.exitFlag = "_qv_exit" + std::to_string(n);
  l.contFlag = "_qv_cont" + std::to_string(n);
  // Three levels deeper, for the while, the do and the inner braces.
  std::string body = block(s->loopBody.get(), ind + 3);
  // The continuing block runs after the do-while: plain loop-level code.
  loops_.back().rewritten = false;
  std::string cont;
  for (auto& c : s->continuing->body) {
    // stmt() prints nothing for a break if, so its test is written here, where a plain break
    // leaves the outer while.
    if (c->kind == SK::BreakIf)
      cont += pad(ind + 1) + "if (" + expr(c->expr.get()) + ") {\n" + pad(ind + 2) + "break;\n" + pad(ind + 1) + "}\n";
    else
      cont += stmt(c.get(), ind + 1);
  }
  std::string r = pad(ind) + "while (true) {\n";
  // Declared inside the while, so both flags start as false in each iteration.
  r += pad(ind + 1) + "bool " + l.exitFlag + " = false;\n";
  r += pad(ind + 1) + "bool " + l.contFlag + " = false;\n";
  r += pad(ind + 1) + "do {\n" + pad(ind + 2) + "{\n" + body + pad(ind + 2) + "}\n" + pad(ind + 1) +
       "} while (false);\n";
  // Must stand ahead of the continuing code, which a WGSL break does not run.
  r += pad(ind + 1) + "if (" + l.exitFlag + ") {\n" + pad(ind + 2) + "break;\n" + pad(ind + 1) + "}\n";
  return r + cont + pad(ind) + "}\n";
}

// Turns "i++;" into "i++". A statement that prints several lines keeps its inner line breaks, and
// the For case relies on that to detect it.
std::string EntryWriter::simple(Stmt* s) {
  // For-loop header parts: no trailing semicolon or indentation.
  std::string t = stmt(s, 0);
  while (!t.empty() && (t.back() == '\n' || t.back() == ';')) t.pop_back();
  return t;
}

std::string EntryWriter::stmt(Stmt* s, int ind) {
  if (!ms_.ok) return "";
  switch (s->kind) {
    case SK::Block:
      return pad(ind) + "{\n" + block(s, ind + 1) + pad(ind) + "}\n";
    case SK::Decl:
      return declStmt(s->decl.get(), ind);
    case SK::Assign:
      return assign(s, ind);
    case SK::Increment:
      return pad(ind) + expr(s->lhs.get()) + "++;\n";
    case SK::Decrement:
      return pad(ind) + expr(s->lhs.get()) + "--;\n";
    case SK::Call: {
      Expr* c = s->expr.get();
      if (c->callKind == Expr::CallKind::Builtin && !builtinStageOk(c)) return "";
      // The memory barrier makes earlier shared writes visible, and barrier() then holds the
      // invocations until the whole group has arrived.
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
      std::string r =
          pad(ind) + "if (" + expr(s->expr.get()) + ") {\n" + block(s->thenS.get(), ind + 1) + pad(ind) + "}";
      if (s->elseS) {
        // An else-if chain is printed flat. stmt() returns text indented by two spaces per level,
        // and these are cut so that the if follows else directly: at ind = 2, four characters go.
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
      // Inside a switch, a GLSL break leaves the switch and not the loop, so the Break and
      // Continue cases need to know the depth.
      if (!loops_.empty()) ++loops_.back().switchDepth;
      for (auto& c : s->clauses) {
        // A null selector stands for default, which can share a clause with case values.
        for (auto& sel : c.selectors) r += pad(ind + 1) + (sel ? "case " + expr(sel.get()) + ":\n" : "default:\n");
        // WGSL clauses do not fall through, hence the break after the body. The braces give the
        // clause its own scope.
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
      // The flags are needed just when a continue has to reach the continuing code. Without one,
      // that code can simply follow the body.
      if (s->continuing && containsContinue(s->loopBody.get())) return rewrittenLoop(s, ind);
      LoopGuard guard(*this, false);
      if (s->continuing) {
        for (auto& c : s->continuing->body) {
          if (c->kind == SK::BreakIf)
            cont += pad(ind + 1) + "if (" + expr(c->expr.get()) + ") {\n" + pad(ind + 2) + "break;\n" + pad(ind + 1) +
                    "}\n";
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
      // The loop header has room for one expression. An update that declares a variable or prints
      // several statements does not fit there and is refused.
      if (s->update &&
          (s->update->kind == SK::Decl || upd.find('\n') != std::string::npos || upd.find(';') != std::string::npos))
        return unsupported(s->pos, "this for-loop update"), "";
      // An initializer may declare its variable but must still fit in one statement. One that
      // prints nothing, such as a const, leaves the slot empty.
      if (s->init && (init.find('\n') != std::string::npos || init.find(';') != std::string::npos))
        return unsupported(s->pos, "this for-loop initializer"), "";
      return pad(ind) + "for (" + init + "; " + cond + "; " + upd + ") {\n" + block(s->loopBody.get(), ind + 1) +
             pad(ind) + "}\n";
    }
    case SK::While: {
      LoopGuard guard(*this, false);
      return pad(ind) + "while (" + expr(s->expr.get()) + ") {\n" + block(s->loopBody.get(), ind + 1) + pad(ind) +
             "}\n";
    }
    case SK::Break:
      // In a rewritten loop a bare break would leave just the do block and run the continuing
      // code, so the exit flag is raised first. Within a switch, a WGSL break means the switch
      // itself and stays plain.
      if (!loops_.empty() && loops_.back().rewritten && loops_.back().switchDepth == 0)
        return pad(ind) + loops_.back().exitFlag + " = true;\n" + pad(ind) + "break;\n";
      return pad(ind) + "break;\n";
    case SK::Continue:
      if (!loops_.empty() && loops_.back().rewritten) {
        LoopCtx& l = loops_.back();
        // At depth 0, leaving the do block is all a continue has to do. Inside a switch the break
        // ends only the switch, and the continue flag tells the test printed after it to break
        // again.
        if (l.switchDepth == 0) return pad(ind) + "break;\n";
        l.usedCont = true;
        return pad(ind) + l.contFlag + " = true;\n" + pad(ind) + "break;\n";
      }
      return pad(ind) + "continue;\n";
    case SK::Return:
      return pad(ind) + "return" + (s->expr ? " " + expr(s->expr.get()) : std::string()) + ";\n";
    case SK::Discard:
      return pad(ind) + "discard;\n";
    // The loop that owns the continuing block prints the break if, and a const_assert has no
    // effect at run time.
    case SK::BreakIf:
    case SK::ConstAssert:
      return "";
  }
  return "";
}

const Attribute* EntryWriter::attr(const Attributes& as, std::string_view name) {
  for (auto& a : as)
    if (a.name == name) return &a;
  return nullptr;
}

// Empty when the attribute is missing, has no argument or its argument has no constant value, so
// the result of attr() can be passed straight in.
std::optional<uint32_t> EntryWriter::attrU32(const Attribute* a) {
  if (!a || a->args.empty() || !a->args[0]->value) return std::nullopt;
  return static_cast<uint32_t>(a->args[0]->value->i);
}

// A null attribute or a missing argument gives an empty string, which stageVar() compares like any
// other word.
std::string EntryWriter::attrIdent(const Attribute* a, size_t i) {
  if (!a || i >= a->args.size() || a->args[i]->kind != EK::Ident) return "";
  return std::string(a->args[i]->name);
}

// Attributes that are absent or hold other words, such as perspective, leave the defaults of
// StageVar in place.
StageVar EntryWriter::stageVar(const IoVar& v, uint32_t loc) {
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

std::string EntryWriter::qualifiers(const StageVar& sv) {
  std::string q;
  if (sv.interpolation == Interpolation::Flat) q += "flat ";
  // WGSL's linear means interpolation without perspective correction, which GLSL calls
  // noperspective.
  if (sv.interpolation == Interpolation::Linear) q += "noperspective ";
  if (sv.sampling == Sampling::Centroid) q += "centroid ";
  if (sv.sampling == Sampling::Sample) q += "sample ";
  return q;
}

// Sets `out` to the GLSL expression for a built-in input. The stage is part of each test, so a
// built-in used in the wrong stage falls through to the error. The uint() casts are needed because
// those GLSL variables are signed while WGSL declares them u32.
bool EntryWriter::builtinIn(const std::string& b, const Type* t, std::string& out, SourcePos pos) {
  Stage st = *ep_->stage;
  if (b == "vertex_index" && st == Stage::Vertex)
    out = "uint(gl_VertexID)";
  else if (b == "instance_index" && st == Stage::Vertex) {
    // WebGPU's instance index counts from the draw's first instance.
    usesBaseInstance_ = true;
    out = "uint(gl_InstanceID + gl_BaseInstanceARB)";
  } else if (b == "position" && st == Stage::Fragment)
    out = "gl_FragCoord";
  else if (b == "front_facing" && st == Stage::Fragment)
    out = "gl_FrontFacing";
  else if (b == "sample_index" && st == Stage::Fragment)
    out = "uint(gl_SampleID)";
  else if (b == "sample_mask" && st == Stage::Fragment)
    out = "uint(gl_SampleMaskIn[0])";
  else if (b == "local_invocation_id" && st == Stage::Compute)
    out = "gl_LocalInvocationID";
  else if (b == "local_invocation_index" && st == Stage::Compute)
    out = "gl_LocalInvocationIndex";
  else if (b == "global_invocation_id" && st == Stage::Compute)
    out = "gl_GlobalInvocationID";
  else if (b == "workgroup_id" && st == Stage::Compute)
    out = "gl_WorkGroupID";
  else if (b == "num_workgroups" && st == Stage::Compute)
    out = "gl_NumWorkGroups";
  else
    return unsupported(pos, "@builtin(" + b + ") as an input of this stage");
  return builtinTypeOk(b, t, pos);
}

bool EntryWriter::builtinTypeOk(const std::string& b, const Type* t, SourcePos pos) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"vertex_index", "u32"},
      {"instance_index", "u32"},
      {"position", "vec4<f32>"},
      {"front_facing", "bool"},
      {"sample_index", "u32"},
      {"sample_mask", "u32"},
      {"frag_depth", "f32"},
      {"local_invocation_id", "vec3<u32>"},
      {"local_invocation_index", "u32"},
      {"global_invocation_id", "vec3<u32>"},
      {"workgroup_id", "vec3<u32>"},
      {"num_workgroups", "vec3<u32>"},
  };
  auto it = kTypes.find(b);
  // A name that is not in the table passes; the callers decide whether the stage supports it.
  if (it == kTypes.end() || typeName(t) == it->second) return true;
  return fail(pos, "@builtin(" + b + ") must be " + it->second + ", not " + typeName(t));
}

// Reduces a parameter or return value to its leaves, each with a path such as _qv_in0.uv. Struct
// members bring their own attributes, which replace the ones passed in on the way down. Every leaf
// needs a location or a built-in, otherwise main() would have nothing to connect it to.
bool EntryWriter::flattenIo(const Type* t, const Attributes* attrs, const std::string& path, SourcePos pos,
                            std::vector<IoVar>& out) {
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

// An integer value between stages cannot be interpolated.
static bool needsFlat(const Type* t, const StageVar& sv) {
  const Type* s = t->kind == TK::Vec ? t->elem : t;
  return s->isIntScalar() && sv.interpolation != Interpolation::Flat;
}

// Builds the body of main(): it copies the stage inputs into _qv_in variables, calls the entry
// function and spreads its result over the stage outputs. The interface declarations go to
// ioDecls_ on the way, and `out` receives the matching StageVar entries.
bool EntryWriter::writeMain(EntryPoint& out, std::string& body) {
  Stage st = *ep_->stage;
  if (ep_->usesDiscard && st != Stage::Fragment) return fail(ep_->pos, "discard outside a fragment shader");
  std::set<uint64_t> inLocations, outLocations;
  bool writesPosition = false;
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
      // The set spans the whole parameter list, so a clash between members of two different
      // structs is found too.
      if (!inLocations.insert(*loc).second) return fail(v.pos, "@location(" + std::to_string(*loc) + ") used twice");
      if (st == Stage::Fragment && needsFlat(v.type, sv))
        return fail(v.pos, "an integer fragment input needs @interpolate(flat)");
      // Vertex outputs use the same _qv_vary names, so the two stages agree by name as well as by
      // location.
      std::string gn = (st == Stage::Vertex ? "_qv_attr" : "_qv_vary") + std::to_string(*loc);
      // Interpolation qualifiers go on fragment inputs only, as GLSL does not allow them on vertex
      // inputs.
      ioDecls_ += "layout(location = " + std::to_string(*loc) + ") " + (st == Stage::Fragment ? qualifiers(sv) : "") +
                  "in " + declare(v.type, gn) + ";\n";
      body += "  " + v.path + " = " + gn + ";\n";
      out.inputs.push_back(sv);
    }
    callArgs += (i ? ", " : "") + pn;
  }
  // Placed in front so that workgroup memory is cleared before the entry function can read it.
  if (st == Stage::Compute) body = zeroWorkgroupVars() + body;
  // The entry point is written as an ordinary function. glslReserved() lists main, so a WGSL
  // function of that name becomes u_main or similar and leaves main to the wrapper.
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
        if (!builtinTypeOk(bn, v.type, v.pos)) return false;
        if (bn == "position" && st == Stage::Vertex) {
          writesPosition = true;
          body += "  gl_Position = " + v.path + ";\n";
          if (attr(*v.attrs, "invariant")) ioDecls_ += "invariant gl_Position;\n";
        } else if (bn == "frag_depth" && st == Stage::Fragment) {
          writesDepth_ = true;
          body += "  gl_FragDepth = " + v.path + ";\n";
        } else if (bn == "sample_mask" && st == Stage::Fragment) {
          // GLSL declares gl_SampleMask as signed ints, while the WGSL value is a u32.
          body += "  gl_SampleMask[0] = int(" + v.path + ");\n";
        } else {
          return unsupported(v.pos, "@builtin(" + bn + ") as an output of this stage");
        }
        continue;
      }
      auto loc = attrU32(attr(*v.attrs, "location"));
      if (!loc) return fail(v.pos, "bad @location");
      StageVar sv = stageVar(v, *loc);
      // The low bits hold the blend source plus one, and 0 means there is none. Location 0 with
      // blend_src 0 and 1 gives the slots 1 and 2, so the two can share the location, while an
      // exact repeat is refused.
      const uint64_t slot = uint64_t(*loc) << 8 | (sv.blendSrc ? *sv.blendSrc + 1 : 0);
      if (!outLocations.insert(slot).second) return fail(v.pos, "@location(" + std::to_string(*loc) + ") used twice");
      if (st == Stage::Vertex && needsFlat(v.type, sv))
        return fail(v.pos, "an integer vertex output needs @interpolate(flat)");
      std::string gn;
      std::string layout = "layout(location = " + std::to_string(*loc);
      if (st == Stage::Vertex) {
        gn = "_qv_vary" + std::to_string(*loc);
        ioDecls_ += layout + ") " + qualifiers(sv) + "out " + declare(v.type, gn) + ";\n";
      } else {
        gn = "_qv_color" + std::to_string(*loc);
        if (sv.blendSrc) {
          dualSource_ = true;
          // Two outputs can sit at one location here, so the name carries the index too, as in
          // _qv_color0_1.
          gn += "_" + std::to_string(*sv.blendSrc);
          layout += ", index = " + std::to_string(*sv.blendSrc);
        }
        ioDecls_ += layout + ") out " + declare(v.type, gn) + ";\n";
      }
      body += "  " + gn + " = " + v.path + ";\n";
      out.outputs.push_back(sv);
    }
  }
  if (st == Stage::Vertex && !writesPosition) return fail(ep_->pos, "a vertex shader must return @builtin(position)");
  return ms_.ok;
}

// WGSL starts workgroup variables at zero, while GLSL shared memory starts undefined. The text is
// empty when the entry point uses no such variable.
std::string EntryWriter::zeroWorkgroupVars() {
  std::string s;
  std::vector<Decl*> vars;
  for (auto& d : ms_.m.decls)
    if (d->kind == DK::Var && d->space == Space::Workgroup) vars.push_back(d.get());
  if (vars.empty()) return s;
  uint32_t total = ep_->workgroupSize[0] * ep_->workgroupSize[1] * ep_->workgroupSize[2];
  for (Decl* d : vars) {
    // Has to come before varPath(), which would register the variable and so get it declared in a
    // shader that does not use it.
    if (!usedByEntry(d)) continue;
    std::string n = varPath(d);
    if (d->type->kind == TK::Array) {
      // The invocations divide the array among themselves. With 64 invocations and 100 elements,
      // invocation 3 clears 3 and 67, while invocation 40 clears just 40, because 104 is past the
      // end.
      s += "  for (uint i = gl_LocalInvocationIndex; i < " + u32s(d->type->n) + "; i += " + u32s(total) + ") {\n    " +
           n + "[i] = " + zeroOf(d->type->elem) + ";\n  }\n";
    } else {
      s += "  if (gl_LocalInvocationIndex == 0u) {\n    " + n + " = " + zeroOf(d->type) + ";\n  }\n";
    }
  }
  // Holds the invocations until the clearing is finished, so none of them reads memory that
  // another has yet to zero.
  if (!s.empty()) s += "  memoryBarrierShared();\n  barrier();\n";
  return s;
}

// Works from the call graph, because zeroWorkgroupVars() runs before the functions are rendered
// and the writer's own globalsUsed_ cannot answer yet.
bool EntryWriter::usedByEntry(Decl* d) {
  std::set<FunctionDecl*> seen;
  std::function<bool(FunctionDecl*)> walk = [&](FunctionDecl* f) {
    // Returning false for a visited function loses nothing: had it led to d, the search would
    // already have ended with true.
    if (!seen.insert(f).second) return false;
    if (std::find(f->globalsUsed.begin(), f->globalsUsed.end(), d) != f->globalsUsed.end()) return true;
    for (auto* c : f->callees)
      if (walk(c)) return true;
    return false;
  };
  return walk(ep_);
}

// Emits a struct after the structs its members use, also through arrays, since GLSL needs a type
// declared before its use.
std::string EntryWriter::structs() {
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
    // GLSL accepts an array without a size at the end of a buffer block but not in a plain struct.
    // globals() prints the members straight into the block instead.
    bool runtime =
        !st->members.empty() && st->members.back().type->kind == TK::Array && st->members.back().type->n == 0;
    if (runtime) return;  // only ever a buffer block
    s += "struct " + globalName(st) + " {\n" + memberList(st) + "};\n";
  };
  // Copy: emitting may note more structs.
  std::vector<StructDecl*> used(structsUsed_.begin(), structsUsed_.end());
  // Sorting by source position makes the output independent of the set's own order.
  std::sort(used.begin(), used.end(), [](StructDecl* a, StructDecl* b) {
    return a->pos.line != b->pos.line ? a->pos.line < b->pos.line : a->pos.column < b->pos.column;
  });
  for (StructDecl* st : used) emit(st);
  return s;
}

// The padding must match structConstruct() in place and number. padN runs through the whole struct
// so that the padding members get distinct names.
std::string EntryWriter::memberList(StructDecl* st) {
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

// Returns the index of d in result.resources and adds an entry on first use. The map is shared by
// the module, so a variable used by two entry points has one entry. Both group and binding must be
// set, as they are read without a test.
uint32_t EntryWriter::resourceIndex(Decl* d) {
  auto it = ms_.resources.find(d);
  if (it != ms_.resources.end()) return it->second;
  Resource r;
  r.group = *d->group;
  r.binding = *d->binding;
  r.name = std::string(d->name);
  const Type* t = d->type;
  if (d->space == Space::Uniform)
    r.kind = ResourceKind::UniformBuffer;
  else if (d->space == Space::Storage)
    r.kind = d->access == Access::ReadWrite ? ResourceKind::StorageBuffer : ResourceKind::ReadOnlyStorageBuffer;
  else if (t->kind == TK::Sampler)
    r.kind = t->comparison ? ResourceKind::ComparisonSampler : ResourceKind::Sampler;
  else
    r.kind = ResourceKind::Texture;
  if (t->kind == TK::Texture) {
    r.dim = t->dim;
    r.sampleType = t->sample;
    r.multisampled = t->multisampled;
  }
  if (d->space == Space::Uniform || d->space == Space::Storage) {
    r.minSize = layoutOf(t).size;
    r.space = d->space == Space::Uniform ? GlSpace::UniformBlock : GlSpace::StorageBlock;
    // An override takes the place of the default numbering, and it also admits binding numbers
    // that the default scheme has no room for.
    auto ov = overrideFor(ms_.opt, r.group, r.binding);
    if (ov) {
      r.glBinding = *ov;
    } else if (r.binding >= kGroupStride) {
      ms_.fail(d->pos, "not supported: binding " + std::to_string(r.binding) + " past the default scheme's " +
                           std::to_string(kGroupStride) + " slots per group without an override");
    } else {
      // Groups take consecutive ranges, so group 2, binding 3 lands on 2 * kGroupStride + 3. The
      // test above keeps a large binding from spilling into the range of the next group.
      r.glBinding = r.group * kGroupStride + r.binding;
    }
  } else {
    // Textures and samplers get no GL number here; units belong to their combined pairs, which
    // finishSamplers() declares.
    r.space = GlSpace::TextureUnit;
  }
  uint32_t idx = static_cast<uint32_t>(ms_.result.resources.size());
  ms_.result.resources.push_back(r);
  ms_.resources[d] = idx;
  return idx;
}

// Writes the variables that the rendered code has named, in order of first use, and lists the
// resources of this entry point in `out`.
std::string EntryWriter::globals(EntryPoint& out) {
  std::string s;
  uint8_t stageBit = static_cast<uint8_t>(1u << static_cast<unsigned>(*ep_->stage));
  // Checked per entry point: two variables of a module may share a group and binding as long as
  // one shader does not use both.
  std::set<std::pair<uint32_t, uint32_t>> bound;
  for (Decl* d : globalsUsed_)
    if (d->kind == DK::Var && d->group && d->binding && !bound.insert({*d->group, *d->binding}).second)
      ms_.fail(d->pos, "two variables on @group(" + std::to_string(*d->group) + ") @binding(" +
                           std::to_string(*d->binding) + ") in one entry point");
  for (Decl* d : globalsUsed_) {
    if (d->kind != DK::Var) continue;
    std::string n = globalName(d);
    const Type* t = d->type;
    switch (d->space) {
      case Space::Private:
        s += declare(t, n) + " = " + (d->init ? expr(d->init.get()) : zeroOf(t)) + ";\n";
        break;
      case Space::Workgroup:
        s += "shared " + declare(t, n) + ";\n";
        break;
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
          // Immediates become a uniform block whose binding comes from the options. Size, binding
          // and block name are reported in result.immediate and not as a Resource.
          binding = ms_.opt.immediateBinding;
          ms_.result.immediate.size = layoutOf(t).size;
          ms_.result.immediate.glBinding = binding;
          ms_.result.immediate.glslName = n + "_block";
          kw = "std140, binding = " + std::to_string(binding) + ") uniform ";
        } else {
          uint32_t ri = resourceIndex(d);
          Resource& r = ms_.result.resources[ri];
          // Stage bits add up over the entry points that use the resource, while the list in `out`
          // belongs to this one and holds an index once.
          r.stages |= stageBit;
          if (std::find(out.resources.begin(), out.resources.end(), ri) == out.resources.end())
            out.resources.push_back(ri);
          binding = r.glBinding;
          kw = d->space == Space::Uniform       ? "std140, binding = " + std::to_string(binding) + ") uniform "
               : d->access == Access::ReadWrite ? "std430, binding = " + std::to_string(binding) + ") buffer "
                                                : "std430, binding = " + std::to_string(binding) + ") readonly buffer ";
        }
        s += "layout(" + kw + n + "_block {\n" + members + "} " + n + ";\n";
        break;
      }
      case Space::Handle: {
        // No text is added for a texture or sampler by itself, since it reaches GLSL as part of a
        // combined sampler.
        uint32_t ri = resourceIndex(d);
        ms_.result.resources[ri].stages |= stageBit;
        if (std::find(out.resources.begin(), out.resources.end(), ri) == out.resources.end())
          out.resources.push_back(ri);
        break;
      }
      default:
        break;
    }
  }
  // Combined samplers are known only once every function is written; the
  // load placeholders may add one more, so declare them last.
  return s + "@@SAMPLERS@@";
}

// Has to run after write(), when out.glsl holds the finished text and pairsUsed_ has its last
// entry.
void EntryWriter::finishSamplers(EntryPoint& out) {
  std::string decls;
  uint8_t stageBit = static_cast<uint8_t>(1u << static_cast<unsigned>(out.stage));
  for (uint32_t idx : pairsUsed_) {
    CombinedSampler& c = ms_.result.combinedSamplers[idx];
    c.stages |= stageBit;
    Decl* tex = nullptr;
    // The map leads from a texture and sampler pair to its index, so the texture is found by
    // searching for the index.
    for (auto& [k, v] : ms_.pairs)
      if (v == idx) tex = k.first;
    decls += "layout(binding = " + std::to_string(c.glUnit) + ") uniform " + samplerType(tex->type) + " " + c.glslName +
             ";\n";
    out.combinedSamplers.push_back(idx);
  }
  size_t p = out.glsl.find("@@SAMPLERS@@");
  // 12 is the length of the marker. With no pairs, decls is empty and the marker simply
  // disappears.
  if (p != std::string::npos) out.glsl.replace(p, 12, decls);
}

}  // namespace detail

// Stops at the first failure. Entry points finished before it stay in result.entryPoints, so
// result.ok has to be tested before they are used.
void writeGlsl(Module& module, const Options& options, Result& result) {
  Error layoutError;
  if (!layoutBuffers(module, layoutError)) {
    result.ok = false;
    result.error = layoutError;
    return;
  }
  detail::ModuleState ms(module, options, result);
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
    // An empty list selects every entry point.
    if (!options.entryPoints.empty() && std::find(options.entryPoints.begin(), options.entryPoints.end(),
                                                  std::string(f->name)) == options.entryPoints.end())
      continue;
    // A new writer starts with its own function instances, local names and flags, while ms carries
    // names and resources from one entry point to the next.
    detail::EntryWriter w(ms, f);
    EntryPoint ep;
    if (!w.write(ep) || !ms.ok) break;
    // write() has moved the text into ep.glsl by now, and the sampler marker in it must be
    // replaced before ep is handed over.
    w.finishSamplers(ep);
    result.entryPoints.push_back(std::move(ep));
    any = true;
  }
  if (!ms.ok) {
    result.ok = false;
    result.error = ms.error;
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
