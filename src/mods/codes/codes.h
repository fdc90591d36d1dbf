#pragma once
// The player's cheat codes: the list read from codes.ini (Gecko codes,
// decrypted Action Replay codes and OnFrame patches, in Dolphin's
// GameSettings format), what the menu switches, and the engine that applies
// the enabled ones at boot and once per retrace.
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::mods {

// Code kinds, the index into kSection.
constexpr u32 kGecko = 0;
constexpr u32 kActionReplay = 1;
constexpr u32 kOnFrame = 2;
constexpr u32 kKinds = 3;
inline constexpr const char* kSection[kKinds] = {"Gecko", "ActionReplay", "OnFrame"};
// What the menu calls each kind.
inline constexpr const char* kKindText[kKinds] = {"Gecko code", "Action Replay code", "Patch"};

// A '#' line inside a code, before body line `at` (at == lines.size(): after
// the last one). Kept so a rewrite of the file keeps it where it was.
struct Remark {
  u32 at = 0;
  std::string text;
  bool operator==(const Remark&) const = default;
};

struct Code {
  u32 kind = kGecko;
  std::string name;
  std::string creator;  // Gecko only: the "[...]" of the "$" line
  std::string notes;    // the "*" lines, joined by one space
  std::vector<std::string> lines;
  std::vector<Remark> remarks;
  // What followed the "$" as the file has it: written back while it still
  // reads as this name and creator, so a rewrite keeps the line as it was.
  std::string title;
  bool enabled = false;   // the player switched it on
  bool runnable = true;   // the engine can run it (classifyCode)
  std::string why;        // why it cannot run, or what running it costs
};

// Where codes.ini is: J5_CODES when set (empty: none), none in an automated
// run, else the user folder's codes.ini; empty when there is none.
std::string codesPath();

// Loads codes.ini into the list, replacing it (start-up, and the command-line
// import before it merges).
void codesInit();

// Parses a GameSettings text and merges its codes into `into`: a code of the
// same kind and name takes the new fields and keeps its on/off state, others
// are appended; then the text's _Enabled and _Disabled lists switch codes of
// the whole list. Takes no lock (the Dolphin scan parses on a worker).
void parseCodeIni(const std::string& text, std::vector<Code>& into);

// Sets runnable and why.
void classifyCode(Code& code);

// The menu's description of a code: its kind, creator, notes and, for a
// runnable one, the note in `why`.
std::string codeDescription(const Code& code);

// A copy of the list, in file order, for the menu.
std::vector<Code> codesSnapshot();

// Whether a change reached codes.ini. The change itself holds for this run
// either way; `reason` says why the file does not have it.
struct SaveResult {
  bool saved = false;
  std::string reason;
};

// Switches the code at `index` of the list and rewrites codes.ini.
SaveResult setCodeEnabled(u64 index, bool on);

// Each code replaces the one of the same kind and name (its on/off state
// included) or is appended; then codes.ini is rewritten.
SaveResult mergeCodes(const std::vector<Code>& codes);

// One pass of the enabled codes over guest memory, once per retrace. Skips the
// retrace when the list is being changed.
void codesFrame();

// The pass at boot, before the game's first instruction: C0 blocks are placed
// but not run.
void codesBoot();

}  // namespace rt::mods
