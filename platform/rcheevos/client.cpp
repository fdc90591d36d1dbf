// The client's life, its plumbing to the host's requests and the login.
#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_api_user.h>
#include <rcheevos/rc_error.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/rcheevos/client_internal.h"

namespace rcx {
namespace {

// One record per request, alive from send until onResponse. The weak pointer lets an answer find
// out that the client has been destroyed, and the generation is the value at the time of sending.
struct Call {
  std::weak_ptr<Life> life;
  Scope scope;
  uint32_t generation;
  Answer answer;
};

// Takes ownership of the record at once, so every early return frees it too. The host therefore
// has to call this exactly once per request: a second call would use a deleted record, and a
// missing one would leak it.
void onResponse(const rc_client_response_t* response, void* data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  std::shared_ptr<Life> life = call->life.lock();
  if (!life) return;
  rc_client_t* client = life->client;
  const uint32_t now = call->scope == Scope::User ? client->userGeneration : client->gameGeneration;
  // A request sent at user generation 1 is dropped if a logout has moved the counter to 2. The
  // answer function is then not run at all, so a login overtaken this way gives its caller no
  // callback.
  if (now != call->generation) return;
  std::string body;
  if (response && response->body && response->body_length) body.assign(response->body, response->body_length);
  call->answer(client, response ? response->http_status : RC_CLIENT_TRANSFER_FAILED, body);
}

}  // namespace

// A clock set by the host takes precedence. The steady clock counts from an arbitrary point, so
// only differences between two results mean anything.
uint64_t nowMs(const rc_client_t* client) {
  if (client->clock) return client->clock();
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void log(const rc_client_t* client, int level, const char* fmt, ...) {
  // Lower levels are the more urgent: with logLevel 2 a level 3 message is skipped. The initial
  // logLevel of 0 lets none of the messages at levels 1 to 3 through.
  if (!client->logCallback || level > client->logLevel) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  client->logCallback(text, client);
}

void raise(rc_client_t* client, const rc_client_event_t& event) {
  if (client->eventHandler) client->eventHandler(&event, client);
}

// The URL and post data still belong to the caller, and beginLogin frees them as soon as this
// returns, so a host that works asynchronously has to copy them within serverCall. The generation
// is read here, which means a caller that starts a new one must raise the counter first.
void send(rc_client_t* client, Scope scope, const char* url, const char* postData, Answer answer) {
  auto* call = new Call{client->life, scope, scope == Scope::User ? client->userGeneration : client->gameGeneration,
                        std::move(answer)};
  rc_client_request_t request{url, postData, postData ? "application/x-www-form-urlencoded" : nullptr};
  client->serverCall(&request, onResponse, call, client);
}

std::string jsonString(const std::string& body, const char* key) {
  // With exceptions turned off, malformed text gives a discarded value that is not an object, so
  // it ends as an empty string, just like a missing key or a value of another type.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool jsonUnsigned(const std::string& body, const char* key, uint32_t& out) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return false;
  auto it = j.find(key);
  // Negative numbers and fractions are refused, and out is left untouched whenever the result is
  // false.
  if (it == j.end() || !it->is_number_integer() || it->get<int64_t>() < 0) return false;
  out = uint32_t(it->get<uint64_t>());
  return true;
}

}  // namespace rcx

using namespace rcx;

namespace {

void loginAnswer(rc_client_t* client, int status, const std::string& body, rc_client_result_callback_t callback,
                 void* userdata) {
  // The message is only valid during the callback: both callers pass text held in a local variable
  // of loginAnswer.
  auto failed = [&](int result, const char* message) {
    log(client, 1, "Login failed: %s", message);
    if (callback) callback(result, message, client, userdata);
  };
  if (status == RC_CLIENT_TRANSFER_FAILED || body.empty()) {
    char text[64];
    snprintf(text, sizeof text, "no answer from the server (HTTP status %d)", status);
    return failed(RC_CLIENT_NO_RESPONSE, text);
  }
  rc_api_login_response_t response{};
  int parsed = rc_api_process_login_response(&response, body.c_str());
  const std::string code = jsonString(body, "Code");
  if (parsed != RC_OK || !response.response.succeeded || !response.username || !response.api_token) {
    // The error text belongs to the response, so it is copied before the response is destroyed. A
    // message from the server is preferred to the parser's own error string.
    std::string message = response.response.error_message ? response.response.error_message
                          : parsed != RC_OK                ? rc_error_str(parsed)
                                                           : "the server refused the login";
    // The expired token code is tested before the status, so a 401 with "expired_token" is
    // reported as expired, while a 401 with no known code counts as invalid credentials.
    int result = code == "expired_token"                          ? RC_CLIENT_EXPIRED_TOKEN
                 : code == "invalid_credentials" || status == 401 ? RC_CLIENT_INVALID_CREDENTIALS
                                                                  : RC_CLIENT_API_FAILURE;
    rc_api_destroy_login_response(&response);
    return failed(result, message.c_str());
  }
  client->loggedIn = true;
  client->username = response.username;
  client->displayName = response.display_name && *response.display_name ? response.display_name : response.username;
  client->token = response.api_token;
  uint32_t softcore = 0;
  // These are pointers into the client's own strings, so the strings have to be assigned first,
  // and user has to be rebuilt whenever one of them changes. Without a usable SoftcoreScore field
  // the ordinary score stands in for it.
  client->user = {client->username.c_str(), client->displayName.c_str(), client->token.c_str(), response.score,
                  jsonUnsigned(body, "SoftcoreScore", softcore) ? softcore : response.score};
  rc_api_destroy_login_response(&response);
  log(client, 3, "%s logged in successfully", client->displayName.c_str());
  if (callback) callback(RC_OK, nullptr, client, userdata);
}

void beginLogin(rc_client_t* client, const char* username, const char* token, const char* password,
                rc_client_result_callback_t callback, void* userdata) {
  if (client->loggedIn) rc_client_logout(client);
  // Raised even when nobody is logged in, so that a second login attempt overtakes one still
  // waiting: the first was sent at generation 1, the second raises it to 2, and the first answer
  // is dropped.
  ++client->userGeneration;
  if (!username || !*username || (!(token && *token) && !(password && *password))) {
    if (callback) callback(RC_CLIENT_INVALID_CREDENTIALS, "a user name and a password or token are needed", client, userdata);
    return;
  }
  log(client, 3, "Attempting to log in %s (with %s)", username, password ? "password" : "token");
  // A password wins over a token, and only one of the two goes into the request.
  rc_api_login_request_t params{username, password ? nullptr : token, password};
  rc_api_request_t request{};
  int r = rc_api_init_login_request(&request, &params);
  if (r != RC_OK) {
    if (callback) callback(r, rc_error_str(r), client, userdata);
    return;
  }
  send(client, Scope::User, request.url, request.post_data,
       [callback, userdata](rc_client_t* c, int status, const std::string& body) {
         loginAnswer(c, status, body, callback, userdata);
       });
  rc_api_destroy_request(&request);
}

}  // namespace

rc_client_t* rc_client_create(rc_client_read_memory_t read_memory, rc_client_server_call_t server_call) {
  if (!read_memory || !server_call) return nullptr;
  auto* client = new rc_client_t;
  client->readMemory = read_memory;
  client->serverCall = server_call;
  client->life = std::make_shared<Life>(Life{client});
  return client;
}

// The game is reset while the record is still whole. Deleting the client releases its Life, after
// which onResponse finds the weak pointer expired and only frees the record of a late answer.
void rc_client_destroy(rc_client_t* client) {
  if (!client) return;
  resetGame(client);
  delete client;
}

void rc_client_enable_logging(rc_client_t* client, int level, rc_client_message_callback_t callback) {
  client->logLevel = level;
  client->logCallback = callback;
}
void rc_client_set_event_handler(rc_client_t* client, rc_client_event_handler_t handler) {
  client->eventHandler = handler;
}
void rc_client_set_hardcore_enabled(rc_client_t* client, int enabled) {
  // Hardcore needs unlocks sent as hardcore and save states refused; this
  // layer serves softcore play alone.
  if (enabled) log(client, 2, "hardcore mode is not offered: softcore stays on");
  client->hardcore = false;
}
void rc_client_set_unofficial_enabled(rc_client_t* client, int enabled) { client->unofficial = enabled != 0; }
void rc_client_set_encore_mode_enabled(rc_client_t* client, int enabled) { client->encore = enabled != 0; }
void rc_client_set_clock(rc_client_t* client, rc_client_clock_t clock) { client->clock = clock; }
void rc_client_set_userdata(rc_client_t* client, void* userdata) { client->userdata = userdata; }
void* rc_client_get_userdata(const rc_client_t* client) { return client->userdata; }

// The host is a setting of the rc_api library and not of one client, so it applies to every client
// in the process.
void rc_client_set_host(const char* host) {
  rc_api_set_host(host);
  rc_api_set_image_host(host);
}

size_t rc_client_get_user_agent_clause(rc_client_t*, char* buffer, size_t buffer_size) {
  int n = snprintf(buffer, buffer_size, "rcheevos/10.6");
  // snprintf returns the length it wanted, not what it wrote. The clause has 13 characters, so a
  // buffer of 8 receives 7 and the result is 7, while a size of 0 gives 0.
  return n < 0 ? 0 : std::min(size_t(n), buffer_size ? buffer_size - 1 : 0);
}

void rc_client_begin_login_with_token(rc_client_t* client, const char* username, const char* token,
                                      rc_client_result_callback_t callback, void* userdata) {
  beginLogin(client, username, token, nullptr, callback, userdata);
}

void rc_client_begin_login_with_password(rc_client_t* client, const char* username, const char* password,
                                         rc_client_result_callback_t callback, void* userdata) {
  beginLogin(client, username, nullptr, password ? password : "", callback, userdata);
}

// The result points into the client and its strings, so it must not be used after a logout, a new
// login or the client's destruction.
const rc_client_user_t* rc_client_get_user_info(const rc_client_t* client) {
  return client && client->loggedIn ? &client->user : nullptr;
}

void rc_client_logout(rc_client_t* client) {
  rc_client_unload_game(client);
  // From here on, answers to requests made for this user are ignored by onResponse, so a late
  // login answer cannot log the user back in.
  ++client->userGeneration;
  client->loggedIn = false;
  client->username.clear();
  client->displayName.clear();
  // The token is a secret: not left behind in freed memory.
  std::fill(client->token.begin(), client->token.end(), '\0');
  client->token.clear();
  client->user = {};
  // Unlocks and entries still queued are discarded, so they cannot go out under the next user's
  // name.
  client->sends.clear();
  client->disconnected = false;
}
