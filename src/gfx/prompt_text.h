#pragma once
// The four text prompts of the game: their rows, the variants seen, and
// the pieces that rebuild them (prompt_compose.cpp draws, prompt_dds.cpp
// rearranges a pack's compressed picture).
#include <array>
#include <string>
#include <vector>

#include "runtime/base/types.h"
#include "zezedo/texture_replacement.hpp"

namespace rt::gfx::prompts {

// A text piece is (first source column, end column); an icon piece is
// (-1, icon width), the key cap's width filled in when laid out.
struct Piece {
  i32 first, second;
};

struct Prompt {
  u32 hashIndex;  // into the content hashes
  u32 width, height, format;
  std::array<Piece, 3> pieces;
  i32 pieceCount;
  bool rightAligned;
  const char* name;
  bool boxed;
  std::array<Piece, 3> keyPieces;
  i32 keyPieceCount;  // 0: the controller pieces serve the keyboard too
  u32 keyIndex;
  f32 keyTop, keyHeight;
};

extern const std::array<Prompt, 4> kPrompts;

// Prompt styles: -1 GameCube, 0 Xbox, 1 PlayStation, 2 and 3 keyboard layouts A and B.
struct Variant {
  const Prompt* row = nullptr;
  std::string name;  // the pack name with ".dds"
  std::vector<u8> decoded, pack, composed, dds;
  u32 scale = 1;
  i32 composedStyle = -2;
  zezedo::texture::ReplacementRegistration reg;
};

struct Layout {
  std::array<Piece, 3> pieces{};
  i32 count = 0;
  bool rightAligned = false;
  u32 width = 0;
};

struct KeyIcon {
  const char* text = nullptr;  // null: the mouse
};

bool controllerIcon(const Prompt& row);
Layout layoutFor(const Prompt& row, i32 style, u32 scale, std::vector<u8>& icon, u32& iconWidth);
u32 keyIconPart(const KeyIcon& key, f32 x, f32 y, f32 w, f32 h, bool boxMode);
void boxIcons(std::vector<u8>& picture, const Prompt& row, u32 scale, i32 style);
// The texture column's piece: 0 filler, 1 text at `column`, 2 icon at `column`.
u32 mapColumn(const Layout& layout, u32 c, u32& column);
void compose(Variant& v, i32 style);
// The pack's picture rearranged like the layout; empty when it cannot serve.
std::vector<u8> packDds(const Variant& v, i32 style);

}  // namespace rt::gfx::prompts
