/*
 * Holds the single callback table, built empty on first use.
 */
#include "game/upper.h"

namespace rt::game {

Upper& upper() {
  static Upper table;
  return table;
}

}  // namespace rt::game
