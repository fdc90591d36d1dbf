#pragma once
// The GLSL writer, shared by its three source files: glsl_writer.cpp (entry
// points, declarations, statements, stage interface), glsl_exprs.cpp
// (expressions and calls) and glsl_builtins.cpp (built-in functions,
// textures and combined samplers, helper functions).

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "builtins.h"
#include "glsl_names.h"
#include "glsl_writer.h"
#include "host_layout.h"
#include "resolver.h"

namespace wgsl::detail {

inline std::string u32s(uint64_t v) { return std::to_string(v) + "u"; }

inline std::string floatLiteral(double d) {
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

inline std::string intLiteral(int64_t i) {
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
  std::map<Decl*, uint32_t> resources;                // variable -> Result::resources index
  std::map<Decl*, std::string> names;                 // module-scope GLSL names
  std::set<std::string> globalNames;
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

inline std::optional<uint32_t> overrideFor(const Options& o, uint32_t group, uint32_t binding) {
  for (auto& b : o.bindings)
    if (b.group == group && b.binding == binding) return b.glBinding;
  return std::nullopt;
}

constexpr size_t kMaxInstances = 1024;

class EntryWriter {
 public:
  EntryWriter(ModuleState& ms, FunctionDecl* ep) : ms_(ms), T(ms.m.types), ep_(ep) {}

  bool write(EntryPoint& out);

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

  std::string globalName(Decl* d);

  std::string localName(Decl* d);

  std::string scalarName(const Type* s);
  std::string vecPrefix(const Type* s);

  // Base type name and array dimensions (outermost first).
  std::string typeBase(const Type* t, std::string& dims);
  std::string glslType(const Type* t);
  // "T name" with array dimensions after the name.
  std::string declare(const Type* t, const std::string& name);

  void noteStruct(StructDecl* s);

  std::string memberName(const StructMember& m);

  // ---------------- values ----------------

  std::string valueText(const Value& v, const Type* t);

  std::string structConstruct(StructDecl* s, const std::vector<std::string>& parts);

  std::string zeroOf(const Type* t);

  // ---------------- helpers ----------------

  void helper(const std::string& key, const std::string& text);

  // Integer division and remainder as WGSL defines them: x / 0 is x, x % 0
  // is 0, and INT_MIN / -1 is INT_MIN (remainder 0).
  std::string divHelper(const Type* t, bool rem);

  std::string fmodHelper(const Type* t);

  // Float to integer conversions saturate in WGSL.
  std::string f2iHelper(const Type* to);

  // ---------------- expressions ----------------

  // The module-scope variable a handle or pointer expression stands for,
  // through parameters being specialised and lets.
  Decl* rootGlobal(Expr* e);

  void noteGlobal(Decl* d);

  // Path of a buffer variable as a value or lvalue.
  std::string varPath(Decl* d);

  bool isBlockStruct(Decl* d);

  std::string expr(Expr* e);

  std::map<Decl*, std::string> constNames_;
  std::string constDecls_;
  std::string constName(Decl* d, const Type* t);

  std::string ident(Expr* e);

  // A whole buffer of struct type used as a value: built member by member.
  std::string wholeBlock(Decl* d, SourcePos pos);

  // The base of a member access or index, with block variables giving their
  // instance rather than a value.
  std::string basePath(Expr* b);

  std::string member(Expr* e);

  static std::string paren(const std::string& s);

  std::string index(Expr* e);

  std::string unary(Expr* e);

  // Splats a scalar operand to the other side's vector type.
  std::string splat(Expr* a, const Type* to) { return splatText(expr(a), a, to); }
  std::string splatText(const std::string& x, Expr* a, const Type* to);

  std::string binary(Expr* e);

  // ---------------- calls ----------------

  std::string args(Expr* e, size_t from = 0);

  std::string call(Expr* e);

  std::string construct(Expr* e);

  std::string convert(Expr* e);

  std::string bitcast(Expr* e);

  std::string userCall(Expr* e);

  // The GLSL function for `f` with `bound` substituted, written on first use.
  std::string instance(FunctionDecl* f, const std::map<Decl*, Decl*>& bound, const std::string& key);

  std::string functionText(FunctionDecl* f, const std::map<Decl*, Decl*>& bound, const std::string& name);

  std::string builtinCall(Expr* e);

  std::string castInt(const Type* t, const std::string& x);

  // ---------------- textures ----------------

  std::string samplerType(const Type* tex);

  uint32_t pairIndex(Decl* tex, Decl* samp);

  std::string combined(Decl* tex, Decl* samp);

  std::string textureCall(Expr* e, Builtin b);

  std::string resolveLoadPlaceholders(std::string text);

  // ---------------- statements ----------------

  static std::string pad(int n) { return std::string(static_cast<size_t>(n) * 2, ' '); }

  std::string block(Stmt* b, int ind);

  bool hasCall(Expr* e);

  std::string declStmt(Decl* d, int ind);

  std::string assign(Stmt* s, int ind);

  bool containsContinue(Stmt* s);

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

  bool namesAny(Expr* e, const std::set<Decl*>& decls);
  bool stmtNamesAny(Stmt* s, const std::set<Decl*>& decls);

  std::string rewrittenLoop(Stmt* s, int ind);

  std::string simple(Stmt* s);

  std::string stmt(Stmt* s, int ind);

  // ---------------- entry point interface ----------------

  struct IoVar {
    std::string path;  // where in the WGSL value it lives, e.g. "in.uv"
    const Type* type;
    const Attributes* attrs;
    SourcePos pos;
  };

  const Attribute* attr(const Attributes& as, std::string_view name);

  std::optional<uint32_t> attrU32(const Attribute* a);

  std::string attrIdent(const Attribute* a, size_t i);

  StageVar stageVar(const IoVar& v, uint32_t loc);

  std::string qualifiers(const StageVar& sv);

  bool builtinIn(const std::string& b, const Type* t, std::string& out, SourcePos pos);
  // Barriers belong to compute shaders, implicit derivatives to fragment
  // shaders, wherever in the entry point's call graph they are written.
  bool builtinStageOk(Expr* e);
  // WGSL gives every built-in value one type.
  bool builtinTypeOk(const std::string& b, const Type* t, SourcePos pos);

  bool flattenIo(const Type* t, const Attributes* attrs, const std::string& path, SourcePos pos,
                 std::vector<IoVar>& out);

  bool writeMain(EntryPoint& out, std::string& body);

  // WGSL zeroes workgroup memory before the first invocation runs.
  std::string zeroWorkgroupVars();

  bool usedByEntry(Decl* d);

  // ---------------- module-scope declarations ----------------

  std::string structs();

  std::string memberList(StructDecl* st);

  uint32_t resourceIndex(Decl* d);

  std::string globals(EntryPoint& out);

 public:
  // Called after write(): declares the combined samplers this shader uses.
  void finishSamplers(EntryPoint& out);
};

}  // namespace wgsl::detail
