// The achievements client's life: the rcheevos client and its callbacks,
// login by token, password or Dolphin's login, the game load, and the views
// the menu reads.
#include <cstdlib>
#include <cstring>

#include "online/ra/ra_internal.h"
#include "online/ra/testing.h"
#include "online/update/update.h"
#include "runtime/base/log.h"
#include "runtime/base/quit_calls.h"
#include "runtime/cpu/memory.h"
#include "runtime/settings/settings.h"

namespace rt::ra {

// Drives one rcheevos client: answers its memory reads and server calls, logs the player in, loads
// the game by the disc's hash and gathers what the menu shows. Server calls leave as jobs on
// s_api; their replies go through postReply and are run from pump, which frame and idle call.
// Login and hash may finish in either order, so startGame is tried after a login and on each pump
// until both are there. The state below has no lock and relies on being used from one thread.
rc_client_t* s_client = nullptr;
std::string s_userAgent;

namespace {

// The console's 24 MiB as the game is told of them.
constexpr u32 kMemorySize = 0x1800000;

// Keeps startTokenLogin from beginning a second login. A failed login, logout and
// importDolphinLogin lower it.
bool s_loginStarted = false;
// Allows one load per login. A failed load leaves it set, so pump does not ask the server again on
// every frame.
bool s_gameStarted = false;
bool s_busy = false;
std::string s_message;
// Kept so that a clock set before the client exists still reaches it in ensureClient.
u64 (*s_clock)() = nullptr;

settings::Settings& cfg() { return settings::get(); }

// Returns the number of bytes copied: 0 for an address past the end or before g_base is set, and
// fewer than asked at the end of memory. Four bytes from 0x17FFFFE give 2. The address test comes
// first so that the subtraction cannot wrap.
u32 readMemory(u32 address, u8* buffer, u32 count, rc_client_t*) {
  if (address >= kMemorySize || !g_base) return 0;
  const u32 n = std::min(count, kMemorySize - address);
  memcpy(buffer, g_base + kMem1Cached + address, n);
  return n;
}

struct Pending {
  rc_client_response_callback_t callback;
  void* data;
};

// The strings are copied into the job because the request belongs to rcheevos and need not outlive
// this call. The callback and its data travel along until the reply.
void serverCall(const rc_client_request_t* request, rc_client_response_callback_t callback, void* data,
                rc_client_t*) {
  Job job;
  job.url = request->url ? request->url : "";
  job.body = request->post_data ? request->post_data : "";
  job.contentType = request->content_type ? request->content_type : "";
  Pending pending{callback, data};
  job.done = [pending](bool ok, int status, std::string body) {
    postReply([pending, ok, status, body = std::move(body)] {
      // The response merely points into body, which the closure owns, so it stays valid for the
      // whole callback. A completed transfer passes on its HTTP status, even a 500; a failed one
      // gets RC_CLIENT_TRANSFER_FAILED whatever the status.
      rc_client_response_t response{body.data(), body.size(), ok ? status : RC_CLIENT_TRANSFER_FAILED};
      pending.callback(&response, pending.data);
    });
  };
  enqueue(s_api, std::move(job));
}

void logMessage(const char* text, const rc_client_t*) {
  // Has to match the start of the library's message. "Attempting to log in Ann (with token)" is
  // logged as "Attempting to log in (with token)".
  static const char kLogin[] = "Attempting to log in ";
  if (strncmp(text, kLogin, sizeof kLogin - 1) == 0) {
    // The user name stays out of the log.
    const char* with = strstr(text, " (with ");
    logf("ra", "Attempting to log in%s", with ? with : "");
    return;
  }
  logf("ra", "%s", text);
}

// The user name stays in the settings; an empty token is enough to keep startTokenLogin from
// running.
void clearToken() {
  cfg().ra_token.clear();
  settings::save();
}

void onGameLoaded(int result, const char* error, rc_client_t*, void*) {
  s_busy = false;
  if (result == RC_CLIENT_NO_GAME) {
    s_message = "RetroAchievements does not know this disc (hash " + discHash() + ").";
    logf("ra", "%s", s_message.c_str());
    return;
  }
  if (result != 0) {
    s_message = std::string("Could not load the achievements: ") + (error && *error ? error : "?");
    logf("ra", "%s", s_message.c_str());
    return;
  }
  const rc_client_user_game_summary_t sum = rc_client_get_user_game_summary(s_client);
  char text[160];
  snprintf(text, sizeof text, "%u of %u achievements unlocked, %u of %u points.", sum.num_unlocked_achievements,
           sum.num_core_achievements, sum.points_unlocked, sum.points_core);
  // Success goes to the popup, so the menu's message is emptied.
  s_message.clear();
  const rc_client_game_t* game = rc_client_get_game_info(s_client);
  logf("ra", "game %u \"%s\": %s", game ? game->id : 0u, game && game->title ? game->title : "?", text);
  char image[256] = {};
  if (game && rc_client_game_get_image_url(game, image, sizeof image) != 0) image[0] = '\0';
  popup(game && game->title ? game->title : "RetroAchievements", text, image);
}

void startGame() {
  // Called again and again by pump, so returning here simply means trying later.
  if (s_gameStarted || !hashReady() || !rc_client_get_user_info(s_client)) return;
  // Set before the empty-hash test, so an unreadable disc is reported once and not tried again on
  // each pump.
  s_gameStarted = true;
  if (discHash().empty()) {
    s_message = "The disc could not be read for RetroAchievements.";
    return;
  }
  s_busy = true;
  // Must come before the load, as rcheevos looks at encore mode when a game is loaded.
  rc_client_set_encore_mode_enabled(s_client, cfg().ra_encore);
  rc_client_begin_load_game(s_client, discHash().c_str(), onGameLoaded, nullptr);
}

void onLogin(int result, const char* error, rc_client_t*, void*) {
  s_busy = false;
  const rc_client_user_t* user = rc_client_get_user_info(s_client);
  if (result != 0 || !user) {
    s_message = std::string("Login failed: ") + (error && *error ? error : "?");
    webLoginResult(false, s_message);
    // Only a login the server rejects costs the stored token; after a network failure it stays for
    // a later try. pump does not repeat the login by itself.
    if (result == RC_CLIENT_INVALID_CREDENTIALS || result == RC_CLIENT_EXPIRED_TOKEN) clearToken();
    s_loginStarted = false;
    return;
  }
  // A token login that brings back the same name and token writes no settings.
  if (cfg().ra_user != user->username || cfg().ra_token != user->token) {
    cfg().ra_user = user->username;
    cfg().ra_token = user->token;
    settings::save();
  }
  s_message.clear();
  logf("ra", "logged in (%u softcore points)", user->score_softcore);
  char text[96];
  snprintf(text, sizeof text, "Logged in as %s (%u points).", user->display_name, user->score_softcore);
  popup("RETROACHIEVEMENTS", text, "");
  webLoginResult(true, std::string("Signed in as ") + user->display_name +
                           ". You can close this tab and go back to Quorvane.");
  // Loads at once if the hash is ready; otherwise pump does it later.
  startGame();
}

void startTokenLogin() {
  if (s_loginStarted || cfg().ra_user.empty() || cfg().ra_token.empty()) return;
  s_loginStarted = true;
  s_busy = true;
  rc_client_begin_login_with_token(s_client, cfg().ra_user.c_str(), cfg().ra_token.c_str(), onLogin, nullptr);
}

void unloadIfLoaded() {
  if (rc_client_is_game_loaded(s_client)) rc_client_unload_game(s_client);
}

void pump(bool evaluate) {
  if (!s_client) return;
  // Replies and the web login are served even with achievements off, so calls already under way
  // still get their callbacks.
  runReplies();
  webLoginPoll();
  if (!enabled()) return;
  startGame();
  if (!evaluate) {
    // Keeps the library's timed work going without testing achievements against the game's memory.
    rc_client_idle(s_client);
    return;
  }
  if (rc_client_is_game_loaded(s_client)) {
    rc_client_do_frame(s_client);
    logRichPresence();
  } else {
    rc_client_idle(s_client);
  }
}

}  // namespace

bool enabled() { return cfg().achievements; }

void ensureClient() {
  if (s_client) return;
  // A RetroAchievements-compatible service in place of the real one (tests,
  // a private server).
  if (const char* host = getenv("J5_RA_HOST"); host && *host) {
    rc_client_set_host(host);
    logf("ra", "achievements service: %s (J5_RA_HOST)", host);
  }
  s_client = rc_client_create(readMemory, serverCall);
  // The quit and save-state hooks are set together with the client, since they have no work before
  // it exists.
  g_achievementsEndAtQuit = shutdown;
  state::g_sectionCalls.ra = {saveState, loadState, afterLoad};
  rc_client_enable_logging(s_client, 3, logMessage);
  rc_client_set_event_handler(s_client, onEvent);
  // rcheevos starts with hardcore on, so it is turned off here, before any game can load.
  rc_client_set_hardcore_enabled(s_client, 0);
  rc_client_set_unofficial_enabled(s_client, 0);
  if (s_clock) rc_client_set_clock(s_client, s_clock);
  char clause[64] = {};
  rc_client_get_user_agent_clause(s_client, clause, sizeof clause);
  s_userAgent = std::string("Quorvane/") + update::version() + " (Linux) " + clause;
}

void init(const std::string& path) {
  setDiscPath(path);
  ensureClient();
  // The path and the client are in place even when achievements are off, so setEnabled(true) can
  // start from there.
  if (!enabled()) return;
  startHash();
  startTokenLogin();
}

void setDisc(const std::string& path) {
  // Once hashing has started the disc is settled, and a later path is ignored.
  if (path == discPath() || hashStarted()) return;
  setDiscPath(path);
  if (enabled()) startHash();
}

void frame() { pump(true); }

void idle() {
  if (!s_client) return;
  pump(false);
}

Status status() {
  Status s;
  s.enabled = enabled();
  // Without a disc path no hash is coming, so it is not waited for.
  const bool hashPending = !hashReady() && (hashStarted() || !discPath().empty());
  // After the login itself is done, a hash still being worked out counts as busy, because the game
  // load has yet to follow.
  s.busy = s_busy || (s.enabled && s_loginStarted && hashPending);
  s.message = s_message;
  if (!s_client) return s;
  if (const rc_client_user_t* user = rc_client_get_user_info(s_client)) {
    s.loggedIn = true;
    s.user = user->display_name ? user->display_name : "";
    s.points = user->score_softcore;
  }
  if (const rc_client_game_t* game = rc_client_get_game_info(s_client)) {
    s.gameLoaded = true;
    s.game = game->title ? game->title : "";
    const rc_client_user_game_summary_t sum = rc_client_get_user_game_summary(s_client);
    s.unlocked = sum.num_unlocked_achievements;
    s.total = sum.num_core_achievements;
    s.unlockedPoints = sum.points_unlocked;
    s.totalPoints = sum.points_core;
  }
  return s;
}

void setEnabled(bool on) {
  ensureClient();
  if (on) {
    startHash();
    startTokenLogin();
    return;
  }
  // Switching off drops the game but not the login. With s_gameStarted lowered, a pump after
  // switching on loads the game again.
  unloadIfLoaded();
  s_gameStarted = false;
  s_message.clear();
}

void login(const std::string& user, const std::string& password) {
  ensureClient();
  startHash();
  s_loginStarted = true;
  s_busy = true;
  s_message.clear();
  // The password is not stored here; onLogin saves the token that comes back.
  rc_client_begin_login_with_password(s_client, user.c_str(), password.c_str(), onLogin, nullptr);
}

void logout() {
  if (!s_client) return;
  unloadIfLoaded();
  rc_client_logout(s_client);
  s_gameStarted = false;
  s_loginStarted = false;
  clearToken();
  s_message = "Logged out.";
  logf("ra", "logged out");
}

bool dolphinLoginAvailable() {
  std::string user, token;
  return dolphinLogin(user, token);
}

bool importDolphinLogin(std::string& note) {
  std::string user, token;
  if (!dolphinLogin(user, token)) {
    note = "Dolphin has no RetroAchievements login on this computer.";
    return false;
  }
  ensureClient();
  // The old user must go first: with s_gameStarted lowered below, the next pump would otherwise
  // load the game for that user while the new login is under way.
  if (rc_client_get_user_info(s_client)) {
    unloadIfLoaded();
    rc_client_logout(s_client);
  }
  cfg().ra_user = user;
  cfg().ra_token = token;
  cfg().achievements = true;
  settings::save();
  s_gameStarted = false;
  // startTokenLogin returns at once while this is set.
  s_loginStarted = false;
  startHash();
  startTokenLogin();
  note = "Logging in as " + user + " with Dolphin's login...";
  return true;
}

std::vector<Achievement> achievements() {
  std::vector<Achievement> out;
  if (!s_client || !rc_client_is_game_loaded(s_client)) return out;
  rc_client_achievement_list_t* list = rc_client_create_achievement_list(s_client, RC_CLIENT_CATEGORY_CORE, 0);
  for (u32 b = 0; b < list->num_buckets; ++b) {
    const rc_client_achievement_bucket_t& bucket = list->buckets[b];
    for (u32 i = 0; i < bucket.num_achievements; ++i) {
      const rc_client_achievement_t* a = bucket.achievements[i];
      Achievement row;
      row.id = a->id;
      row.title = a->title ? a->title : "";
      row.description = a->description ? a->description : "";
      row.points = a->points;
      row.progress = a->measured_progress;
      row.unlocked = a->unlocked != 0;
      // A locked achievement without a picture of its own falls back to the unlocked badge.
      const bool locked = !row.unlocked && a->badge_locked_url && *a->badge_locked_url;
      row.image = locked ? a->badge_locked_url : badgeUrl(a);
      out.push_back(std::move(row));
    }
  }
  rc_client_destroy_achievement_list(list);
  return out;
}

std::string badgeUrl(const rc_client_achievement_t* a) {
  if (a->badge_url && *a->badge_url) return a->badge_url;
  char url[256] = {};
  // A non-zero result means no address could be made, and the caller gets "".
  if (rc_client_achievement_get_image_url(a, RC_CLIENT_IMAGE_UNLOCKED, url, sizeof url) != 0) return "";
  return url;
}

void setClockForTest(u64 (*now)()) {
  s_clock = now;
  if (s_client) rc_client_set_clock(s_client, now);
}

// ensureClient installs this as the quit hook. The web login and the hashing are stopped before
// the two queues, and s_client itself is left in place.
void shutdown() {
  webLoginStop();
  stopHash();
  stopQueue(s_api);
  stopQueue(s_images);
}

}  // namespace rt::ra
