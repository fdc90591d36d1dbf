#pragma once
// The syntax tree of one WGSL module, and the types the resolver gives it.
// Nodes are owned by their parents through unique_ptr; the resolver fills
// the annotation fields (types, references, constant values) in place.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"
#include "wgsl.h"

namespace wgsl {

// ---- types ----

enum class TK : uint8_t {
  Void,
  Bool,
  I32,
  U32,
  F32,
  AbsInt,
  AbsFloat,
  Vec,
  Mat,
  Array,
  Struct,
  Ptr,
  Texture,
  Sampler,
};

enum class Space : uint8_t { None, Function, Private, Workgroup, Uniform, Storage, Immediate, Handle };
enum class Access : uint8_t { None, Read, Write, ReadWrite };

// The spaces whose variables live in a GL buffer block.
inline bool bufferSpace(Space s) { return s == Space::Uniform || s == Space::Storage || s == Space::Immediate; }
// The access mode a variable or pointer in `s` has when none is written.
inline Access defaultAccess(Space s) { return bufferSpace(s) ? Access::Read : Access::ReadWrite; }

struct StructDecl;

struct Type {
  TK kind = TK::Void;
  const Type* elem = nullptr;  // vector/matrix component, array element, pointee
  uint32_t n = 0;              // vector size, matrix columns, array count (0: run-time sized)
  uint32_t rows = 0;           // matrix rows
  StructDecl* st = nullptr;
  Space space = Space::None;  // pointers
  Access access = Access::None;
  TextureDim dim = TextureDim::None;
  SampleType sample = SampleType::None;
  bool multisampled = false;
  bool comparison = false;  // sampler_comparison

  bool isScalar() const { return kind >= TK::Bool && kind <= TK::AbsFloat; }
  bool isAbstract() const;
  bool isFloatScalar() const { return kind == TK::F32 || kind == TK::AbsFloat; }
  bool isIntScalar() const { return kind == TK::I32 || kind == TK::U32 || kind == TK::AbsInt; }
  bool isHandle() const { return kind == TK::Texture || kind == TK::Sampler; }
  // The scalar of a scalar or vector (matrix: its component); else nullptr.
  const Type* scalar() const;
  uint32_t width() const { return kind == TK::Vec ? n : 1; }  // 1 for scalars
};

class TypeTable {
 public:
  TypeTable();
  const Type* boolT;
  const Type* i32T;
  const Type* u32T;
  const Type* f32T;
  const Type* absIntT;
  const Type* absFloatT;
  const Type* voidT;
  const Type* vec(uint32_t n, const Type* e);
  const Type* mat(uint32_t c, uint32_t r, const Type* e);
  const Type* array(const Type* e, uint32_t count);
  const Type* structT(StructDecl* s);
  const Type* ptr(Space space, const Type* pointee, Access access);
  const Type* texture(TextureDim dim, SampleType sample, bool ms);
  const Type* sampler(bool comparison);
  // Same shape with component type `s` (scalar, vector or matrix).
  const Type* withScalar(const Type* t, const Type* s);

 private:
  const Type* intern(const Type& t);
  std::deque<Type> types_;
};

std::string typeName(const Type* t);  // WGSL spelling, for messages and reports

// ---- expressions ----

struct TypeExpr;
struct Expr;
struct Decl;
struct FunctionDecl;
using ExprPtr = std::unique_ptr<Expr>;

enum class EK : uint8_t { Literal, Ident, Call, Index, Member, Unary, Binary };

// A compile-time value: scalars as int64/double/bool, composites as elements.
struct Value {
  const Type* type = nullptr;
  int64_t i = 0;
  double f = 0;
  bool b = false;
  std::vector<Value> elems;
};

struct Expr {
  EK kind;
  SourcePos pos;
  std::string_view name;  // identifier, member name, operator text, literal text
  char suffix = 0;        // literal suffix
  bool boolLit = false;
  std::unique_ptr<TypeExpr> callee;  // Call: function or type constructor
  std::vector<ExprPtr> args;         // Call args; Index: [base, index]; Member/Unary: [base]; Binary: [l, r]

  // Resolver results.
  const Type* type = nullptr;  // store type for references, else the value's type
  bool isRef = false;          // a reference (memory view) rather than a value
  Space space = Space::None;   // address space of the reference
  Access access = Access::None;
  Decl* ref = nullptr;         // Ident: the declaration it names
  std::optional<Value> value;  // constant expressions
  // Call: what is called.
  enum class CallKind : uint8_t { None, Function, Builtin, Construct, Convert, Bitcast } callKind = CallKind::None;
  FunctionDecl* fn = nullptr;
  int builtin = -1;
  const Type* constructed = nullptr;
  // Member on a vector: swizzle; on a struct: member index.
  int memberIndex = -1;
  bool swizzle = false;
  bool autoDeref = false;  // a pointer used where its target is meant (p.x, p[i])
};

// ---- types as written ----

struct TypeExpr {
  SourcePos pos;
  std::string_view name;
  std::vector<std::unique_ptr<TypeExpr>> args;  // template arguments that are types or enumerants
  ExprPtr count;                                // array<T, count>
  const Type* resolved = nullptr;
};

struct Attribute {
  SourcePos pos;
  std::string_view name;
  std::vector<ExprPtr> args;
};
using Attributes = std::vector<Attribute>;

// ---- statements ----

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

enum class SK : uint8_t {
  Block,
  Decl,
  Assign,
  Increment,
  Decrement,
  Call,
  If,
  Switch,
  Loop,
  For,
  While,
  Break,
  BreakIf,
  Continue,
  Return,
  Discard,
  ConstAssert,
};

struct SwitchClause {
  SourcePos pos;
  std::vector<ExprPtr> selectors;  // nullptr entry: default
  std::unique_ptr<Stmt> body;      // Block
};

struct Stmt {
  SK kind;
  SourcePos pos;
  std::vector<StmtPtr> body;     // Block statements; Loop/For/While: body is stmts[0] as Block
  std::unique_ptr<Decl> decl;    // Decl
  ExprPtr lhs;                   // Assign (nullptr: phony `_ =`), Increment/Decrement
  ExprPtr expr;                  // Assign rhs, Call, If/While/Switch/BreakIf condition, Return value, For cond
  std::string_view op;           // Assign: "=", "+=", ...
  StmtPtr thenS, elseS;          // If
  StmtPtr init, update;          // For
  StmtPtr loopBody, continuing;  // Loop/For/While
  std::vector<SwitchClause> clauses;
};

// ---- declarations ----

enum class DK : uint8_t { Var, Let, Const, Override, Param, Function, Struct, Alias };

struct Decl {
  DK kind;
  SourcePos pos;
  std::string_view name;
  Attributes attrs;
  std::unique_ptr<TypeExpr> typeExpr;  // optional for var/let/const
  ExprPtr init;
  Space space = Space::None;  // var: declared address space
  Access access = Access::None;
  std::unique_ptr<TypeExpr> spaceExpr;  // var<space, access> as written

  // Resolver results.
  const Type* type = nullptr;  // store type
  bool global = false;
  std::optional<uint32_t> group, binding;
  std::string glslName;
  std::optional<Value> value;     // const
  FunctionDecl* owner = nullptr;  // locals and params
  int paramIndex = -1;
  // A let that names a pointer or handle: the expression it stands for.
  Expr* alias = nullptr;
  virtual ~Decl() = default;
};

struct StructMember {
  SourcePos pos;
  std::string_view name;
  Attributes attrs;
  std::unique_ptr<TypeExpr> typeExpr;
  const Type* type = nullptr;
  uint32_t offset = 0;  // WGSL layout
  uint32_t align = 0;
  uint32_t size = 0;
};

struct StructDecl : Decl {
  std::vector<StructMember> members;
  uint32_t align = 0;
  uint32_t size = 0;
  bool laidOut = false;
  // GLSL: padding members to insert before member i (count of uint words),
  // and after the last member.
  std::vector<uint32_t> padBefore;
  uint32_t padAfter = 0;
  int hostLayout = 0;  // 0 none yet, 140 or 430: the GL layout the padding was computed for
};

struct FunctionDecl : Decl {
  std::vector<std::unique_ptr<Decl>> params;
  std::unique_ptr<TypeExpr> returnType;
  Attributes returnAttrs;
  StmtPtr body;
  std::optional<Stage> stage;
  std::array<uint32_t, 3> workgroupSize{1, 1, 1};
  const Type* returnT = nullptr;
  // Every function this one calls (resolved), globals it names.
  std::vector<FunctionDecl*> callees;
  std::vector<Decl*> globalsUsed;
  bool usesDiscard = false;
  bool hasHandleParams = false;  // pointer-to-global or texture/sampler params: specialised per call
};

struct Module {
  std::vector<std::unique_ptr<Decl>> decls;
  std::vector<ExprPtr> constAsserts;  // module-scope const_assert conditions
  bool dualSourceBlending = false;
  bool diagnostics = false;  // a diagnostic directive or attribute: severities may differ
  TypeTable types;
};

}  // namespace wgsl
