#pragma once
// WGSL tokens. Template brackets are not told apart here: the parser decides
// from the name before '<' (only type generators and bitcast take templates
// in the subset), so '<' and '>' stay plain operators.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wgsl {

struct SourcePos {
  uint32_t line = 1;
  uint32_t column = 1;
};

enum class Tok : uint8_t {
  End,
  Ident,
  IntLit,    // text in `text`, suffix in `suffix` ('\0', 'i', 'u')
  FloatLit,  // suffix '\0', 'f' or 'h'
  Punct,     // operator or punctuation, exact text in `text`
};

struct Token {
  Tok kind = Tok::End;
  std::string_view text;
  char suffix = 0;
  SourcePos pos;
};

struct LexResult {
  std::vector<Token> tokens;  // ends with one Tok::End
  bool ok = true;
  SourcePos errorPos;
  std::string error;
};

LexResult lex(std::string_view source);

}  // namespace wgsl
