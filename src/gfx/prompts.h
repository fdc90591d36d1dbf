#pragma once
// The game's button prompts in the player's controller style: the four face
// button icons and the prompt line (button_prompts.cpp), and the four text
// prompts laid out again for the kvr2 layout and the keyboard layouts
// (prompt_text.cpp). Replacements go to zezedo's texture registry at
// priority 1000, above every pack. Main thread only.
#include <array>
#include <vector>

#include "runtime/base/types.h"

namespace rt::gfx {

// The bridge reports each texture it binds for a draw, base level whole.
void buttonIconsNoteTexture(u32 format, u32 width, u32 height, const u8* data, u32 bytes);
void promptTextNoteTexture(u32 format, u32 width, u32 height, const u8* data, u32 bytes, u32 tlutFormat, const u8* tlut,
                           u32 tlutEntries);
// Re-decide style and faces (start-up, the menu's half-second check, the
// CONTROLS page); each registers again only what changed.
void buttonIconsUpdate();
void promptTextUpdate();
// -1 GameCube, 0 Xbox, 1 PlayStation.
i32 buttonPromptStyle();

// A face button's picture, size × size RGBA8: style 0 Xbox, 1 PlayStation;
// face as SDL numbers it (0 south, 1 east, 2 west, 3 north).
std::vector<u8> drawButton(i32 style, i32 face, u32 size);

}  // namespace rt::gfx

namespace rt::gfx::detail {

// The content hashes of the game's textures; tests put those of their own.
struct PromptHashes {
  std::array<u64, 4> icons;  // GameCube A, B, X, Y
  u64 line;                  // the prompt line showing GameCube X
  std::array<u64, 4> texts;  // pause screen, tallcom, incoming call, torture
};
PromptHashes& promptHashes();

// What the prompts ask of player input; tests put their own.
struct PromptInputs {
  bool (*kbmPromptsInUse)();
  bool (*kbmLayoutA)();
  bool (*kvr2LayoutInUse)();
  bool (*port1PlayStation)();
  std::array<int, 4> (*port1FaceButtons)();
};
PromptInputs& promptInputs();

// Every registration dropped and the run's state forgotten (tests).
void resetPrompts();

}  // namespace rt::gfx::detail
