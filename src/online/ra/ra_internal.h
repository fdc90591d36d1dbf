#pragma once
// What the achievements files share inside rt::ra.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "online/ra/ra.h"
#include "platform/rcheevos/rc_client.h"

namespace rt::ra {

// One HTTP request for a queue's worker.
struct Job {
  std::string url;
  std::string body;         // empty: a GET
  std::string contentType;  // empty: the HTTP client's default
  // On the worker, once the request has ended.
  std::function<void(bool ok, int status, std::string body)> done;
};

// First in, first out, one worker each, started by the first job. At 256
// waiting jobs a new one is refused at once (its done sees a failed
// transfer), so a stalled service cannot grow the list without end.
struct Queue {
  explicit Queue(const char* n) : name(n) {}
  const char* name;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::thread worker;
  bool stopping = false;
};

extern Queue s_api;
extern Queue s_images;
extern rc_client_t* s_client;
extern std::string s_userAgent;

void enqueue(Queue& queue, Job job);
// Ends the worker: jobs still waiting end as failed transfers, a request in
// flight is aborted.
void stopQueue(Queue& queue);
// Replies from the workers, run by the pumps on the main thread.
void postReply(std::function<void()> reply);
void runReplies();

// Makes the client once; every entry point calls it first.
void ensureClient();
bool enabled();

// The disc hash (hash.cpp).
void startHash();
bool hashReady();
// Only after hashReady().
const std::string& discHash();
void stopHash();
const std::string& discPath();
void setDiscPath(const std::string& path);
bool hashStarted();

// Pop-ups and events (events.cpp).
void popup(const std::string& title, const std::string& text, const std::string& image);
void onEvent(const rc_client_event_t* event, rc_client_t* client);
void logRichPresence();
std::string badgeUrl(const rc_client_achievement_t* achievement);

// The sign-in page's side of a login (weblogin.cpp).
void webLoginPoll();
void webLoginResult(bool ok, const std::string& text);

// Dolphin's login (dolphin.cpp).
bool dolphinLogin(std::string& user, std::string& token);
std::string iniValue(const std::string& text, const std::string& key);

}  // namespace rt::ra
