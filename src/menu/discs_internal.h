#pragma once
// The disc choice's record, shared by its logic and the disc page.
#include <string>

namespace rt::gfx::menu {

// Where disc 2 is, as last searched for `key` (disc 1 "|" disc2_path).
struct DiscSecond {
  std::string key, path, description, message;
};

struct DiscRecord {
  std::string path;     // disc 1 as the game will boot it
  std::string what;     // its description
  std::string problem;  // why it cannot start the game; empty when it can
  std::string note;     // from start-up: why it was chosen or not found
  std::string error;    // the last refusal
  std::string info;     // the last informative line
  std::string edit, edit2;
  std::string running;  // the disc 1 the game started from
  bool changed = false;  // in game, another disc 1 was chosen
  DiscSecond second;
};
DiscRecord& discRecord();

}  // namespace rt::gfx::menu
