#pragma once
// Hotkeys: save and load a state, pick a slot, show or hide the texture
// packs, write a log marker; each from a pad chord or a key chord. While a
// chord's extra button is held the game's buttons are muted.
#include <string>
#include <vector>

namespace rt::hotkeys {

void tick();
bool muteGame();
std::string label(int action, bool pad);
void run(int action);
void captureStart(int action, bool pad);
void captureTick();
void captureCancel();
bool capturing();
int captureAction();
void clear(int action, bool pad);
void resetDefaults(bool pad);

namespace detail {
// Member ids of a chord text ("back + rightshoulder"); empty when any
// member is unknown.
std::vector<int> parse(const std::string& text, bool pad);
// Held sets as the tick would take them, for tests that drive the tick
// with their own.
void setHeldForTest(const std::vector<int>* pad, const std::vector<int>* keys);
void resetForTest();
}  // namespace detail

}  // namespace rt::hotkeys
