/*
 * Splits WGSL source into tokens in a single forward pass. run() alternates between skipBlank(),
 * which drops white space and comments, and reading one identifier, number or operator, until the
 * input ends or an error stops it. The index and the line and column move together through
 * advance(), so nothing else should change them. Token texts are views into the source, which must
 * outlive the tokens.
 */
#include "lexer.h"

#include <cctype>

namespace wgsl {
namespace {

struct Lexer {
  std::string_view src;
  size_t i = 0;
  SourcePos pos;
  LexResult out;

  bool fail(SourcePos at, std::string message) {
    out.ok = false;
    out.errorPos = at;
    out.error = std::move(message);
    return false;
  }
  // Reads '\0' past the end, so lookahead needs no bounds check. A NUL byte in the source looks
  // the same, which is why the tests for end of input compare `i` with the size instead.
  char peek(size_t ahead = 0) const { return i + ahead < src.size() ? src[i + ahead] : '\0'; }
  void advance(size_t n = 1) {
    for (size_t k = 0; k < n && i < src.size(); ++k, ++i) {
      if (src[i] == '\n') {
        ++pos.line;
        pos.column = 1;
      } else {
        // Columns count bytes, so a multi-byte character in a comment moves the column by more
        // than one.
        ++pos.column;
      }
    }
  }

  bool skipBlank() {
    for (;;) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        advance();
      } else if (c == '/' && peek(1) == '/') {
        while (i < src.size() && peek() != '\n') advance();
      } else if (c == '/' && peek(1) == '*') {
        // Kept so that an unterminated comment is reported where it opens, not at the end of the
        // source.
        SourcePos start = pos;
        advance(2);
        int depth = 1;
        while (depth > 0) {
          if (i >= src.size()) return fail(start, "unterminated block comment");
          if (peek() == '/' && peek(1) == '*') {
            ++depth;
            advance(2);
          } else if (peek() == '*' && peek(1) == '/') {
            --depth;
            advance(2);
          } else {
            advance();
          }
        }
      } else {
        return true;
      }
    }
  }

  // The cast matters: passing a negative char to the <cctype> functions is undefined behaviour.
  static bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

  // Expects to start on a digit, or on '.' followed by one. The suffix goes to t.suffix and stays
  // out of t.text.
  bool number(Token& t) {
    size_t start = i;
    bool isFloat = false;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      advance(2);
      bool digits = false;
      while (isHex(peek())) advance(), digits = true;
      if (peek() == '.') {
        isFloat = true;
        advance();
        while (isHex(peek())) advance(), digits = true;
      }
      // Digits on either side of the point will do, so "0x.8p1" passes and "0x.p1" does not.
      if (!digits) return fail(t.pos, "malformed hexadecimal literal");
      if (peek() == 'p' || peek() == 'P') {
        isFloat = true;
        advance();
        if (peek() == '+' || peek() == '-') advance();
        if (!isDigit(peek())) return fail(t.pos, "malformed hexadecimal float exponent");
        while (isDigit(peek())) advance();
      } else if (isFloat) {
        return fail(t.pos, "hexadecimal float needs an exponent");
      }
    } else {
      while (isDigit(peek())) advance();
      // `i > start` means a digit was already read, which admits "1." as well as ".5".
      if (peek() == '.' && (isDigit(peek(1)) || i > start)) {
        isFloat = true;
        advance();
        while (isDigit(peek())) advance();
      }
      // The exponent is taken only when a digit follows, after an optional sign. In "1e" the 'e'
      // stays unread and the check for trailing identifier characters rejects it.
      if ((peek() == 'e' || peek() == 'E') &&
          (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
        isFloat = true;
        advance(2);
        while (isDigit(peek())) advance();
      }
    }
    t.text = src.substr(start, i - start);
    char s = peek();
    if (s == 'f' || s == 'h') {
      // In a hexadecimal integer 'f' has already been read as a digit, so "0x1f" is 31 and the
      // case caught here is "0x1h".
      if (t.text.size() > 1 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X') && !isFloat)
        return fail(t.pos, "hexadecimal integer with a float suffix");
      isFloat = true;
      t.suffix = s;
      advance();
    } else if (!isFloat && (s == 'i' || s == 'u')) {
      t.suffix = s;
      advance();
    }
    // Refuses "012" but not "0"; in "0x1" the second character is no digit, and "012f" is already
    // a float.
    if (!isFloat && t.text.size() > 1 && t.text[0] == '0' && isDigit(t.text[1]))
      return fail(t.pos, "decimal integer literal with a leading zero");
    if (isIdentChar(peek())) return fail(t.pos, "malformed numeric literal");
    t.kind = isFloat ? Tok::FloatLit : Tok::IntLit;
    return true;
  }

  bool run() {
    // The first match wins, so an operator must stand before its own prefixes: "<<=", then "<<",
    // then "<".
    static constexpr std::string_view kPuncts[] = {
        "<<=", ">>=", "->", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>", "++", "--", "+=", "-=",
        "*=",  "/=",  "%=", "&=", "|=", "^=", "@",  "(",  ")",  "[",  "]",  "{",  "}",  ",",  ".",
        ";",   ":",   "=",  "<",  ">",  "+",  "-",  "*",  "/",  "%",  "&",  "|",  "^",  "~",  "!"};
    for (;;) {
      if (!skipBlank()) return false;
      Token t;
      t.pos = pos;
      if (i >= src.size()) {
        // A default Token has kind End; here it carries the position where the input stops.
        out.tokens.push_back(t);
        return true;
      }
      char c = peek();
      if (isIdentStart(c)) {
        size_t start = i;
        while (isIdentChar(peek())) advance();
        t.kind = Tok::Ident;
        t.text = src.substr(start, i - start);
      } else if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
        if (!number(t)) return false;
      } else {
        bool matched = false;
        // Longest match first; only operators starting with this character.
        for (std::string_view p : kPuncts) {
          if (p[0] != c || p.size() > src.size() - i) continue;
          if (src.compare(i, p.size(), p) == 0) {
            t.kind = Tok::Punct;
            t.text = src.substr(i, p.size());
            advance(p.size());
            matched = true;
            break;
          }
        }
        if (!matched) {
          if (static_cast<unsigned char>(c) >= 0x80)
            return fail(t.pos, "not supported: non-ASCII characters outside comments");
          return fail(t.pos, std::string("unexpected character '") + c + "'");
        }
      }
      out.tokens.push_back(t);
    }
  }
};

}  // namespace

LexResult lex(std::string_view source) {
  Lexer l;
  l.src = source;
  l.run();
  // A list cut short by an error lacks its End token, so it is emptied rather than handed out.
  if (!l.out.ok) l.out.tokens.clear();
  return std::move(l.out);
}

}  // namespace wgsl
