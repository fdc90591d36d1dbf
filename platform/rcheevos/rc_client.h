#pragma once
// The achievements client the program drives: login, game load, the
// per-frame evaluation of the set against the game's memory, unlocks and
// leaderboard entries sent through a retry queue, pings with the
// rich-presence text, and progress for save states. Built over rcheevos
// 10.6's request builders, response parsers and runtime; nothing of this
// header is 10.6's, and nothing above this folder includes 10.6.
//
// Every call belongs on one thread (the program's main thread); callbacks
// run from inside the calls that answer requests and from the pumps.
#include <cstddef>
#include <cstdint>

struct rc_client_t;

// Results beyond 0 (success) and 10.6's own negative codes.
enum : int {
  RC_CLIENT_API_FAILURE = -28,        // the service answered, but not with success
  RC_CLIENT_NO_GAME = -29,            // the service knows no game for the hash
  RC_CLIENT_LOGIN_REQUIRED = -30,     // no user logged in
  RC_CLIENT_ABORTED = -31,            // replaced or cancelled before it ended
  RC_CLIENT_NO_RESPONSE = -32,        // the transfer failed
  RC_CLIENT_INVALID_CREDENTIALS = -34,
  RC_CLIENT_EXPIRED_TOKEN = -35,
};

// The HTTP status a host hands back for a transfer that failed on its side
// (no connection, a time-out): the client may try again.
constexpr int RC_CLIENT_TRANSFER_FAILED = -2;

// One request the host sends for the client.
struct rc_client_request_t {
  const char* url;
  const char* post_data;     // null for a GET
  const char* content_type;  // of post_data; null for the host's default
};

struct rc_client_response_t {
  const char* body;
  size_t body_length;
  int http_status;  // RC_CLIENT_TRANSFER_FAILED when the transfer failed
};

using rc_client_response_callback_t = void (*)(const rc_client_response_t* response, void* callback_data);
// Sends the request and calls `callback` with `callback_data` once it has
// ended, exactly once, on the client's thread (later, or from inside).
using rc_client_server_call_t = void (*)(const rc_client_request_t* request, rc_client_response_callback_t callback,
                                         void* callback_data, rc_client_t* client);
// Copies up to num_bytes bytes from the console's address space at
// `address` as the console holds them; returns how many it copied.
using rc_client_read_memory_t = uint32_t (*)(uint32_t address, uint8_t* buffer, uint32_t num_bytes, rc_client_t* client);
using rc_client_message_callback_t = void (*)(const char* message, const rc_client_t* client);
// Milliseconds of a monotonic clock.
using rc_client_clock_t = uint64_t (*)();
using rc_client_result_callback_t = void (*)(int result, const char* error_message, rc_client_t* client,
                                             void* userdata);

struct rc_client_user_t {
  const char* username;  // as the service spells it
  const char* display_name;
  const char* token;
  uint32_t score;           // hardcore points
  uint32_t score_softcore;  // softcore points
};

struct rc_client_game_t {
  uint32_t id;
  uint32_t console_id;
  const char* title;
  const char* hash;
  const char* badge_name;
};

struct rc_client_user_game_summary_t {
  uint32_t num_core_achievements;
  uint32_t num_unofficial_achievements;
  uint32_t num_unlocked_achievements;
  uint32_t num_unsupported_achievements;
  uint32_t points_core;
  uint32_t points_unlocked;
};

enum : uint8_t { RC_CLIENT_UNLOCKED_SOFTCORE = 1, RC_CLIENT_UNLOCKED_HARDCORE = 2 };
enum : int { RC_CLIENT_CATEGORY_CORE = 1, RC_CLIENT_CATEGORY_UNOFFICIAL = 2 };
enum : int { RC_CLIENT_IMAGE_LOCKED = 1, RC_CLIENT_IMAGE_UNLOCKED = 2 };
enum : uint8_t { RC_CLIENT_STATE_ACTIVE = 1, RC_CLIENT_STATE_UNLOCKED = 2, RC_CLIENT_STATE_DISABLED = 3 };

struct rc_client_achievement_t {
  uint32_t id;
  uint32_t points;
  const char* title;
  const char* description;
  const char* badge_name;
  const char* badge_url;         // unlocked picture; may be null
  const char* badge_locked_url;  // locked picture; may be null
  uint8_t category;              // RC_CLIENT_CATEGORY_*
  uint8_t state;                 // RC_CLIENT_STATE_*
  uint8_t unlocked;              // RC_CLIENT_UNLOCKED_* bits
  int64_t unlock_time;           // seconds since 1970; 0 while locked
  char measured_progress[24];    // "3/10" for a measured condition, else ""
  float measured_percent;
};

struct rc_client_leaderboard_t {
  uint32_t id;
  const char* title;
  const char* description;
  const char* tracker_value;  // the current or submitted value, formatted
};

struct rc_client_server_error_t {
  const char* api;  // which request: "award_achievement", "submit_lboard_entry"...
  const char* error_message;
  int result;
};

enum : uint32_t {
  RC_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED = 1,
  RC_CLIENT_EVENT_LEADERBOARD_STARTED = 2,
  RC_CLIENT_EVENT_LEADERBOARD_FAILED = 3,
  RC_CLIENT_EVENT_LEADERBOARD_SUBMITTED = 4,
  RC_CLIENT_EVENT_ACHIEVEMENT_PROGRESS = 5,  // measured_progress changed
  RC_CLIENT_EVENT_LEADERBOARD_TRACKER = 6,   // tracker_value changed
  RC_CLIENT_EVENT_GAME_COMPLETED = 15,
  RC_CLIENT_EVENT_SERVER_ERROR = 16,  // a request that is not tried again
  RC_CLIENT_EVENT_DISCONNECTED = 17,  // an unlock or entry waits to be sent
  RC_CLIENT_EVENT_RECONNECTED = 18,   // every waiting one has been sent
};

struct rc_client_event_t {
  uint32_t type;
  const rc_client_achievement_t* achievement;
  const rc_client_leaderboard_t* leaderboard;
  const rc_client_server_error_t* server_error;
};

using rc_client_event_handler_t = void (*)(const rc_client_event_t* event, rc_client_t* client);

struct rc_client_achievement_bucket_t {
  const rc_client_achievement_t** achievements;
  uint32_t num_achievements;
  const char* label;  // "Locked", "Unlocked", "Unsupported"
};

struct rc_client_achievement_list_t {
  const rc_client_achievement_bucket_t* buckets;
  uint32_t num_buckets;
};

// Life and settings.
rc_client_t* rc_client_create(rc_client_read_memory_t read_memory, rc_client_server_call_t server_call);
void rc_client_destroy(rc_client_t* client);
// Levels: 1 errors, 2 warnings, 3 information, 4 verbose.
void rc_client_enable_logging(rc_client_t* client, int level, rc_client_message_callback_t callback);
void rc_client_set_event_handler(rc_client_t* client, rc_client_event_handler_t handler);
void rc_client_set_hardcore_enabled(rc_client_t* client, int enabled);
void rc_client_set_unofficial_enabled(rc_client_t* client, int enabled);
// Unlocked achievements are evaluated (and announced) again; the service keeps its record.
void rc_client_set_encore_mode_enabled(rc_client_t* client, int enabled);
// The clock for retries and pings; null: the steady clock.
void rc_client_set_clock(rc_client_t* client, rc_client_clock_t clock);
void rc_client_set_userdata(rc_client_t* client, void* userdata);
void* rc_client_get_userdata(const rc_client_t* client);
// The service's address ("https://retroachievements.org" by default), for
// every client; images come from the same host once it is set.
void rc_client_set_host(const char* host);
// "rcheevos/10.6 (our layer)" into the buffer; its length.
size_t rc_client_get_user_agent_clause(rc_client_t* client, char* buffer, size_t buffer_size);

// Login; the callback gets 0 or a result code with the service's message.
void rc_client_begin_login_with_token(rc_client_t* client, const char* username, const char* token,
                                      rc_client_result_callback_t callback, void* userdata);
void rc_client_begin_login_with_password(rc_client_t* client, const char* username, const char* password,
                                         rc_client_result_callback_t callback, void* userdata);
// Null unless a user is logged in.
const rc_client_user_t* rc_client_get_user_info(const rc_client_t* client);
// Unloads the game and forgets the user; a login in flight ends unanswered.
void rc_client_logout(rc_client_t* client);

// The game of a disc hash: resolve, game data, the user's unlocks, session
// start, then the set runs. Needs a logged-in user.
void rc_client_begin_load_game(rc_client_t* client, const char* hash, rc_client_result_callback_t callback,
                               void* userdata);
int rc_client_is_game_loaded(const rc_client_t* client);
// A load in flight ends with RC_CLIENT_ABORTED.
void rc_client_unload_game(rc_client_t* client);
const rc_client_game_t* rc_client_get_game_info(const rc_client_t* client);
rc_client_user_game_summary_t rc_client_get_user_game_summary(const rc_client_t* client);
int rc_client_game_get_image_url(const rc_client_game_t* game, char* buffer, size_t buffer_size);
int rc_client_achievement_get_image_url(const rc_client_achievement_t* achievement, int state, char* buffer,
                                        size_t buffer_size);

// Category RC_CLIENT_CATEGORY_*; grouping 0: buckets by lock state.
rc_client_achievement_list_t* rc_client_create_achievement_list(rc_client_t* client, int category, int grouping);
void rc_client_destroy_achievement_list(rc_client_achievement_list_t* list);

// Once per frame of the game: evaluates the set, sends what is due.
void rc_client_do_frame(rc_client_t* client);
// Between frames (or without a game): sends what is due, evaluates nothing.
void rc_client_idle(rc_client_t* client);

// The rich-presence text into the buffer (cut to fit); its length, 0 for none.
size_t rc_client_get_rich_presence_message(rc_client_t* client, char* buffer, size_t buffer_size);

// The set's progress (hit counts, leaderboards, rich presence) as bytes.
size_t rc_client_progress_size(rc_client_t* client);
// 0 on success.
int rc_client_serialize_progress_sized(rc_client_t* client, uint8_t* buffer, size_t buffer_size);
// Null and 0 reset the progress. Bytes that are not a progress block of
// this game are refused (a non-zero result) and the progress is reset.
int rc_client_deserialize_progress_sized(rc_client_t* client, const uint8_t* serialized, size_t serialized_size);
