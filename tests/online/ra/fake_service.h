#pragma once
// A RetroAchievements service on loopback for the client's tests: logins,
// hash lookups, game data, unlocks, session starts, awards, leaderboard
// entries, pings and images, each request recorded.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http_server.h"

namespace ratest {

struct SetEntry {
  uint32_t id;
  std::string title, description, memaddr, badge;
  uint32_t points;
};

struct Call {
  std::string r;  // the request's "r" field
  std::map<std::string, std::string> fields;
  std::string userAgent;
};

class FakeService {
 public:
  FakeService();

  // "http://127.0.0.1:port"
  std::string host() const;
  std::vector<Call> calls(const std::string& r = "") const;
  // The same count asked over HTTP, for a child process whose copy of this
  // object does not see the server's threads.
  size_t countFromChild(const std::string& r) const;

  struct Config {
    std::string user = "Player";
    std::string display = "Player One";
    std::string password = "pass word+1";
    std::string token = "tok-123";
    uint32_t score = 40, softcore = 25;
    // A login refused with this code ("expired_token", "invalid_credentials").
    std::string refuseCode;
    std::string loginError = "Invalid user/password combination. Please try again.";
    int loginStatus = 200;
    std::string hash;  // the hash the service knows
    uint32_t gameId = 7;
    std::string title = "Quorvane Demo";
    std::vector<SetEntry> set;
    std::vector<uint32_t> unlocks;
    std::string richPresence;
    std::string leaderboards;  // JSON array
    // Awards answered with this status first (500: the service is down).
    int awardStatus = 200;
    bool awardRefused = false;
    std::map<std::string, qvtest::HttpReply> files;
  };
  void configure(const std::function<void(Config&)>& change);

 private:
  qvtest::HttpReply answer(const qvtest::HttpRequest& request);

  mutable std::mutex mu_;
  Config config_;
  std::vector<Call> calls_;
  qvtest::HttpServer server_;
};

// What an HTML form body decodes to.
std::map<std::string, std::string> formFields(const std::string& body);

}  // namespace ratest
