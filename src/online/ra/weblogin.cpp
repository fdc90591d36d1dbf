// The browser sign-in page: a one-off HTTP/1.1 server on the loopback
// address with a random secret in its path. Its thread only parks the
// credentials; the main thread's poll hands them to the ordinary login.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "online/ra/ra_internal.h"
#include "online/ra/testing.h"
#include "online/ra/weblogin_page.h"
#include "runtime/base/log.h"
#include "runtime/settings/settings.h"

namespace rt::ra {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the sign-in server on its own thread: webLoginStart binds a port and launches serve, which
// hands each connection to answer. A posted form reaches loginForm, which parks the credentials;
// webLoginPoll takes them on the main thread and calls login, and webLoginResult stores the
// outcome that /status requests read. Credentials, s_state, s_text and s_okAt are shared under
// s_mu, while s_secret and s_port are written before the thread starts and read without a lock.
// webLoginStop ends the thread and joins it.
constexpr int kPort = 47863;
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kLoopbackName = "localhost";
// Tested before each receive of up to 4096 bytes, so the buffer can end up to one chunk above it.
constexpr size_t kHeadLimit = 16384;
constexpr size_t kBodyLimit = 4096;
constexpr int kIdleMs = 5000;
// One connection at a time: a client that trickles bytes holds the page for
// at most this long, and never past the server's own end.
constexpr int kConnectionMs = 10000;

std::mutex s_mu;
std::thread s_thread;
std::string s_secret;
u32 s_port = 0;
int s_state = 0;  // 0 waiting, 1 busy, 2 ok, 3 failed
std::string s_text;
// True from the moment a form is parked until the poll takes it. s_state stays 1 for longer, until
// the login's result is in.
bool s_pending = false;
std::string s_user, s_pass;
Clock::time_point s_okAt;
std::atomic<bool> s_running{false};
std::atomic<bool> s_stop{false};
bool s_testChecked = false;
WebLoginTimes s_times;
std::string s_randomSource = "/dev/urandom";

// The writes go through a volatile pointer because plain stores to a string about to be cleared
// could be optimised away. They must come before clear(), which sets the size to 0.
void wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// False when the random source cannot give 16 bytes: no predictable secret.
bool makeSecret(std::string& out) {
  int fd = open(s_randomSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  u32 words[4];
  size_t got = 0;
  // A read may return fewer bytes than asked for, so the loop gathers them; an error or end of
  // file leaves `got` short and the secret is refused.
  while (got < sizeof words) {
    ssize_t n = read(fd, reinterpret_cast<u8*>(words) + got, sizeof words - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got != sizeof words) return false;
  char text[33];
  // Zero padding keeps the text at 32 digits: 0x2a becomes "0000002a". Each call's terminator is
  // overwritten by the next one's first digit.
  for (int i = 0; i < 4; ++i) snprintf(text + i * 8, 9, "%08x", words[i]);
  out = text;
  return true;
}

const char* stateWord(int state) {
  switch (state) {
    case 1:
      return "busy";
    case 2:
      return "ok";
    case 3:
      return "failed";
    default:
      return "waiting";
  }
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    default:
      return "Not Found";
  }
}

void respond(int fd, int status, const char* type, const std::string& body) {
  char head[768];
  // The policy allows scripts from this server but no inline ones, which is why the page's script
  // has a route of its own. "Connection: close" matches answer, which handles one request per
  // connection.
  int n = snprintf(head, sizeof head,
                   "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n"
                   "X-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n"
                   "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src 'self'; "
                   "connect-src 'self'; form-action 'self'; frame-ancestors 'none'\r\nConnection: close\r\n\r\n",
                   status, reason(status), type, body.size());
  std::string all(head, size_t(n));
  all += body;
  size_t sent = 0;
  while (sent < all.size()) {
    // send may take only a part, hence the loop. MSG_NOSIGNAL turns a browser that has gone away
    // into an error here; without it SIGPIPE would by default end the whole program.
    ssize_t k = send(fd, all.data() + sent, std::min<size_t>(all.size() - sent, 1 << 20), MSG_NOSIGNAL);
    if (k <= 0) break;
    sent += size_t(k);
  }
}

void respondText(int fd, int status, const char* text) { respond(fd, status, "text/plain; charset=utf-8", text); }

std::string escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char u[8];
      snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += char(c);
    }
  }
  return out;
}

void respondJson(int fd, int status, const char* state, const std::string& message) {
  respond(fd, status, "application/json; charset=utf-8",
          std::string("{\"state\":\"") + state + "\",\"message\":\"" + escape(message) + "\"}");
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The same length and bytes, in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// Host and origin are stored in lower case for comparing, method and target as sent. When a header
// is repeated, the last one counts.
struct Head {
  std::string method, target, host, origin;
  long long contentLength = 0;
};

// Receives into `buf` until `done` or the connection's deadline; false when
// the peer closed, went quiet for 5 s or the deadline passed.
bool receiveMore(int fd, std::string& buf, Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return false;
  int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
  pollfd p{fd, POLLIN, 0};
  // The 5 s of quiet start anew with each call, but the deadline does not: a peer sending a byte
  // every 4 s is still cut off when its 10 s are over.
  if (poll(&p, 1, std::min(wait, kIdleMs)) <= 0) return false;
  char chunk[4096];
  ssize_t n = recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buf.append(chunk, size_t(n));
  return true;
}

// `end` must be the position of the blank line's "\r\n\r\n" in `buf`, which guarantees that the
// first line break exists. "GET /abc/status HTTP/1.1" gives method "GET" and target "/abc/status".
bool parseHead(const std::string& buf, size_t end, Head& h) {
  size_t lineEnd = buf.find("\r\n");
  const std::string line = buf.substr(0, lineEnd);
  size_t s1 = line.find(' ');
  if (s1 == std::string::npos) return false;
  size_t s2 = line.find(' ', s1 + 1);
  if (s2 == std::string::npos) return false;
  h.method = line.substr(0, s1);
  h.target = line.substr(s1 + 1, s2 - s1 - 1);
  size_t at = lineEnd + 2;
  while (at < end) {
    size_t e = buf.find("\r\n", at);
    if (e == std::string::npos || e > end) e = end;
    const std::string header = buf.substr(at, e - at);
    at = e + 2;
    size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(header.substr(0, colon));
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (name == "host") {
      h.host = lower(value);
    } else if (name == "origin") {
      h.origin = lower(value);
    } else if (name == "content-length") {
      // Text without digits counts as 0 and so does a negative number, which would become a huge
      // size in loginForm's cast to size_t.
      h.contentLength = std::max(0LL, atoll(value.c_str()));
    }
  }
  return true;
}

void loginForm(int fd, const Head& h, std::string& buf, size_t bodyAt, Clock::time_point deadline) {
  const std::string port = std::to_string(s_port);
  // Browsers name the sending page's site in Origin, so a form posted from another site is
  // refused. A request without the header passes this test.
  if (!h.origin.empty() && h.origin != std::string("http://") + kLoopback + ":" + port &&
      h.origin != std::string("http://") + kLoopbackName + ":" + port) {
    respondText(fd, 403, "Forbidden");
    return;
  }
  if (h.contentLength > static_cast<long long>(kBodyLimit)) {
    respondJson(fd, 400, "failed", "That is too long for a user name and password.");
    return;
  }
  // Body bytes that came along with the head count: with a length of 50 and 20 already here, 30
  // more are awaited. `bodyAt` is never beyond the buffer's end, so the subtraction cannot wrap.
  while (buf.size() - bodyAt < size_t(h.contentLength) && receiveMore(fd, buf, deadline)) {
  }
  std::string body = buf.substr(bodyAt, std::min(buf.size() - bodyAt, size_t(h.contentLength)));
  std::string user = webFormValue(body, "username"), pass = webFormValue(body, "password");
  // The raw form text holds the password too, so both copies are wiped as soon as the fields are
  // decoded.
  wipe(body);
  wipe(buf);
  if (user.empty() || pass.empty()) {
    wipe(pass);
    respondJson(fd, 400, "failed", "Type your user name and password.");
    return;
  }
  std::lock_guard<std::mutex> lock(s_mu);
  // s_state still says busy after the poll has taken the form, so a second one is refused for the
  // whole login. After a success or a failure a new form is accepted.
  if (s_pending || s_state == 1) {
    wipe(pass);
    respondJson(fd, 409, "busy", "Signing in already...");
    return;
  }
  s_user = std::move(user);
  s_pass = std::move(pass);
  s_pending = true;
  s_state = 1;
  s_text = "Signing in...";
  respondJson(fd, 202, "busy", "Signing in...");
}

void answer(int fd, Clock::time_point deadline) {
  std::string buf;
  size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() >= kHeadLimit || !receiveMore(fd, buf, deadline)) {
      wipe(buf);
      return;
    }
  }
  Head h;
  if (!parseHead(buf, end, h)) {
    wipe(buf);
    return;
  }
  const std::string port = std::to_string(s_port);
  if (h.host != std::string(kLoopback) + ":" + port && h.host != std::string(kLoopbackName) + ":" + port) {
    wipe(buf);
    respondText(fd, 403, "Forbidden");
    return;
  }
  // "/" secret [ "/" | "/status" | "/login" | "/page.js" ]; a query makes no match.
  std::string first, rest;
  // "/abc/status" splits into "abc" and "/status", while "/abc" leaves `rest` empty.
  if (h.target.size() > 1 && h.target[0] == '/') {
    size_t slash = h.target.find('/', 1);
    first = h.target.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    rest = slash == std::string::npos ? "" : h.target.substr(slash);
  }
  // With a wrong secret no route below matches, so the reply is the same 404 as for an unknown
  // path.
  const bool ours = sameSecret(first, s_secret);
  const bool get = h.method == "GET";
  if (ours && (rest.empty() || rest == "/")) {
    if (!get) {
      respondText(fd, 405, "Method Not Allowed");
    } else {
      std::string page = kSignInPage;
      // The page must contain the marker: without it find returns npos and replace throws, which
      // nothing on this thread catches.
      page.replace(page.find("@BASE@"), 6, "/" + s_secret);
      respond(fd, 200, "text/html; charset=utf-8", page);
    }
  } else if (ours && rest == "/page.js") {
    if (get)
      respond(fd, 200, "text/javascript; charset=utf-8", kSignInScript);
    else
      respondText(fd, 405, "Method Not Allowed");
  } else if (ours && rest == "/status") {
    std::lock_guard<std::mutex> lock(s_mu);
    respondJson(fd, 200, stateWord(s_state), s_text);
  } else if (ours && rest == "/login") {
    if (h.method == "POST")
      loginForm(fd, h, buf, end + 4, deadline);
    else
      respondText(fd, 405, "Method Not Allowed");
  } else {
    respondText(fd, 404, "Not Found");
  }
  // loginForm's early refusals leave the buffer as it was, possibly with form data in it, so it is
  // wiped here for every route.
  wipe(buf);
}

void serve(int listenFd) {
  const auto start = Clock::now();
  const auto end = start + s_times.lifetime;
  for (;;) {
    if (s_stop.load() || Clock::now() > end) break;
    {
      std::lock_guard<std::mutex> lock(s_mu);
      // After a success the server stays up for afterOk, 8 s by default, so the browser can still
      // fetch the "ok" from /status.
      if (s_state == 2 && Clock::now() - s_okAt > s_times.afterOk) break;
    }
    pollfd p{listenFd, POLLIN, 0};
    // The timeout brings an idle server back to the checks above; a poll without one would not
    // notice s_stop or the end of the lifetime until someone connected.
    if (poll(&p, 1, 250) <= 0) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const auto deadline = std::min(end, Clock::now() + std::chrono::milliseconds(kConnectionMs));
    answer(fd, deadline);
    close(fd);
  }
  close(listenFd);
  {
    std::lock_guard<std::mutex> lock(s_mu);
    // A form that was parked but not yet polled is dropped with the server.
    wipe(s_pass);
    s_user.clear();
    s_pending = false;
  }
  logf("ra", "browser sign-in page closed");
  // Cleared last: once webLoginStart reads false, the socket is closed and the credentials are
  // gone, so its join has next to nothing to wait for.
  s_running = false;
}

std::string address() { return std::string("http://") + kLoopback + ":" + std::to_string(s_port); }

}  // namespace

// Returns the first field of that name, decoded: for "username=a%2Bb+c" the "%2B" is 2 * 16 + 11 =
// 43, a plus sign, and the bare "+" is a space, giving "a+b c". A "%" without two hex digits after
// it is kept as it is. A missing field and an empty one both give "".
std::string webFormValue(const std::string& body, const std::string& name) {
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string part = body.substr(start, end - start);
    start = end + 1;
    size_t eq = part.find('=');
    if (eq == std::string::npos || part.compare(0, eq, name) != 0 || eq != name.size()) continue;
    std::string out;
    for (size_t i = eq + 1; i < part.size(); ++i) {
      const char c = part[i];
      int hi, lo;
      if (c == '+') {
        out += ' ';
      } else if (c == '%' && i + 2 < part.size() && (hi = hexDigit(part[i + 1])) >= 0 &&
                 (lo = hexDigit(part[i + 2])) >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
      } else {
        out += c;
      }
    }
    return out;
  }
  return {};
}

bool webLoginStart(std::string& url, std::string& error) {
  // A second call while the server runs returns the same address, so a page that is already open
  // keeps working.
  if (s_running) {
    url = address() + "/" + s_secret;
    return true;
  }
  // A server that ended by itself leaves its thread joinable, and assigning a new std::thread over
  // that would terminate the program.
  if (s_thread.joinable()) s_thread.join();
  std::string secret;
  if (!makeSecret(secret)) {
    error = "Could not open the sign-in page (no random source).";
    logf("ra", "the sign-in page needs %s: it stays closed", s_randomSource.c_str());
    return false;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "Could not open the sign-in page (no socket).";
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(u16(s_times.port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    logf("ra", "port %d is taken: the sign-in page gets another one", s_times.port);
    // Port 0 lets the system choose a free port, which getsockname reads back below. AF_UNSPEC
    // only marks that both binds failed, so that one error path closes the socket.
    a.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) a.sin_family = AF_UNSPEC;
  }
  socklen_t len = sizeof a;
  if (a.sin_family == AF_UNSPEC || listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    error = "Could not open the sign-in page (no free port on this computer).";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_secret = secret;
    s_port = ntohs(a.sin_port);
    s_state = 0;
    s_text.clear();
    s_pending = false;
  }
  s_stop = false;
  // Set before the thread starts, because serve clears it at its end: set afterwards, it could
  // overwrite the false of a server that had already finished.
  s_running = true;
  s_thread = std::thread(serve, fd);
  url = address() + "/" + s_secret;
  logf("ra", "browser sign-in page open on %s port %u (for 10 minutes)", kLoopback, s_port);
  return true;
}

bool webLoginRunning() { return s_running; }

void webLoginStop() {
  s_stop = true;
  if (s_thread.joinable()) s_thread.join();
}

void webLoginPoll() {
  // Tried on the first poll only, until setWebLoginForTest arms it again.
  if (!s_testChecked) {
    s_testChecked = true;
    if (envFlag("J5_RA_WEB_TEST") && (envFlag("J5_HEADLESS") || envFlag("J5_BACKGROUND"))) {
      std::string url, error;
      if (webLoginStart(url, error))
        logf("ra", "web login test: %s/", address().c_str());
      else
        logf("ra", "web login test: %s", error.c_str());
    }
  }
  if (!s_running) return;
  std::string user, pass;
  {
    std::lock_guard<std::mutex> lock(s_mu);
    if (!s_pending) return;
    // s_state stays at 1, which keeps further forms out until webLoginResult reports.
    s_pending = false;
    user = std::move(s_user);
    pass = std::move(s_pass);
    s_user.clear();
    s_pass.clear();
  }
  settings::Settings& s = settings::get();
  if (!s.achievements) {
    s.achievements = true;
    settings::save();
    setEnabled(true);
  }
  logf("ra", "browser sign-in: logging in");
  // s_mu is released by now: webLoginResult locks it as well, and reaching it from inside login
  // would otherwise deadlock.
  login(user, pass);
  wipe(pass);
}

void webLoginResult(bool ok, const std::string& text) {
  std::lock_guard<std::mutex> lock(s_mu);
  // A success counts in every state and starts the afterOk countdown. A failure counts only while
  // a form's login is under way, so it cannot mark a waiting page as failed or undo a success.
  if (ok) {
    s_state = 2;
    s_text = text;
    s_okAt = Clock::now();
  } else if (s_state == 1) {
    s_state = 3;
    s_text = text;
  }
}

// Call it while no server runs, since serve reads s_times without a lock.
void setWebLoginForTest(const WebLoginTimes& times, const std::string& randomSource) {
  s_times = times;
  s_randomSource = randomSource;
  s_testChecked = false;
}

}  // namespace rt::ra
