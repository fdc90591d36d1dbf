// Loading a game's set: resolve the hash, fetch the game's data and the
// user's unlocks, start the session, then activate the set in the runtime.
#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_api_user.h>
#include <rcheevos/rc_error.h>
#include <rcheevos/rc_runtime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/rcheevos/client_internal.h"

using namespace rcx;

namespace {

// Takes a game from its hash to a running set as a chain of requests: each answer handler checks
// its reply, copies what it needs into the client and sends the next request. client->load names
// the stage reached, from Resolving through GameData, Unlocks and Session to Loaded. A load that
// has begun ends in finishLoad, which on failure clears the game through resetGame before the
// caller hears of it. The queries further down read the records this chain filled, and the strings
// and achievements they point to last until the game is unloaded.
std::string imageUrl(const std::string& name, int type) {
  if (name.empty()) return {};
  rc_api_fetch_image_request_t params{name.c_str(), type};
  rc_api_request_t request{};
  if (rc_api_init_fetch_image_request(&request, &params) != RC_OK) return {};
  std::string url = request.url ? request.url : "";
  rc_api_destroy_request(&request);
  return url;
}

// Copies the whole text with its zero or nothing: a 40-character URL needs a size of 41, and a
// smaller buffer is left untouched. Empty text is how imageUrl says that it has no URL.
int copyOut(const std::string& text, char* buffer, size_t size) {
  if (text.empty()) return RC_INVALID_STATE;
  if (!buffer || text.size() + 1 > size) return RC_OUT_OF_MEMORY;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return RC_OK;
}

// A transfer failure, an unreadable answer or the service's refusal.
bool answerFailed(rc_client_t* client, int status, const std::string& body, int parsed, const rc_api_response_t& r) {
  // Comes before the parse result because the handlers skip parsing an empty body and pass RC_OK.
  // Without this test the zeroed response would be reported as a refusal by the service.
  if (status == RC_CLIENT_TRANSFER_FAILED || body.empty()) {
    char text[64];
    snprintf(text, sizeof text, "no answer from the server (HTTP status %d)", status);
    // The text lives in this stack frame, so a load callback that wants to keep the message must
    // copy it.
    finishLoad(client, RC_CLIENT_NO_RESPONSE, text);
    return true;
  }
  if (parsed != RC_OK) {
    finishLoad(client, parsed, rc_error_str(parsed));
    return true;
  }
  // error_message can lie in the response's own memory, so a handler destroys its response after
  // this call, not before.
  if (!r.succeeded) {
    finishLoad(client, RC_CLIENT_API_FAILURE, r.error_message ? r.error_message : "the server refused the request");
    return true;
  }
  return false;
}

bool isUnlocked(const rc_client_t* client, uint32_t id) {
  return std::find(client->unlockedIds.begin(), client->unlockedIds.end(), id) != client->unlockedIds.end();
}

// Runs once the unlocks are known, since they decide what is evaluated. A definition the runtime
// rejects costs only that entry: it is logged and the load still succeeds.
void activate(rc_client_t* client) {
  rc_runtime_init(&client->runtime);
  // Tells resetGame that there is a runtime to destroy.
  client->runtimeUp = true;
  for (Achievement& a : client->achievements) {
    if (!a.core && !client->unofficial) continue;
    // An achievement skipped here keeps RC_CLIENT_STATE_UNLOCKED. In encore mode it goes on and
    // becomes ACTIVE, but its unlocked bit stays, so the summary and the list still count it as
    // unlocked.
    if ((a.pub.unlocked & RC_CLIENT_UNLOCKED_SOFTCORE) && !client->encore) continue;
    int r = rc_runtime_activate_achievement(&client->runtime, a.pub.id, a.definition.c_str(), nullptr, 0);
    if (r != RC_OK) {
      a.pub.state = RC_CLIENT_STATE_DISABLED;
      log(client, 2, "achievement %u cannot be evaluated: %s", a.pub.id, rc_error_str(r));
      continue;
    }
    a.pub.state = RC_CLIENT_STATE_ACTIVE;
  }
  for (Leaderboard& l : client->leaderboards) {
    int r = rc_runtime_activate_lboard(&client->runtime, l.pub.id, l.definition.c_str(), nullptr, 0);
    if (r != RC_OK) log(client, 2, "leaderboard %u cannot be evaluated: %s", l.pub.id, rc_error_str(r));
  }
  if (!client->richPresence.empty()) {
    int r = rc_runtime_activate_richpresence(&client->runtime, client->richPresence.c_str(), nullptr, 0);
    if (r != RC_OK) log(client, 2, "the rich presence script cannot be evaluated: %s", rc_error_str(r));
  }
}

void sessionAnswer(rc_client_t* client, int status, const std::string& body) {
  rc_api_start_session_response_t response{};
  int parsed = body.empty() ? RC_OK : rc_api_process_start_session_response(&response, body.c_str());
  // Kept in a variable so that the response is destroyed on both paths.
  bool failed = answerFailed(client, status, body, parsed, response.response);
  rc_api_destroy_start_session_response(&response);
  if (failed) return;
  activate(client);
  // Set before finishLoad, so that a callback asking for the game already finds it loaded.
  client->load = Load::Loaded;
  // The first ping falls due two minutes on: with the clock at 5000 ms this gives 125000.
  client->nextPingMs = nowMs(client) + 120000;
  log(client, 3, "Game %u loaded, hardcore disabled%s", client->game.id, client->encore ? ", encore mode" : "");
  finishLoad(client, RC_OK, nullptr);
}

void unlocksAnswer(rc_client_t* client, int status, const std::string& body) {
  rc_api_fetch_user_unlocks_response_t response{};
  int parsed = body.empty() ? RC_OK : rc_api_process_fetch_user_unlocks_response(&response, body.c_str());
  if (answerFailed(client, status, body, parsed, response.response)) {
    rc_api_destroy_fetch_user_unlocks_response(&response);
    return;
  }
  // The ids are copied, which lets the response go before they are used.
  client->unlockedIds.assign(response.achievement_ids, response.achievement_ids + response.num_achievement_ids);
  rc_api_destroy_fetch_user_unlocks_response(&response);
  for (Achievement& a : client->achievements)
    if (isUnlocked(client, a.pub.id)) {
      a.pub.unlocked = RC_CLIENT_UNLOCKED_SOFTCORE;
      a.pub.state = RC_CLIENT_STATE_UNLOCKED;
    }
  // The stage moves on before the request is sent because the host may answer from inside the
  // call. Set afterwards, it would overwrite the Loaded that sessionAnswer had just stored.
  client->load = Load::Session;
  rc_api_start_session_request_t params{client->username.c_str(), client->token.c_str(), client->game.id};
  rc_api_request_t request{};
  rc_api_init_start_session_request(&request, &params);
  send(client, Scope::Game, request.url, request.post_data, sessionAnswer);
  rc_api_destroy_request(&request);
}

void gameDataAnswer(rc_client_t* client, int status, const std::string& body) {
  rc_api_fetch_game_data_response_t response{};
  int parsed = body.empty() ? RC_OK : rc_api_process_fetch_game_data_response(&response, body.c_str());
  if (answerFailed(client, status, body, parsed, response.response)) {
    rc_api_destroy_fetch_game_data_response(&response);
    return;
  }
  // A text the response lacks may be null, which a std::string must not be assigned from.
  client->title = response.title ? response.title : "";
  client->badge = response.image_name ? response.image_name : "";
  client->richPresence = response.rich_presence_script ? response.rich_presence_script : "";
  client->achievements.clear();
  client->achievements.reserve(response.num_achievements);
  for (unsigned i = 0; i < response.num_achievements; ++i) {
    const rc_api_achievement_definition_t& d = response.achievements[i];
    // Other categories are dropped, so fewer records than num_achievements may result; that number
    // is only the upper bound for reserve.
    if (d.category != RC_ACHIEVEMENT_CATEGORY_CORE && d.category != RC_ACHIEVEMENT_CATEGORY_UNOFFICIAL) continue;
    Achievement a;
    a.title = d.title ? d.title : "";
    a.description = d.description ? d.description : "";
    a.badge = d.badge_name ? d.badge_name : "";
    a.definition = d.definition ? d.definition : "";
    a.badgeUrl = imageUrl(a.badge, RC_IMAGE_TYPE_ACHIEVEMENT);
    a.badgeLockedUrl = imageUrl(a.badge, RC_IMAGE_TYPE_ACHIEVEMENT_LOCKED);
    a.core = d.category == RC_ACHIEVEMENT_CATEGORY_CORE;
    a.pub.id = d.id;
    a.pub.points = d.points;
    a.pub.category = a.core ? RC_CLIENT_CATEGORY_CORE : RC_CLIENT_CATEGORY_UNOFFICIAL;
    client->achievements.push_back(std::move(a));
  }
  client->leaderboards.clear();
  client->leaderboards.reserve(response.num_leaderboards);
  for (unsigned i = 0; i < response.num_leaderboards; ++i) {
    const rc_api_leaderboard_definition_t& d = response.leaderboards[i];
    Leaderboard l;
    l.title = d.title ? d.title : "";
    l.description = d.description ? d.description : "";
    l.definition = d.definition ? d.definition : "";
    l.format = d.format;
    l.pub.id = d.id;
    client->leaderboards.push_back(std::move(l));
  }
  rc_api_destroy_fetch_game_data_response(&response);
  // The records point into their own strings once the vectors hold still.
  for (Achievement& a : client->achievements) {
    // A std::string may keep a short text inside the object itself, so a c_str() taken before
    // push_back would dangle after the move. For the same reason neither vector may grow or be
    // reordered while these pointers are in use.
    a.pub.title = a.title.c_str();
    a.pub.description = a.description.c_str();
    a.pub.badge_name = a.badge.c_str();
    a.pub.badge_url = a.badgeUrl.empty() ? nullptr : a.badgeUrl.c_str();
    a.pub.badge_locked_url = a.badgeLockedUrl.empty() ? nullptr : a.badgeLockedUrl.c_str();
  }
  for (Leaderboard& l : client->leaderboards) {
    l.pub.title = l.title.c_str();
    l.pub.description = l.description.c_str();
    l.pub.tracker_value = l.tracker;
  }
  client->game.title = client->title.c_str();
  client->game.badge_name = client->badge.c_str();
  log(client, 3, "Identified game: %u \"%s\" (%zu achievements, %zu leaderboards)", client->game.id,
      client->title.c_str(), client->achievements.size(), client->leaderboards.size());
  client->load = Load::Unlocks;
  // The last field is the hardcore flag: 0 asks for the softcore unlocks, which matches the bit
  // unlocksAnswer sets.
  rc_api_fetch_user_unlocks_request_t params{client->username.c_str(), client->token.c_str(), client->game.id, 0};
  rc_api_request_t request{};
  rc_api_init_fetch_user_unlocks_request(&request, &params);
  send(client, Scope::Game, request.url, request.post_data, unlocksAnswer);
  rc_api_destroy_request(&request);
}

void resolveAnswer(rc_client_t* client, int status, const std::string& body) {
  rc_api_resolve_hash_response_t response{};
  int parsed = body.empty() ? RC_OK : rc_api_process_resolve_hash_response(&response, body.c_str());
  if (answerFailed(client, status, body, parsed, response.response)) {
    rc_api_destroy_resolve_hash_response(&response);
    return;
  }
  const unsigned id = response.game_id;
  rc_api_destroy_resolve_hash_response(&response);
  // A successful answer with id 0 means the service knows no game for the hash, so it gets its own
  // result code instead of RC_CLIENT_API_FAILURE.
  if (id == 0) {
    finishLoad(client, RC_CLIENT_NO_GAME, "Unknown game");
    return;
  }
  client->game.id = id;
  client->load = Load::GameData;
  rc_api_fetch_game_data_request_t params{client->username.c_str(), client->token.c_str(), id};
  rc_api_request_t request{};
  rc_api_init_fetch_game_data_request(&request, &params);
  send(client, Scope::Game, request.url, request.post_data, gameDataAnswer);
  rc_api_destroy_request(&request);
}

}  // namespace

namespace rcx {

// Returns the client to having no game, at whatever stage it was. The load callback is left in
// place, so that finishLoad can still report to it after a reset.
void resetGame(rc_client_t* client) {
  // The number changes with each reset, so whoever noted the old one can tell that its game is
  // gone.
  ++client->gameGeneration;
  // A load that ends before activate has no initialised runtime to destroy.
  if (client->runtimeUp) rc_runtime_destroy(&client->runtime);
  client->runtimeUp = false;
  client->load = Load::None;
  client->achievements.clear();
  client->leaderboards.clear();
  client->unlockedIds.clear();
  client->frameEvents.clear();
  client->hash.clear();
  client->title.clear();
  client->badge.clear();
  client->richPresence.clear();
  client->game = {};
}

// Takes the callback out of the client before anything else, so one load reports once and a
// callback may begin another load without its own registration being wiped.
void finishLoad(rc_client_t* client, int result, const char* message) {
  rc_client_result_callback_t callback = client->loadCallback;
  void* userdata = client->loadUserdata;
  client->loadCallback = nullptr;
  client->loadUserdata = nullptr;
  if (result != RC_OK) {
    log(client, 1, "Game load failed: %s", message ? message : "?");
    resetGame(client);
  }
  // Comes last, when the client is already either loaded or cleared.
  if (callback) callback(result, message, client, userdata);
}

}  // namespace rcx

// Unloads first, so a load in flight hears RC_CLIENT_ABORTED on its own callback, and the old game
// is gone even when the new request is refused. The two early refusals call the callback directly
// because it is not stored yet.
void rc_client_begin_load_game(rc_client_t* client, const char* hash, rc_client_result_callback_t callback,
                               void* userdata) {
  rc_client_unload_game(client);
  if (!client->loggedIn) {
    if (callback) callback(RC_CLIENT_LOGIN_REQUIRED, "Login required", client, userdata);
    return;
  }
  if (!hash || !*hash) {
    if (callback) callback(RC_INVALID_STATE, "no hash to look up", client, userdata);
    return;
  }
  client->loadCallback = callback;
  client->loadUserdata = userdata;
  // The client keeps its own copy, and game.hash points into that copy rather than at the caller's
  // string.
  client->hash = hash;
  client->game.hash = client->hash.c_str();
  client->game.console_id = 16;
  client->load = Load::Resolving;
  rc_api_resolve_hash_request_t params{client->username.c_str(), client->token.c_str(), hash};
  rc_api_request_t request{};
  int r = rc_api_init_resolve_hash_request(&request, &params);
  if (r != RC_OK) {
    finishLoad(client, r, rc_error_str(r));
    return;
  }
  send(client, Scope::Game, request.url, request.post_data, resolveAnswer);
  rc_api_destroy_request(&request);
}

// False for a null client and during every stage of loading; the other queries use it as their
// gate.
int rc_client_is_game_loaded(const rc_client_t* client) { return client && client->load == Load::Loaded; }

void rc_client_unload_game(rc_client_t* client) {
  if (client->load == Load::None) return;
  // Must be read before resetGame sets the stage to None.
  const bool loading = client->load != Load::Loaded;
  if (!loading) log(client, 3, "Unloading game %u", client->game.id);
  // Unlocks already earned still go out; only their game's records go.
  resetGame(client);
  // finishLoad resets once more on its way, so gameGeneration rises by two here; compare it for
  // equality, not by distance.
  if (loading) finishLoad(client, RC_CLIENT_ABORTED, "the game was unloaded");
}

// Null while a load is still running, even though parts of the record are already filled.
const rc_client_game_t* rc_client_get_game_info(const rc_client_t* client) {
  return rc_client_is_game_loaded(client) ? &client->game : nullptr;
}

// All zero without a loaded game. Core achievements of 5, 10 and 25 points with the 10 unlocked,
// plus one unofficial, give 3 core, 40 points, 1 unlocked, 10 points unlocked and 1 unofficial.
rc_client_user_game_summary_t rc_client_get_user_game_summary(const rc_client_t* client) {
  rc_client_user_game_summary_t s{};
  if (!rc_client_is_game_loaded(client)) return s;
  for (const Achievement& a : client->achievements) {
    if (!a.core) {
      ++s.num_unofficial_achievements;
      continue;
    }
    ++s.num_core_achievements;
    s.points_core += a.pub.points;
    // Counted apart from the unlock test below: in encore mode an unlocked achievement that fails
    // to activate adds to both numbers.
    if (a.pub.state == RC_CLIENT_STATE_DISABLED) ++s.num_unsupported_achievements;
    if (a.pub.unlocked) {
      ++s.num_unlocked_achievements;
      s.points_unlocked += a.pub.points;
    }
  }
  return s;
}

int rc_client_game_get_image_url(const rc_client_game_t* game, char* buffer, size_t buffer_size) {
  if (!game || !game->badge_name) return RC_INVALID_STATE;
  return copyOut(imageUrl(game->badge_name, RC_IMAGE_TYPE_GAME), buffer, buffer_size);
}

int rc_client_achievement_get_image_url(const rc_client_achievement_t* achievement, int state, char* buffer,
                                        size_t buffer_size) {
  if (!achievement || !achievement->badge_name) return RC_INVALID_STATE;
  // The caller's state picks the picture, not the achievement's own; any value but
  // RC_CLIENT_IMAGE_LOCKED gives the unlocked one.
  const int type = state == RC_CLIENT_IMAGE_LOCKED ? RC_IMAGE_TYPE_ACHIEVEMENT_LOCKED : RC_IMAGE_TYPE_ACHIEVEMENT;
  return copyOut(imageUrl(achievement->badge_name, type), buffer, buffer_size);
}

namespace {

// The public list with its storage behind it: buckets points into rows, and each row points into
// one vector of entries. Deleting the List frees all of that, but not the achievements, which
// belong to the client.
struct List : rc_client_achievement_list_t {
  std::vector<rc_client_achievement_bucket_t> rows;
  std::vector<std::vector<const rc_client_achievement_t*>> entries;
};

}  // namespace

// Builds the buckets in the order of kLabels and leaves out empty ones, so a reader should go by
// the label and not by the index.
rc_client_achievement_list_t* rc_client_create_achievement_list(rc_client_t* client, int category, int) {
  auto* list = new List();
  static const char* const kLabels[3] = {"Locked", "Unlocked", "Unsupported"};
  list->entries.resize(3);
  for (const Achievement& a : client->achievements) {
    const bool core = a.core;
    if ((category & RC_CLIENT_CATEGORY_CORE) == 0 && core) continue;
    if ((category & RC_CLIENT_CATEGORY_UNOFFICIAL) == 0 && !core) continue;
    // Unlocked wins over disabled, so an achievement that is both is listed under "Unlocked".
    const int bucket = a.pub.unlocked ? 1 : a.pub.state == RC_CLIENT_STATE_DISABLED ? 2 : 0;
    list->entries[size_t(bucket)].push_back(&a.pub);
  }
  // Rows are made only after all entries are in, since a later push_back could move the array that
  // data() points to.
  for (size_t i = 0; i < 3; ++i)
    if (!list->entries[i].empty())
      list->rows.push_back({list->entries[i].data(), uint32_t(list->entries[i].size()), kLabels[i]});
  list->buckets = list->rows.data();
  list->num_buckets = uint32_t(list->rows.size());
  return list;
}

// Takes only lists made by rc_client_create_achievement_list; null does nothing. The cast back to
// List is needed because the public struct has no virtual destructor.
void rc_client_destroy_achievement_list(rc_client_achievement_list_t* list) {
  delete static_cast<List*>(list);
}
