// Player input asks the game hooks about the game once they are connected,
// and the hooks reach the gyro and the held Start through input.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/upper.h"
#include "input/gyro.h"
#include "input/input.h"
#include "input/neighbours.h"

namespace {

TEST(GameConnect, InputAsksTheGameHooks) {
  const rt::input::Neighbours before = rt::input::neighbours();
  rt::game::connect();
  const rt::input::Neighbours& n = rt::input::neighbours();
  EXPECT_EQ(n.gameInPlay, rt::gameInPlay);
  EXPECT_EQ(n.gameInTitle, rt::gameInTitle);
  EXPECT_EQ(n.tallcomOpen, rt::tallcomOpen);
  EXPECT_EQ(n.firstPersonAim, rt::firstPersonAim);
  EXPECT_EQ(rt::input::gameStateText(), rt::gameStateText());
  EXPECT_EQ(rt::input::gameStateText().rfind("no stage loaded; retrace ", 0), 0u);
  EXPECT_EQ(rt::game::upper().setFlight, rt::gyro::setFlight);
  EXPECT_EQ(rt::game::upper().holdStartForGame, rt::input::holdStartForGame);
  // Leave the other tests the tables as they found them.
  rt::input::setNeighbours(before);
  rt::game::upper().setFlight = nullptr;
  rt::game::upper().holdStartForGame = nullptr;
}

}  // namespace
