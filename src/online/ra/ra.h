#pragma once
// RetroAchievements: the client that earns the player's achievements while
// the game runs (softcore only), its login, pop-ups, badge images, the
// rich-presence area, progress in save states and the browser sign-in page.
// Every call is for the main thread unless it says otherwise; none waits
// for the network or the disc.
#include <string>
#include <vector>

#include "runtime/base/state.h"
#include "runtime/base/types.h"

namespace rt::ra {

// What the ACHIEVEMENTS page shows.
struct Status {
  bool enabled = false;
  // A login or game load waits for the service, or a login waits for the disc hash.
  bool busy = false;
  bool loggedIn = false;
  bool gameLoaded = false;
  std::string user;  // display name
  u32 points = 0;    // softcore score
  std::string game;
  u32 unlocked = 0;
  u32 total = 0;
  u32 unlockedPoints = 0;
  u32 totalPoints = 0;
  std::string message;
};

// One row of the ACHIEVEMENTS page.
struct Achievement {
  u32 id = 0;
  std::string title;
  std::string description;
  std::string image;  // badge URL for its lock state
  u32 points = 0;
  bool unlocked = false;
  std::string progress;
};

// One notification. The overlay sets shownAt (guest seconds) when it first
// draws it and erases it 5 seconds later.
struct Popup {
  std::string title;
  std::string text;  // lines separated by "\n"
  std::string image;  // URL, or empty
  f64 shownAt = -1;
};

// Start-up, once a disc is chosen (the path may be empty).
void init(const std::string& discPath);
// Start-up, after the launcher: the disc the player settled on.
void setDisc(const std::string& discPath);
// Every video retrace / every pass of the launcher loop.
void frame();
void idle();

Status status();
void setEnabled(bool on);
// The caller empties its copy of the password right after.
void login(const std::string& user, const std::string& password);
void logout();
bool dolphinLoginAvailable();
// `note` gets the line to show.
bool importDolphinLogin(std::string& note);
std::vector<Achievement> achievements();

// At most 6, oldest first; the overlay may erase entries.
std::vector<Popup>& popups();
// The image's texture id; 0 until it is ready, for "" and for a failed download.
u64 image(const std::string& url);
// Makes an RGBA texture (width x 4 bytes a row) for the overlay and returns
// its id, 0 on failure; installed by the graphics start-up.
using TextureMaker = u64 (*)(u32 width, u32 height, const u8* rgba);
void setTextureMaker(TextureMaker make);
// The area named in the rich-presence text, or "".
std::string richPresenceArea();

// The "RA  " save-state section and the step after a load.
void saveState(state::Writer& w);
void loadState(state::Reader& r);
void afterLoad();

// The browser sign-in page on the loopback address.
bool webLoginStart(std::string& url, std::string& error);
bool webLoginRunning();  // any thread
void webLoginStop();

// Asks the workers, the disc hash and the sign-in page to end and waits for
// them; the quit path calls it.
void shutdown();

}  // namespace rt::ra
