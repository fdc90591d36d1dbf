/*
 * Recursive-descent parser that turns the token list into declarations appended to a Module.
 * parse() runs the lexer over the whole source first, then Parser::run() reads one global item at
 * a time, descending through statements and expressions to types. Errors do not throw: the first
 * one clears ok_, after which accept(), expect() and ident() consume nothing and the loops drain
 * out. The parser checks syntax; names are stored without being looked up.
 */
#include "parser.h"

#include <array>

namespace wgsl {
namespace {

// Deep enough for any real shader, shallow enough that hostile input cannot
// exhaust the stack.
constexpr int kMaxDepth = 96;

// Decides whether '<' after a name in an expression opens a template list. Other names leave it as
// a comparison, so `a < b` parses as expected. substr() clamps, so names shorter than eight
// characters are fine.
bool takesTemplate(std::string_view n) {
  static constexpr std::string_view kNames[] = {"vec2",   "vec3",    "vec4",   "mat2x2", "mat2x3", "mat2x4",
                                                "mat3x2", "mat3x3",  "mat3x4", "mat4x2", "mat4x3", "mat4x4",
                                                "array",  "bitcast", "ptr",    "atomic"};
  for (auto k : kNames)
    if (n == k) return true;
  return n.substr(0, 8) == "texture_";
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, Module& m) : toks_(std::move(tokens)), m_(m) {}

  bool run() {
    while (ok_ && !at(Tok::End)) globalItem();
    return ok_;
  }
  Error error;

 private:
  // Owned and modifiable, because tokens such as ">>" and "&&" are split in place while parsing.
  std::vector<Token> toks_;
  size_t p_ = 0;
  Module& m_;
  // Once false it stays false. Methods may therefore run several steps in a row without testing
  // each, but bump() does not look at it, so a loop that calls bump() has to.
  bool ok_ = true;
  int depth_ = 0;

  // Counts active recursive calls, not source brackets. A parenthesised expression passes through
  // binary(), unary() and primary(), three levels each time, so a limit of 96 allows roughly
  // thirty nested parentheses. Going over it only records the error; in expressions, primary()
  // then sees ok_ false and returns without descending further.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth_ > kMaxDepth) p.fail(p.cur().pos, "nesting too deep");
    }
    ~DepthGuard() { --p.depth_; }
  };

  // In range because a successful lex ends with an End token and bump() never moves past it.
  const Token& cur() const { return toks_[p_]; }
  // Clamped to the last token, so looking ahead near the end yields End.
  const Token& next(size_t k = 1) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  bool at(Tok k) const { return cur().kind == k; }
  bool isP(std::string_view s) const { return cur().kind == Tok::Punct && cur().text == s; }
  bool isId(std::string_view s) const { return cur().kind == Tok::Ident && cur().text == s; }
  void bump() {
    if (!at(Tok::End)) ++p_;
  }

  bool fail(SourcePos pos, std::string msg) {
    // Only the first error is kept; later ones are usually consequences of it.
    if (ok_) {
      ok_ = false;
      error.line = pos.line;
      error.column = pos.column;
      error.message = std::move(msg);
    }
    return false;
  }
  bool failHere(const std::string& what) {
    std::string got = at(Tok::End) ? "end of input" : "'" + std::string(cur().text) + "'";
    return fail(cur().pos, "expected " + what + ", found " + got);
  }
  // Also false after an error, so `if (!accept(",")) break;` leaves a list loop in both cases.
  bool accept(std::string_view punct) {
    if (ok_ && isP(punct)) {
      bump();
      return true;
    }
    return false;
  }
  bool expect(std::string_view punct) {
    if (accept(punct)) return true;
    return failHere("'" + std::string(punct) + "'");
  }
  // '>' that may be the first character of '>>', '>=' or '>>='.
  bool expectCloseTemplate() {
    if (!ok_) return false;
    Token& t = toks_[p_];
    if (t.kind == Tok::Punct && !t.text.empty() && t.text[0] == '>') {
      if (t.text.size() == 1) {
        bump();
      } else {
        // The token shrinks but stays current. In `array<vec2<f32>>` the inner list takes one '>'
        // of ">>" and the outer list finds the other. In `var v: vec2<f32>= x` the ">=" becomes
        // "=", which localDecl() then reads as the start of the initializer.
        t.text.remove_prefix(1);
        t.pos.column += 1;
      }
      return true;
    }
    return failHere("'>'");
  }
  std::string_view ident(const char* what) {
    if (ok_ && at(Tok::Ident)) {
      std::string_view s = cur().text;
      bump();
      return s;
    }
    failHere(what);
    return {};
  }

  // ---- attributes ----
  Attributes attributes() {
    Attributes out;
    while (ok_ && isP("@")) {
      Attribute a;
      a.pos = cur().pos;
      bump();
      a.name = ident("an attribute name");
      if (a.name == "diagnostic") m_.diagnostics = true;
      if (accept("(")) {
        while (ok_ && !isP(")")) {
          // Arguments are parsed as expressions, so the word in `@builtin(position)` arrives as an
          // Ident node.
          a.args.push_back(expression());
          if (!accept(",")) break;
        }
        expect(")");
      }
      out.push_back(std::move(a));
    }
    return out;
  }

  // ---- types ----
  std::unique_ptr<TypeExpr> typeExpr() {
    DepthGuard g(*this);
    auto t = std::make_unique<TypeExpr>();
    t->pos = cur().pos;
    t->name = ident("a type");
    if (ok_ && isP("<")) {
      bump();
      templateArgs(*t);
    }
    return t;
  }
  void templateArgs(TypeExpr& t) {
    int index = 0;
    while (ok_) {
      // Only the second argument of `array` is a value. Elsewhere arguments are read as types,
      // including plain words such as the address space in `ptr<function, i32>`.
      if (t.name == "array" && index == 1) {
        t.count = expressionNoGreater();
      } else {
        t.args.push_back(typeExpr());
      }
      ++index;
      if (!accept(",")) break;
      if (isP(">") || isP(">>") || isP(">=") || isP(">>=")) break;  // trailing comma
    }
    expectCloseTemplate();
  }

  // ---- expressions ----
  // Template arguments end at '>', so an array count is parsed without the
  // relational and shift operators that would take it.
  ExprPtr expressionNoGreater() { return binary(0, true); }
  ExprPtr expression() { return binary(0, false); }

  // Higher binds tighter, and 0 means the token does not continue the expression. With noGreater
  // set, '>', '>=' and '>>' return 0 and so close the template list. Parentheses lift the
  // restriction, since primary() calls expression() inside them: `array<f32, (8 >> 1)>` has a
  // count of 4.
  static int precedence(std::string_view op, bool noGreater) {
    if (op == "||") return 1;
    if (op == "&&") return 2;
    if (op == "|") return 3;
    if (op == "^") return 4;
    if (op == "&") return 5;
    if (op == "==" || op == "!=" || op == "<" || op == "<=") return 6;
    if (op == ">" || op == ">=") return noGreater ? 0 : 6;
    if (op == "<<") return 7;
    if (op == ">>") return noGreater ? 0 : 7;
    if (op == "+" || op == "-") return 8;
    if (op == "*" || op == "/" || op == "%") return 9;
    return 0;
  }

  ExprPtr binary(int minPrec, bool noGreater) {
    DepthGuard g(*this);
    ExprPtr lhs = unary();
    while (ok_ && at(Tok::Punct)) {
      int prec = precedence(cur().text, noGreater);
      // Stopping at equal precedence makes operators left-associative: in `a - b - c` the right
      // side is read with minPrec 8, stops at the second '-' (also 8), and the loop builds (a - b)
      // - c. In `a + b * c` the '*' has 9, so it joins the right side.
      if (prec == 0 || prec <= minPrec) break;
      auto e = std::make_unique<Expr>();
      e->kind = EK::Binary;
      e->pos = cur().pos;
      e->name = cur().text;
      bump();
      e->args.push_back(std::move(lhs));
      e->args.push_back(binary(prec, noGreater));
      lhs = std::move(e);
    }
    return lhs;
  }

  ExprPtr unary() {
    DepthGuard g(*this);
    if (ok_ && at(Tok::Punct) && (isP("-") || isP("!") || isP("~") || isP("*") || isP("&") || isP("&&") || isP("--"))) {
      // "&&x" and "--x" are two unary operators each.
      if (isP("&&") || isP("--")) {
        Token& t = toks_[p_];
        auto outer = std::make_unique<Expr>();
        outer->kind = EK::Unary;
        outer->pos = t.pos;
        // The name is taken before the prefix is cut. The token stays current with one character
        // left, which the recursive call reads as the inner operator.
        outer->name = t.text.substr(0, 1);
        t.text.remove_prefix(1);
        t.pos.column += 1;
        outer->args.push_back(unary());
        return outer;
      }
      auto e = std::make_unique<Expr>();
      e->kind = EK::Unary;
      e->pos = cur().pos;
      e->name = cur().text;
      bump();
      e->args.push_back(unary());
      return e;
    }
    // Suffixes are attached before any prefix operator wraps the result, so `-a[0]` negates the
    // element.
    return postfix(primary());
  }

  // Each suffix wraps what was read before it: `a.b[1]` becomes an Index whose first argument is
  // the Member node for `a.b`.
  ExprPtr postfix(ExprPtr base) {
    while (ok_) {
      if (isP("[")) {
        auto e = std::make_unique<Expr>();
        e->kind = EK::Index;
        e->pos = cur().pos;
        bump();
        e->args.push_back(std::move(base));
        e->args.push_back(expression());
        expect("]");
        base = std::move(e);
      } else if (isP(".")) {
        auto e = std::make_unique<Expr>();
        e->kind = EK::Member;
        bump();
        // Set after the '.' is consumed, so errors about a member point at its name. An Index node
        // is placed at its '['.
        e->pos = cur().pos;
        e->name = ident("a member name");
        e->args.push_back(std::move(base));
        base = std::move(e);
      } else {
        break;
      }
    }
    return base;
  }

  ExprPtr primary() {
    DepthGuard g(*this);
    auto e = std::make_unique<Expr>();
    e->pos = cur().pos;
    // Returns an empty node, not null, after an error, so callers can still store the result.
    if (!ok_) return e;
    if (at(Tok::IntLit) || at(Tok::FloatLit)) {
      e->kind = EK::Literal;
      e->name = cur().text;
      // Unsuffixed literals get the capitals 'I' or 'F', which keeps `1` distinct from `1i` and
      // `1.0` distinct from `1.0f`.
      e->suffix = cur().suffix == 0 ? (at(Tok::FloatLit) ? 'F' : 'I') : cur().suffix;
      bump();
      return e;
    }
    if (isId("true") || isId("false")) {
      e->kind = EK::Literal;
      e->suffix = 'b';
      e->boolLit = isId("true");
      e->name = cur().text;
      bump();
      return e;
    }
    if (at(Tok::Ident)) {
      std::string_view name = cur().text;
      // Both tests are needed: `vec2(1, 2)` has no template list and takes the next branch, as an
      // ordinary call does.
      if (takesTemplate(name) && next().kind == Tok::Punct && next().text == "<") {
        e->kind = EK::Call;
        e->callee = typeExpr();
        // A type with template arguments has to be called here; standing alone it is not an
        // expression.
        if (!isP("(")) {
          failHere("'(' after a type");
          return e;
        }
      } else if (next().kind == Tok::Punct && next().text == "(") {
        e->kind = EK::Call;
        // Function calls and type constructors look alike at this point, so both keep their name
        // in a TypeExpr.
        e->callee = std::make_unique<TypeExpr>();
        e->callee->pos = cur().pos;
        e->callee->name = name;
        bump();
      } else {
        e->kind = EK::Ident;
        e->name = name;
        bump();
        return e;
      }
      expect("(");
      while (ok_ && !isP(")")) {
        e->args.push_back(expression());
        if (!accept(",")) break;
      }
      expect(")");
      return e;
    }
    // Parentheses leave no node of their own; the shape of the tree carries the grouping.
    if (accept("(")) {
      ExprPtr inner = expression();
      expect(")");
      return inner;
    }
    failHere("an expression");
    return e;
  }

  // ---- statements ----
  StmtPtr block() {
    DepthGuard g(*this);
    auto s = std::make_unique<Stmt>();
    s->kind = SK::Block;
    s->pos = cur().pos;
    // Attributes on a block are read and dropped, apart from the flag that `diagnostic` sets on
    // the module.
    attributes();
    expect("{");
    while (ok_ && !isP("}")) {
      // Without this test the missing brace would be reported by statement(), in less helpful
      // words.
      if (at(Tok::End)) {
        failHere("'}'");
        break;
      }
      if (accept(";")) continue;
      s->body.push_back(statement());
    }
    expect("}");
    return s;
  }

  // Shared by local and global declarations and for headers, so it leaves the ';' to the caller.
  std::unique_ptr<Decl> localDecl() {
    auto d = std::make_unique<Decl>();
    d->pos = cur().pos;
    std::string_view kw = cur().text;
    d->kind = kw == "var" ? DK::Var : kw == "let" ? DK::Let : DK::Const;
    bump();
    if (d->kind == DK::Var && isP("<")) {
      d->spaceExpr = std::make_unique<TypeExpr>();
      d->spaceExpr->pos = cur().pos;
      bump();
      // `var<storage, read_write>` is stored as a TypeExpr named "var" with two arguments. The
      // name also keeps templateArgs() out of its array branch, so both words are read as types.
      d->spaceExpr->name = "var";
      templateArgs(*d->spaceExpr);
    }
    d->pos = cur().pos;
    d->name = ident("a name");
    if (accept(":")) d->typeExpr = typeExpr();
    if (accept("=")) d->init = expression();
    return d;
  }

  // Assignment, increment, decrement, call, or a declaration: the forms that
  // can also stand in a for header.
  StmtPtr simpleStatement() {
    auto s = std::make_unique<Stmt>();
    s->pos = cur().pos;
    if (isId("var") || isId("let") || isId("const")) {
      s->kind = SK::Decl;
      s->decl = localDecl();
      return s;
    }
    // For `_ = f(x)` the value goes in expr and lhs stays null, which sets it apart from an
    // ordinary assignment.
    if (isId("_") && next().kind == Tok::Punct && next().text == "=") {
      bump();
      bump();
      s->kind = SK::Assign;
      s->op = "=";
      s->expr = expression();
      return s;
    }
    // unary() covers targets such as `*p` and `a.b[i]`, and calls. In `a + b;` it stops after `a`;
    // '+' is no assignment operator and `a` is no call, so the statement is refused.
    ExprPtr lhs = unary();
    if (!ok_) return s;
    static constexpr std::string_view kAssignOps[] = {
        "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (auto op : kAssignOps) {
      if (isP(op)) {
        bump();
        s->kind = SK::Assign;
        s->op = op;
        s->lhs = std::move(lhs);
        s->expr = expression();
        return s;
      }
    }
    // The "--" in `i--` is still whole here, because unary() splits it only in front of an
    // operand.
    if (isP("++") || isP("--")) {
      s->kind = isP("++") ? SK::Increment : SK::Decrement;
      bump();
      s->lhs = std::move(lhs);
      return s;
    }
    if (lhs->kind != EK::Call) {
      fail(s->pos, "expected a statement");
      return s;
    }
    s->kind = SK::Call;
    s->expr = std::move(lhs);
    return s;
  }

  // The simple forms at the end and the keyword forms without a body consume their ';' here; forms
  // that end in a block take none.
  StmtPtr statement() {
    DepthGuard g(*this);
    attributes();
    auto s = std::make_unique<Stmt>();
    s->pos = cur().pos;
    if (!ok_) return s;
    if (isP("{")) return block();
    if (isId("return")) {
      bump();
      s->kind = SK::Return;
      if (!isP(";")) s->expr = expression();
      expect(";");
      return s;
    }
    if (isId("discard") || isId("break") || isId("continue")) {
      s->kind = isId("discard") ? SK::Discard : isId("break") ? SK::Break : SK::Continue;
      bump();
      // `break if` gets its own kind, with the condition in expr.
      if (s->kind == SK::Break && isId("if")) {
        bump();
        s->kind = SK::BreakIf;
        s->expr = expression();
      }
      expect(";");
      return s;
    }
    if (isId("const_assert")) {
      bump();
      s->kind = SK::ConstAssert;
      s->expr = expression();
      expect(";");
      return s;
    }
    if (isId("if")) return ifStatement();
    if (isId("switch")) {
      bump();
      s->kind = SK::Switch;
      s->expr = expression();
      attributes();
      expect("{");
      while (ok_ && !isP("}")) {
        SwitchClause c;
        c.pos = cur().pos;
        if (isId("default")) {
          bump();
          // A null selector stands for `default`, both for a bare `default` clause and for the
          // word inside a list such as `case 1, default`.
          c.selectors.push_back(nullptr);
        } else if (isId("case")) {
          bump();
          while (ok_) {
            if (isId("default")) {
              bump();
              c.selectors.push_back(nullptr);
            } else {
              c.selectors.push_back(expression());
            }
            if (!accept(",")) break;
            // Allows a trailing comma after the last selector.
            if (isP(":") || isP("{")) break;
          }
        } else {
          failHere("'case' or 'default'");
          break;
        }
        // The ':' before the clause body is optional.
        accept(":");
        c.body = block();
        s->clauses.push_back(std::move(c));
      }
      expect("}");
      return s;
    }
    if (isId("loop")) {
      bump();
      s->kind = SK::Loop;
      attributes();
      // Built by hand rather than with block(), because `continuing` may appear inside these
      // braces. It must come last: after its block the loop stops and only '}' is accepted.
      auto body = std::make_unique<Stmt>();
      body->kind = SK::Block;
      body->pos = cur().pos;
      expect("{");
      while (ok_ && !isP("}")) {
        if (at(Tok::End)) {
          failHere("'}'");
          break;
        }
        if (isId("continuing")) {
          bump();
          s->continuing = block();
          break;
        }
        if (accept(";")) continue;
        body->body.push_back(statement());
      }
      expect("}");
      s->loopBody = std::move(body);
      return s;
    }
    if (isId("for")) {
      bump();
      s->kind = SK::For;
      expect("(");
      // Each of the three header parts may be missing, which leaves its pointer null. The update
      // ends at ')' rather than ';', which is why simpleStatement() consumes no terminator.
      if (!isP(";")) s->init = simpleStatement();
      expect(";");
      if (!isP(";")) s->expr = expression();
      expect(";");
      if (!isP(")")) s->update = simpleStatement();
      expect(")");
      s->loopBody = block();
      return s;
    }
    if (isId("while")) {
      bump();
      s->kind = SK::While;
      s->expr = expression();
      s->loopBody = block();
      return s;
    }
    s = simpleStatement();
    expect(";");
    return s;
  }

  StmtPtr ifStatement() {
    DepthGuard g(*this);
    auto s = std::make_unique<Stmt>();
    s->kind = SK::If;
    s->pos = cur().pos;
    bump();  // if
    // No parentheses are required: '{' is not a binary operator, so the condition ends in front of
    // the block.
    s->expr = expression();
    s->thenS = block();
    if (isId("else")) {
      bump();
      // An `else if` becomes a nested If in elseS. Each link keeps its DepthGuard open, so a long
      // chain counts towards kMaxDepth.
      if (isId("if"))
        s->elseS = ifStatement();
      else
        s->elseS = block();
    }
    return s;
  }

  // ---- module scope ----
  void directive() {
    std::string_view kw = cur().text;
    bump();
    if (kw == "diagnostic") {
      // Only the presence of a diagnostic is recorded; its arguments are skipped up to the first
      // ')'.
      m_.diagnostics = true;
      expect("(");
      while (ok_ && !isP(")") && !at(Tok::End)) bump();
      expect(")");
      expect(";");
      return;
    }
    while (ok_) {
      std::string_view name = ident("a feature name");
      // Names after `requires` are read and ignored, while an unknown `enable` is an error.
      // ident() has already moved past the name, so the error takes its position from p_ - 1.
      if (kw == "enable") {
        if (name == "dual_source_blending")
          m_.dualSourceBlending = true;
        else if (ok_)
          fail(toks_[p_ - 1].pos, "not supported: enable " + std::string(name));
      }
      if (!accept(",")) break;
      if (isP(";")) break;
    }
    expect(";");
  }

  void globalItem() {
    // `diagnostic` counts as a directive only when '(' follows.
    if (isId("enable") || isId("requires") || (isId("diagnostic") && next().text == "(")) {
      directive();
      return;
    }
    // Also absorbs the optional ';' after a struct or function body.
    if (accept(";")) return;
    // Read before the kind of item is known. Structs, functions, variables and constants keep
    // them; for an alias or const_assert they are dropped.
    Attributes attrs = attributes();
    if (!ok_) return;
    if (isId("struct")) {
      bump();
      auto s = std::make_unique<StructDecl>();
      s->kind = DK::Struct;
      s->pos = cur().pos;
      s->attrs = std::move(attrs);
      s->name = ident("a struct name");
      expect("{");
      while (ok_ && !isP("}")) {
        StructMember mem;
        mem.attrs = attributes();
        mem.pos = cur().pos;
        mem.name = ident("a member name");
        expect(":");
        mem.typeExpr = typeExpr();
        s->members.push_back(std::move(mem));
        // Members are separated by commas; one after the last member is allowed, since the loop
        // then meets '}'.
        if (!accept(",")) break;
      }
      expect("}");
      m_.decls.push_back(std::move(s));
      return;
    }
    if (isId("fn")) {
      bump();
      auto f = std::make_unique<FunctionDecl>();
      f->kind = DK::Function;
      f->pos = cur().pos;
      f->attrs = std::move(attrs);
      f->name = ident("a function name");
      expect("(");
      while (ok_ && !isP(")")) {
        auto prm = std::make_unique<Decl>();
        prm->kind = DK::Param;
        prm->attrs = attributes();
        prm->pos = cur().pos;
        prm->name = ident("a parameter name");
        expect(":");
        prm->typeExpr = typeExpr();
        f->params.push_back(std::move(prm));
        if (!accept(",")) break;
      }
      expect(")");
      // Attributes stand between the arrow and the type, as in `-> @location(0) vec4f`.
      if (accept("->")) {
        f->returnAttrs = attributes();
        f->returnType = typeExpr();
      }
      f->body = block();
      m_.decls.push_back(std::move(f));
      return;
    }
    if (isId("var") || isId("const") || isId("override")) {
      bool isOverride = isId("override");
      // Has to be caught before localDecl(), which takes any keyword other than `var` and `let`
      // for `const`.
      if (isOverride) {
        fail(cur().pos, "not supported: override declarations");
        return;
      }
      auto d = localDecl();
      d->attrs = std::move(attrs);
      // localDecl() builds local and module-scope declarations alike; this flag tells them apart.
      d->global = true;
      expect(";");
      m_.decls.push_back(std::move(d));
      return;
    }
    if (isId("alias")) {
      bump();
      auto d = std::make_unique<Decl>();
      d->kind = DK::Alias;
      d->pos = cur().pos;
      d->name = ident("an alias name");
      expect("=");
      d->typeExpr = typeExpr();
      expect(";");
      m_.decls.push_back(std::move(d));
      return;
    }
    if (isId("const_assert")) {
      bump();
      // Kept in a list apart from decls, so its place among the declarations is not recorded.
      m_.constAsserts.push_back(expression());
      expect(";");
      return;
    }
    // Reaching this point always records an error, so run() cannot loop on a token that starts no
    // item.
    failHere("a declaration");
  }
};

}  // namespace

// On failure the module may already hold the items read before the error, and even the one it
// occurred in, so its contents count only when r.ok is true.
ParseResult parse(std::string_view source, Module& module) {
  ParseResult r;
  LexResult lx = lex(source);
  // The whole source is lexed before parsing starts, so a bad character near the end is reported
  // ahead of a syntax error near the top.
  if (!lx.ok) {
    r.error = {lx.errorPos.line, lx.errorPos.column, lx.error};
    return r;
  }
  Parser p(std::move(lx.tokens), module);
  r.ok = p.run();
  if (!r.ok) r.error = p.error;
  return r;
}

}  // namespace wgsl
