#pragma once
// The resolver, shared by its three source files: resolver.cpp (module
// scope, declarations, statements), resolve_expr.cpp (expressions, calls,
// constructors, constant folding) and resolve_builtins.cpp (built-in
// functions and textures).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "builtins.h"
#include "resolver.h"

namespace wgsl::detail {

inline float toF32(double d) { return static_cast<float>(d); }

class Resolver {
 public:
  explicit Resolver(Module& m) : m_(m), T(m.types) {}
  Error error;

  bool run();

 private:
  Module& m_;
  TypeTable& T;
  std::unordered_map<std::string_view, Decl*> globals_;
  std::vector<std::unordered_map<std::string_view, Decl*>> scopes_;
  FunctionDecl* fn_ = nullptr;
  std::vector<Decl*> resolvingGlobals_;
  int loopDepth_ = 0;
  int switchDepth_ = 0;

  bool fail(SourcePos pos, std::string msg);
  bool unsupported(SourcePos pos, const std::string& what) { return fail(pos, "not supported: " + what); }

  bool declareGlobal(Decl* d);

  Decl* lookup(std::string_view name);

  // ---------------- types ----------------

  const Type* scalarByName(std::string_view n);

  std::optional<uint32_t> constU32(Expr* e, const char* what);

  const Type* resolveType(TypeExpr* t);

  const Type* resolveTypeUncached(TypeExpr* t);

  static Space spaceByName(std::string_view n);
  static Access accessByName(std::string_view n);

  bool resolveStruct(StructDecl* s);
  bool checkConstAssert(Expr* e);

  // Stage input and output attributes: numbers are checked constants, names
  // (builtin, interpolation) are read by the writer.
  bool ioAttribute(Attribute& a);

  bool resolveGlobalVar(Decl* d);

  // var, let and const declarations, module scope or local.
  bool resolveVarDecl(Decl* d);

  // Scalars in a value of type `t`, saturating: bounds what zero values,
  // constants and initialisers may cost to build and to write out.
  static uint64_t scalarCount(const Type* t);
  static constexpr uint64_t kMaxValueScalars = 4096;

  bool hostShareable(const Type* t);

  // ---------------- functions ----------------

  bool resolveSignature(FunctionDecl* f);

  bool resolveBody(FunctionDecl* f);

  bool declareLocal(Decl* d);

  bool resolveBlock(Stmt* b, bool sameScope);

  bool isIntegerScalar(const Type* t) { return t->kind == TK::I32 || t->kind == TK::U32; }

  bool resolveStmt(Stmt* s);

  bool resolveCondition(Expr* e);

  bool checkWritable(Expr* e);

  // Load rule: a reference used as a value.
  bool load(Expr* e);

  // ---------------- abstract numbers ----------------

  static Value convertScalar(const Value& v, const Type* to) { return convertScalarValue(v, to); }
  Value convertValue(const Value& v, const Type* to) { return convertValueTo(v, to, T); }
  // Abstract numbers take the type their context needs; concrete types must match.
  bool convertTo(Expr* e, const Type* to);

  bool checkRange(const Value& v, const Type* to);

  bool canMaterialize(const Type* from, const Type* to);

  const Type* concreteOf(const Type* t);

  void concretize(Expr* e);

  // Two operands that must share a scalar type: abstract ones follow the other.
  bool unifyScalars(Expr* a, Expr* b);

  // ---------------- expressions ----------------

  bool resolveExpr(Expr* e);

  bool resolveLiteral(Expr* e);

  bool resolveIdent(Expr* e);

  void noteGlobal(Decl* d);

  // Pointers used where a reference is meant (pointer_composite_access).
  void derefPointer(Expr* base);

  bool resolveIndex(Expr* e);

  static int swizzleIndex(char c);

  bool resolveMember(Expr* e);

  bool resolveUnary(Expr* e);

  Value foldUnary(std::string_view op, const Value& v);

  static Value wrap(Value v);

  bool resolveBinary(Expr* e);

  // Types of `a op b`; converts abstract operands in place. With `a` null
  // (compound assignment) the left type is fixed.
  const Type* binaryType(std::string_view op, const Type* lt, Expr* b, SourcePos pos, Expr* a = nullptr);

  std::optional<Value> foldBinary(std::string_view op, const Value& a, const Value& b, const Type* rt);

  // ---------------- calls ----------------

  bool resolveArgs(Expr* e);

  bool resolveCall(Expr* e);

  // WGSL built-ins outside the subset, named in the refusal.
  static bool otherBuiltin(std::string_view n);

  bool resolveUserCall(Expr* e, FunctionDecl* f);

  // A specialised parameter needs a whole module-scope variable, or a
  // parameter or let that stands for one.
  bool handleArgOk(Expr* a, bool pointer);

  // A function or private pointer becomes an inout parameter: the argument
  // must be a path the writer can name (no calls inside).
  bool inoutArgOk(Expr* a);
  bool pathWithoutCalls(Expr* e);

  bool resolveBitcast(Expr* e);

  bool constructScalar(Expr* e, const Type* t);

  Value zeroValue(const Type* t);

  // vecN(...) and vecN<T>(...): splat, conversion, or components.
  bool constructVector(Expr* e, uint32_t n, const Type* elem);

  bool constructMatrix(Expr* e, const Type* t);

  bool constructArray(Expr* e, const Type* t);

  bool constructStruct(Expr* e, const Type* t);

  // ---------------- built-in functions ----------------

  bool argCount(Expr* e, size_t lo, size_t hi);

  // All arguments to one type T (abstract ones follow the concrete ones).
  const Type* sameType(Expr* e, size_t first, size_t count);

  bool isFloatish(const Type* t) { return (t->kind == TK::F32) || (t->kind == TK::Vec && t->elem->kind == TK::F32); }
  bool isIntish(const Type* t);

  bool resolveBuiltin(Expr* e, Builtin b);

  static uint32_t coordWidth(TextureDim d);
  static bool arrayed(TextureDim d) { return d == TextureDim::D2Array || d == TextureDim::CubeArray; }

  bool resolveTextureCall(Expr* e, Builtin b);
};

}  // namespace wgsl::detail
