// The game hooks meet player input: input asks them about the game, and they
// tell it the first-person view and hold Start for the skip. Called by the
// session's start-up, which links both.
#include "game/flags_internal.h"
#include "game/game.h"
#include "game/upper.h"
#include "input/gyro.h"
#include "input/input.h"
#include "input/neighbours.h"

namespace rt::game {

void connect() {
  detail::startTracking();
  input::Neighbours& n = input::neighbours();
  n.gameInPlay = gameInPlay;
  n.gameInTitle = gameInTitle;
  n.tallcomOpen = tallcomOpen;
  n.firstPersonAim = firstPersonAim;
  n.gameStateText = gameStateText;
  upper().setFlight = gyro::setFlight;
  upper().holdStartForGame = input::holdStartForGame;
}

}  // namespace rt::game
