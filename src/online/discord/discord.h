#pragma once
// Discord Rich Presence: the player's Discord profile shows what they are
// doing in the game, through the Discord app's local socket. Callers on the
// game thread only store state here; one worker thread owns the socket.
#include <string>

namespace rt::discord {

// The game's phase, as the game-state tracking reports it.
enum class Phase : int { StartingUp = 0, MainMenu = 1, Playing = 2, Cutscene = 3 };

// Starts the worker (or a J5_DISCORD test mode); once, at start-up.
void init();
// The launcher is showing (true), or the player started the game from it.
void setLauncher(bool shown);
// The game's state: phase, stage id, radio screen open, and the
// achievements service's area for a stage without a name of its own.
void gameUpdate(Phase phase, const std::string& stage, bool tallcom, const std::string& achievementsArea);
// The place name of a stage, or "" when it has none.
const char* areaName(const std::string& stage);
// The menu's line for the connection state.
std::string statusText();

}  // namespace rt::discord
