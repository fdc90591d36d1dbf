#pragma once
// The client's record, shared by the layer's files.
#include <rcheevos/rc_runtime.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rcheevos/rc_client.h"

namespace rcx {

struct Achievement {
  rc_client_achievement_t pub{};
  std::string title, description, badge, badgeUrl, badgeLockedUrl, definition;
  bool core = true;
};

struct Leaderboard {
  rc_client_leaderboard_t pub{};
  std::string title, description, definition;
  char tracker[32] = {};
  int format = 0;
};

// An unlock or leaderboard entry on its way to the service.
struct Send {
  enum Kind { Award, Entry } kind = Award;
  uint32_t id = 0;
  int score = 0;
  int attempts = 0;
  uint64_t dueMs = 0;
  bool inFlight = false;
};

enum class Load { None, Resolving, GameData, Unlocks, Session, Loaded };

// Answers of requests made before a logout or an unload are dropped: each
// request carries the generation it was made in.
struct Life {
  rc_client_t* client;
};

}  // namespace rcx

struct rc_client_t {
  rc_client_read_memory_t readMemory = nullptr;
  rc_client_server_call_t serverCall = nullptr;
  rc_client_event_handler_t eventHandler = nullptr;
  rc_client_message_callback_t logCallback = nullptr;
  int logLevel = 0;
  rc_client_clock_t clock = nullptr;
  void* userdata = nullptr;
  bool hardcore = false, unofficial = false, encore = false;
  std::shared_ptr<rcx::Life> life;

  // The user.
  bool loggedIn = false;
  uint32_t userGeneration = 0;
  std::string username, displayName, token;
  rc_client_user_t user{};

  // The game.
  rcx::Load load = rcx::Load::None;
  uint32_t gameGeneration = 0;
  rc_client_result_callback_t loadCallback = nullptr;
  void* loadUserdata = nullptr;
  std::string hash, title, badge, richPresence;
  rc_client_game_t game{};
  std::vector<rcx::Achievement> achievements;
  std::vector<rcx::Leaderboard> leaderboards;
  std::vector<uint32_t> unlockedIds;
  rc_runtime_t runtime{};
  bool runtimeUp = false;
  std::vector<rc_runtime_event_t> frameEvents;

  // Unlocks and entries waiting for the service; bounded (see runtime.cpp).
  std::deque<rcx::Send> sends;
  bool disconnected = false;
  uint64_t nextPingMs = 0;
};

namespace rcx {

uint64_t nowMs(const rc_client_t* client);
void log(const rc_client_t* client, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void raise(rc_client_t* client, const rc_client_event_t& event);

// Sends one request built by 10.6; `answer` runs with the body as a string
// (NUL-terminated for 10.6's parsers) unless the generation moved on.
using Answer = std::function<void(rc_client_t* client, int status, const std::string& body)>;
enum class Scope { User, Game };
void send(rc_client_t* client, Scope scope, const char* url, const char* postData, Answer answer);

// The service's "Code" field and the softcore score, which 10.6 does not read.
std::string jsonString(const std::string& body, const char* key);
bool jsonUnsigned(const std::string& body, const char* key, uint32_t& out);

// game.cpp
void finishLoad(rc_client_t* client, int result, const char* message);
void resetGame(rc_client_t* client);

// runtime.cpp
void pump(rc_client_t* client, bool evaluate);
void queueSend(rc_client_t* client, Send send);

}  // namespace rcx
