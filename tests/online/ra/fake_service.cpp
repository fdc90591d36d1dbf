/*
 * Answers HTTP requests from a scripted configuration and keeps a record of them for the tests to
 * check. The server hands every request to answer(), which picks the reply by method, path and the
 * form's "r" field. The script and the record share one mutex, so a test may change the one or
 * read the other while requests come in. A child process has a copy of this memory that does not
 * grow with new requests, so it asks for counts over HTTP instead.
 */
#include "fake_service.h"

#include <nlohmann/json.hpp>

#include "online/http/http.h"

namespace ratest {

// Values are decoded, names are not: "u=a%2Bb&p=x+y" gives u "a+b" and p "x y". Of two fields with
// one name the later value stays.
std::map<std::string, std::string> formFields(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  // The last part sets start to size + 1, which ends the loop. An empty body makes one pass with
  // an empty part, which has no '=' and is skipped.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string part = body.substr(start, end - start);
    start = end + 1;
    size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string value;
    for (size_t i = eq + 1; i < part.size(); ++i) {
      if (part[i] == '+') {
        value += ' ';
      } else if (part[i] == '%' && i + 2 < part.size()) {
        // Two characters are sure to follow the '%' here; with fewer it is copied as it stands by
        // the last branch.
        value += char(std::stoi(part.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        value += part[i];
      }
    }
    out[part.substr(0, eq)] = value;
  }
  return out;
}

// server_ is the last member: the mutex, the script and the record exist before a request can
// reach answer(), and outlive the server on destruction.
FakeService::FakeService() : server_([this](const qvtest::HttpRequest& r) { return answer(r); }) {}

std::string FakeService::host() const { return server_.url(""); }

std::vector<Call> FakeService::calls(const std::string& r) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (r.empty() || c.r == r) out.push_back(c);
  return out;
}

// A failed request gives the largest size_t, which no expected count equals, so a caller that
// polls goes on asking.
size_t FakeService::countFromChild(const std::string& r) const {
  rt::http::Request request;
  request.url = host() + "/_calls/" + r;
  rt::http::Response response = rt::http::fetch(request);
  return response.ok && response.status == 200 ? size_t(std::stoul(response.body)) : size_t(-1);
}

void FakeService::configure(const std::function<void(Config&)>& change) {
  std::lock_guard<std::mutex> lock(mu_);
  change(config_);
}

qvtest::HttpReply FakeService::answer(const qvtest::HttpRequest& request) {
  using nlohmann::json;
  // Held for the whole reply, as c refers to config_ itself and an award may write to it.
  std::lock_guard<std::mutex> lock(mu_);
  const Config& c = config_;
  // Answered ahead of the recording below, so that asking for a count does not change the record.
  if (request.method == "GET" && request.path.rfind("/_calls/", 0) == 0) {
    // How many requests of a kind arrived, for a test's child process.
    const std::string r = request.path.substr(8);
    size_t n = 0;
    for (const Call& call : calls_) n += call.r == r;
    return {200, {}, std::to_string(n)};
  }
  if (request.method == "GET") {
    calls_.push_back({"GET:" + request.path, {}, request.header("User-Agent")});
    auto it = c.files.find(request.path);
    if (it != c.files.end()) return it->second;
    return {404, {}, "not here"};
  }
  Call call{"", formFields(request.body), request.header("User-Agent")};
  // A form without "r" gets an empty one here and ends at the unknown request reply.
  call.r = call.fields["r"];
  calls_.push_back(call);
  // The record already holds its own copy, so the empty fields that f[...] adds for missing names
  // do not show up in it.
  auto& f = call.fields;
  auto reply = [](int status, const json& j) { return qvtest::HttpReply{status, {}, j.dump()}; };
  const bool tokenOk = f["u"] == c.user && f["t"] == c.token;
  if (call.r == "login") {
    const bool good = f["u"] == c.user && (f.count("p") ? f["p"] == c.password : f["t"] == c.token);
    // A refuse code turns down even the right password. The status is then 401 unless the test set
    // one other than 200.
    if (!c.refuseCode.empty() || !good)
      return reply(c.loginStatus == 200 ? 401 : c.loginStatus,
                   {{"Success", false},
                    {"Error", c.loginError},
                    {"Code", c.refuseCode.empty() ? "invalid_credentials" : c.refuseCode}});
    if (c.loginStatus != 200) return {c.loginStatus, {}, "<html>down</html>"};
    return reply(200, {{"Success", true},
                       {"User", c.user},
                       {"DisplayName", c.display},
                       {"Token", c.token},
                       {"Score", c.score},
                       {"SoftcoreScore", c.softcore},
                       {"Messages", 0}});
  }
  // Stands before the token test: a hash lookup needs no login. An unknown hash is a success with
  // game 0.
  if (call.r == "gameid") return reply(200, {{"Success", true}, {"GameID", f["m"] == c.hash ? c.gameId : 0}});
  if (!tokenOk) return reply(401, {{"Success", false}, {"Error", "Invalid token"}, {"Code", "invalid_token"}});
  if (call.r == "patch") {
    json set = json::array();
    for (const SetEntry& a : c.set)
      set.push_back({{"ID", a.id},
                     {"MemAddr", a.memaddr},
                     {"Title", a.title},
                     {"Description", a.description},
                     {"Points", a.points},
                     {"Author", "tests"},
                     {"Modified", 1700000000},
                     {"Created", 1700000000},
                     {"BadgeName", a.badge},
                     {"Flags", 3}});
    // An empty text is no valid JSON and would make parse() throw, so it stands for an empty list.
    json lbs = c.leaderboards.empty() ? json::array() : json::parse(c.leaderboards);
    return reply(200, {{"Success", true},
                       {"PatchData",
                        {{"ID", c.gameId},
                         {"Title", c.title},
                         {"ConsoleID", 16},
                         {"ImageIcon", "/Images/000042.png"},
                         {"RichPresencePatch", c.richPresence},
                         {"Achievements", set},
                         {"Leaderboards", lbs}}}});
  }
  if (call.r == "unlocks")
    return reply(200, {{"Success", true}, {"UserUnlocks", c.unlocks}, {"GameID", c.gameId}, {"HardcoreMode", false}});
  if (call.r == "postactivity" || call.r == "ping") return reply(200, {{"Success", true}});
  if (call.r == "awardachievement") {
    if (c.awardStatus != 200) {
      const int status = c.awardStatus;
      // The bad status is given once: with 500 set, the first award gets 500 and a repeat of it
      // goes through.
      config_.awardStatus = 200;
      return {status, {}, "<html>busy</html>"};
    }
    if (c.awardRefused) return reply(200, {{"Success", false}, {"Error", "Achievement not found"}});
    return reply(200, {{"Success", true}, {"Score", c.score + 5}, {"AchievementID", std::stoul(f["a"])},
                       {"AchievementsRemaining", 1}});
  }
  if (call.r == "submitlbentry")
    return reply(200, {{"Success", true},
                       {"Response",
                        {{"Score", std::stoi(f["s"])}, {"BestScore", std::stoi(f["s"])}, {"RankInfo", {{"Rank", 1}, {"NumEntries", 1}}},
                         {"TopEntries", json::array()}}}});
  return reply(200, {{"Success", false}, {"Error", "Unknown request"}});
}

}  // namespace ratest
