// The loaded set at run time: evaluation each frame, the events it raises,
// unlocks and leaderboard entries through a retry queue, pings and the
// progress block of save states.
#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_error.h>
#include <rcheevos/rc_runtime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>

#include "platform/rcheevos/client_internal.h"

using namespace rcx;

namespace {

// Runs the loaded set's triggers once per frame and turns what they report into client events and
// requests to the service. pump drives it all: rc_runtime_do_frame reads memory through peek and
// reports through collect, and handle then updates the achievement or leaderboard concerned and
// raises the client's event. Unlocks and submitted scores join client->sends, which pump empties
// through startSend once the user is logged in. sendAnswer either removes an item or puts it back
// with a later due time. Since answers and event handlers may run inside these calls and change
// the queue or the game, items are looked up again by kind, id and score rather than held by
// reference.
constexpr uint64_t kPingMs = 120000;
constexpr uint64_t kRetryFirstMs = 1000, kRetryMostMs = 120000;
// Unlocks are bounded by the set; entries by this: at the bound the oldest
// waiting entry is dropped.
constexpr size_t kSendLimit = 256;

// 10.6's runtime calls back without user data: the client being evaluated.
thread_local rc_client_t* t_frameClient = nullptr;

unsigned peek(unsigned address, unsigned count, void* ud) {
  auto* client = static_cast<rc_client_t*>(ud);
  uint8_t bytes[4] = {};
  // A short read counts as no read: the value is 0, not the part that arrived.
  if (count > 4 || client->readMemory(address, bytes, count, client) < count) return 0;
  unsigned v = 0;
  // Little-endian, the last byte taken first: bytes 34 12 with a count of 2 give 0x1234.
  for (unsigned i = count; i-- > 0;) v = v << 8 | bytes[i];
  return v;
}

void collect(const rc_runtime_event_t* event) {
  if (t_frameClient) t_frameClient->frameEvents.push_back(*event);
}

Achievement* findAchievement(rc_client_t* client, uint32_t id) {
  for (Achievement& a : client->achievements)
    if (a.pub.id == id) return &a;
  return nullptr;
}

Leaderboard* findLeaderboard(rc_client_t* client, uint32_t id) {
  for (Leaderboard& l : client->leaderboards)
    if (l.pub.id == id) return &l;
  return nullptr;
}

// Only core achievements count, and a set without any is not complete, so it never raises the
// completed event.
bool setComplete(const rc_client_t* client) {
  bool any = false;
  for (const Achievement& a : client->achievements) {
    if (!a.core) continue;
    any = true;
    if (!a.pub.unlocked) return false;
  }
  return any;
}

void triggered(rc_client_t* client, uint32_t id) {
  Achievement* a = findAchievement(client, id);
  if (!a) return;
  // Taken out of the runtime at once, so that it cannot trigger again on a later frame.
  rc_runtime_deactivate_achievement(&client->runtime, id);
  // Read before the softcore bit is set below; afterwards a first unlock and a repeated one would
  // look the same.
  const bool before = a->pub.unlocked != 0;
  a->pub.state = RC_CLIENT_STATE_UNLOCKED;
  a->pub.unlocked |= RC_CLIENT_UNLOCKED_SOFTCORE;
  a->pub.unlock_time = int64_t(time(nullptr));
  a->pub.measured_progress[0] = '\0';
  log(client, 3, "Awarding achievement %u: %s", id, a->title.c_str());
  rc_client_event_t event{RC_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED, &a->pub, nullptr, nullptr};
  raise(client, event);
  // An encore unlock is the player's again, not the service's news.
  if (before) return;
  if (a->core) client->user.score_softcore += a->pub.points;
  // Due at once: the pump that handled this event can already send it in its second half, if the
  // user is logged in.
  queueSend(client, {Send::Award, id, 0, 0, nowMs(client), false});
  if (a->core && setComplete(client)) {
    rc_client_event_t done{RC_CLIENT_EVENT_GAME_COMPLETED, nullptr, nullptr, nullptr};
    raise(client, done);
  }
}

void progressed(rc_client_t* client, uint32_t id) {
  Achievement* a = findAchievement(client, id);
  if (!a) return;
  unsigned value = 0, target = 0;
  rc_runtime_get_achievement_measured(&client->runtime, id, &value, &target);
  rc_runtime_format_achievement_measured(&client->runtime, id, a->pub.measured_progress,
                                         sizeof a->pub.measured_progress);
  // A value of 30 with a target of 120 gives 25.0; a target of 0 gives 0 instead of a division by
  // zero.
  a->pub.measured_percent = target ? float(value) * 100.0f / float(target) : 0.0f;
  rc_client_event_t event{RC_CLIENT_EVENT_ACHIEVEMENT_PROGRESS, &a->pub, nullptr, nullptr};
  raise(client, event);
}

// Shared by all four leaderboard events, which differ only in the type passed on. The tracker text
// is written before the event is raised, so a handler finds the current value in it.
void leaderboard(rc_client_t* client, const rc_runtime_event_t& e, uint32_t type) {
  Leaderboard* l = findLeaderboard(client, e.id);
  if (!l) return;
  rc_runtime_format_lboard_value(l->tracker, int(sizeof l->tracker), e.value, l->format);
  if (type == RC_CLIENT_EVENT_LEADERBOARD_SUBMITTED) {
    log(client, 3, "Submitting %s for leaderboard %u: %s", l->tracker, e.id, l->title.c_str());
    // The entry carries the raw value, not the formatted text, and is queued before the event goes
    // out.
    queueSend(client, {Send::Entry, e.id, e.value, 0, nowMs(client), false});
  }
  rc_client_event_t event{type, nullptr, &l->pub, nullptr};
  raise(client, event);
}

void handle(rc_client_t* client, const rc_runtime_event_t& e) {
  switch (e.type) {
    case RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED:
      triggered(client, e.id);
      break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PROGRESS_UPDATED:
      progressed(client, e.id);
      break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED:
      if (Achievement* a = findAchievement(client, e.id)) {
        // Only the state changes and a line is logged; unlike the other cases, no client event is
        // raised.
        a->pub.state = RC_CLIENT_STATE_DISABLED;
        log(client, 2, "achievement %u reads memory the console does not have: disabled", e.id);
      }
      break;
    case RC_RUNTIME_EVENT_LBOARD_STARTED:
      leaderboard(client, e, RC_CLIENT_EVENT_LEADERBOARD_STARTED);
      break;
    case RC_RUNTIME_EVENT_LBOARD_CANCELED:
      leaderboard(client, e, RC_CLIENT_EVENT_LEADERBOARD_FAILED);
      break;
    case RC_RUNTIME_EVENT_LBOARD_UPDATED:
      leaderboard(client, e, RC_CLIENT_EVENT_LEADERBOARD_TRACKER);
      break;
    case RC_RUNTIME_EVENT_LBOARD_TRIGGERED:
      leaderboard(client, e, RC_CLIENT_EVENT_LEADERBOARD_SUBMITTED);
      break;
    default:
      break;
  }
}

// The wait doubles with each failed attempt: 1000 ms after the first, 2000 after the second, 64000
// after the seventh. The eighth would give 128000 and is cut to 120000, where it stays. The loop
// ends once the limit is passed, so a large count cannot overflow.
uint64_t backoff(int attempts) {
  uint64_t ms = kRetryFirstMs;
  for (int i = 1; i < attempts && ms < kRetryMostMs; ++i) ms *= 2;
  return std::min(ms, kRetryMostMs);
}

// Matches only an item in flight, so a waiting entry with the same id and score is not taken for
// the one answered. Where two equal items are both in flight, it does not matter which is found.
Send* findSend(rc_client_t* client, Send::Kind kind, uint32_t id, int score) {
  for (Send& s : client->sends)
    if (s.kind == kind && s.id == id && s.score == score && s.inFlight) return &s;
  return nullptr;
}

// Searches the queue afresh, because an event handler may have changed it since the answer was
// matched. The reconnected event waits until the queue is empty, not just until one request gets
// through.
void sendDone(rc_client_t* client, Send::Kind kind, uint32_t id, int score) {
  auto it = std::find_if(client->sends.begin(), client->sends.end(), [&](const Send& s) {
    return s.kind == kind && s.id == id && s.score == score && s.inFlight;
  });
  if (it != client->sends.end()) client->sends.erase(it);
  if (client->disconnected && client->sends.empty()) {
    client->disconnected = false;
    rc_client_event_t event{RC_CLIENT_EVENT_RECONNECTED, nullptr, nullptr, nullptr};
    raise(client, event);
  }
}

// The service's answer to an unlock or entry: done, refused for good, or
// to be tried again.
void sendAnswer(rc_client_t* client, Send::Kind kind, uint32_t id, int score, int status, const std::string& body) {
  Send* s = findSend(client, kind, id, score);
  if (!s) return;
  const char* api = kind == Send::Award ? "award_achievement" : "submit_lboard_entry";
  // An empty body counts as no answer whatever the status, while a 4xx status with a body goes on
  // to be parsed as the service's reply.
  if (status == RC_CLIENT_TRANSFER_FAILED || status >= 500 || body.empty()) {
    // Back to waiting: pump picks the item again once dueMs has passed.
    s->inFlight = false;
    ++s->attempts;
    s->dueMs = nowMs(client) + backoff(s->attempts);
    log(client, 2, "%s %u: no answer from the server (HTTP status %d), trying again in %llu ms", api, id, status,
        static_cast<unsigned long long>(backoff(s->attempts)));
    // Raised once per outage; further failures stay quiet until sendDone clears the flag.
    if (!client->disconnected) {
      client->disconnected = true;
      rc_client_event_t event{RC_CLIENT_EVENT_DISCONNECTED, nullptr, nullptr, nullptr};
      raise(client, event);
    }
    return;
  }
  int parsed;
  bool succeeded;
  std::string message;
  if (kind == Send::Award) {
    rc_api_award_achievement_response_t r{};
    parsed = rc_api_process_award_achievement_response(&r, body.c_str());
    // The service says no to an unlock it already has: that is done too.
    succeeded = parsed == RC_OK && (r.response.succeeded ||
                                    (r.response.error_message && strstr(r.response.error_message, "already")));
    // Copied because the response owns its text, and destroying the response frees it before the
    // message is used below.
    if (r.response.error_message) message = r.response.error_message;
    if (parsed == RC_OK && r.response.succeeded && r.new_player_score) client->user.score = r.new_player_score;
    rc_api_destroy_award_achievement_response(&r);
  } else {
    rc_api_submit_lboard_entry_response_t r{};
    parsed = rc_api_process_submit_lboard_entry_response(&r, body.c_str());
    succeeded = parsed == RC_OK && r.response.succeeded;
    if (r.response.error_message) message = r.response.error_message;
    rc_api_destroy_submit_lboard_entry_response(&r);
  }
  if (succeeded) {
    log(client, 3, "%s %u: sent", api, id);
  } else {
    if (message.empty()) message = parsed != RC_OK ? rc_error_str(parsed) : "refused";
    // Points into api and message, so the error holds only while the event is being raised.
    rc_client_server_error_t error{api, message.c_str(), parsed != RC_OK ? parsed : RC_CLIENT_API_FAILURE};
    rc_client_event_t event{RC_CLIENT_EVENT_SERVER_ERROR, nullptr, nullptr, &error};
    raise(client, event);
  }
  // A refusal ends here as well as a success: only items without an answer are tried again.
  sendDone(client, kind, id, score);
}

void startSend(rc_client_t* client, Send& s) {
  rc_api_request_t request{};
  int r;
  if (s.kind == Send::Award) {
    rc_api_award_achievement_request_t params{client->username.c_str(), client->token.c_str(), s.id, 0,
                                              client->hash.c_str()};
    r = rc_api_init_award_achievement_request(&request, &params);
  } else {
    rc_api_submit_lboard_entry_request_t params{client->username.c_str(), client->token.c_str(), s.id, s.score,
                                                client->hash.c_str()};
    r = rc_api_init_submit_lboard_entry_request(&request, &params);
  }
  if (r != RC_OK) {
    log(client, 1, "cannot build the request for %u: %s", s.id, rc_error_str(r));
    s.dueMs = UINT64_MAX;
    return;
  }
  // Set before the call, since the answer may come from inside it and sendAnswer looks only for
  // items in flight.
  s.inFlight = true;
  // Copied out of the item, which may have left the queue by the time the answer arrives.
  const Send::Kind kind = s.kind;
  const uint32_t id = s.id;
  const int score = s.score;
  // Scoped to the user: an unlock still goes out after its game is unloaded.
  send(client, Scope::User, request.url, request.post_data,
       [kind, id, score](rc_client_t* c, int status, const std::string& body) {
         sendAnswer(c, kind, id, score, status, body);
       });
  // Only after send has returned, as the URL and post data live in the request's own buffer.
  rc_api_destroy_request(&request);
}

// A failed ping is only logged. It is not queued for retry, as pump has already set the time of
// the next one.
void ping(rc_client_t* client) {
  char presence[256] = {};
  rc_client_get_rich_presence_message(client, presence, sizeof presence);
  rc_api_ping_request_t params{client->username.c_str(), client->token.c_str(), client->game.id,
                               presence[0] ? presence : nullptr};
  rc_api_request_t request{};
  if (rc_api_init_ping_request(&request, &params) != RC_OK) return;
  send(client, Scope::Game, request.url, request.post_data, [](rc_client_t* c, int status, const std::string& body) {
    rc_api_ping_response_t r{};
    // An empty body skips the parser; r is then still all zeros, so the message falls back to "no
    // answer".
    int parsed = body.empty() ? RC_INVALID_JSON : rc_api_process_ping_response(&r, body.c_str());
    if (parsed != RC_OK || !r.response.succeeded)
      log(c, 2, "ping: %s (HTTP status %d)", r.response.error_message ? r.response.error_message : "no answer", status);
    rc_api_destroy_ping_response(&r);
  });
  rc_api_destroy_request(&request);
}

}  // namespace

namespace rcx {

void queueSend(rc_client_t* client, Send s) {
  if (client->sends.size() >= kSendLimit) {
    // Only a waiting entry gives way. Unlocks are not dropped for a newcomer, and an item in
    // flight must stay for its answer to find. If there is no such entry, the new item itself is
    // dropped, even if it is an unlock.
    auto oldest = std::find_if(client->sends.begin(), client->sends.end(),
                               [](const Send& w) { return w.kind == Send::Entry && !w.inFlight; });
    if (oldest == client->sends.end()) {
      log(client, 1, "%zu unlocks and entries wait for the server: this one is dropped", client->sends.size());
      return;
    }
    log(client, 2, "%zu unlocks and entries wait for the server: the oldest leaderboard entry is dropped",
        client->sends.size());
    client->sends.erase(oldest);
  }
  client->sends.push_back(s);
}

void pump(rc_client_t* client, bool evaluate) {
  if (evaluate && client->load == Load::Loaded && client->runtimeUp) {
    client->frameEvents.clear();
    t_frameClient = client;
    rc_runtime_do_frame(&client->runtime, collect, peek, client, nullptr);
    t_frameClient = nullptr;
    // Handled after the pass: the runtime's lists must not change under it.
    std::vector<rc_runtime_event_t> events;
    // Swapped into a local list, so that a handler which calls pump again clears frameEvents
    // without touching the list being walked.
    events.swap(client->frameEvents);
    // The remaining events hold ids from the set that was evaluated; after an unload or a change
    // of game they must not be applied to another one.
    const uint32_t generation = client->gameGeneration;
    for (const rc_runtime_event_t& e : events) {
      handle(client, e);
      if (client->gameGeneration != generation) break;  // an event handler unloaded the game
    }
  }
  // Evaluation above needs no login: what it queues waits here until there is a user to send it
  // for.
  if (!client->loggedIn) return;
  const uint64_t now = nowMs(client);
  // An answer may come from inside the call and change the queue: the due
  // ones are picked first.
  std::vector<Send> due;
  for (const Send& s : client->sends)
    if (!s.inFlight && s.dueMs <= now) due.push_back(s);
  for (const Send& d : due) {
    // Looked up again for each copy: an earlier start in this loop may have removed the item,
    // which is then skipped.
    auto it = std::find_if(client->sends.begin(), client->sends.end(), [&](const Send& s) {
      return !s.inFlight && s.kind == d.kind && s.id == d.id && s.score == d.score;
    });
    if (it != client->sends.end()) startSend(client, *it);
  }
  if (client->load == Load::Loaded && now >= client->nextPingMs) {
    // Counted from now rather than from the time missed, so a long pause leads to one ping, not a
    // burst.
    client->nextPingMs = now + kPingMs;
    ping(client);
  }
}

}  // namespace rcx

void rc_client_do_frame(rc_client_t* client) { pump(client, true); }
// Nothing can trigger here, but due retries and pings still go out.
void rc_client_idle(rc_client_t* client) { pump(client, false); }

// Returns the length without the closing zero. On failure it returns 0 and, if there is a buffer,
// leaves an empty string in it, which ping takes as having no presence to send.
size_t rc_client_get_rich_presence_message(rc_client_t* client, char* buffer, size_t buffer_size) {
  if (!buffer || !buffer_size) return 0;
  buffer[0] = '\0';
  if (!rc_client_is_game_loaded(client) || !client->runtime.richpresence) return 0;
  int n = rc_runtime_get_richpresence(&client->runtime, buffer, unsigned(buffer_size), peek, client, nullptr);
  if (n <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  return strnlen(buffer, buffer_size - 1);
}
