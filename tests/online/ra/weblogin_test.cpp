// The browser sign-in page through curl: the answers to every route, method
// and Host, the form's decoding, the hand-over to the login on the main
// thread and the page's end; a random source that fails keeps it closed, a
// client that trickles bytes cannot hold it past its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "ra_fixture.h"
#include "tempdir.h"

namespace ratest {
namespace {

// A status of 0 means that no HTTP answer came.
struct Answer {
  int status = 0;
  std::string headers, body;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One curl request; `args` are curl's own (method, headers, data).
Answer curl(const std::string& args, const std::string& url) {
  // A directory for each request keeps the files of an earlier one from being read as this answer.
  // The arguments go to the shell as they are, so they bring their own quotes.
  qvtest::TempDir dir("qv_racurl");
  const std::string cmd = "curl -s -o " + (dir / "body") + " -D " + (dir / "head") + " -w '%{http_code}' " + args +
                          " '" + url + "' > " + (dir / "code") + " 2>/dev/null";
  (void)system(cmd.c_str());
  Answer a;
  // curl writes 000 when it could not connect, which reads as 0.
  a.status = atoi(readAll(dir / "code").c_str());
  a.headers = readAll(dir / "head");
  a.body = readAll(dir / "body");
  return a;
}

struct Page {
  std::string url;   // http://127.0.0.1:port/secret
  std::string base;  // http://127.0.0.1:port
  std::string port;
};

// Opens the page and takes its address apart. The settings want the lifetime first and the time
// after a good login second, the other way round from these parameters; the third is the port to
// try, 0 for no wish. A failure ends the process, so this belongs in a child.
Page startPage(std::chrono::milliseconds afterOk = std::chrono::milliseconds(400),
               std::chrono::milliseconds lifetime = std::chrono::milliseconds(60000)) {
  rt::ra::setWebLoginForTest({lifetime, afterOk, 0});
  Page p;
  std::string error;
  RA_CHECK(rt::ra::webLoginStart(p.url, error));
  size_t slash = p.url.find('/', 7);
  p.base = p.url.substr(0, slash);
  p.port = p.base.substr(p.base.rfind(':') + 1);
  // A slash and 32 characters of secret.
  RA_CHECK(p.url.size() == p.base.size() + 33);
  return p;
}

// An empty body means that just the status is compared. A mismatch ends the child with both
// answers in its output.
void expect(const Answer& a, int status, const std::string& body, const char* what) {
  if (a.status == status && (body.empty() || a.body == body)) return;
  fprintf(stderr, "%s: %d [%s], wanted %d [%s]\n", what, a.status, a.body.c_str(), status, body.c_str());
  _exit(1);
}

TEST(RaWebLogin, RoutesMethodsHostsAndTheHandOver) {
  FakeService service;
  service.configure([](FakeService::Config& c) {
    // The plus and the space are the two characters a form writes differently: the name has to be
    // sent as a%2Bb and the password as x+y. Decoding them wrongly would make the login fail.
    c.user = "a+b";
    c.password = "x y";
  });
  auto r = qvtest::runChild([&] {
    startChild(service, false);
    auto& s = rt::settings::get();
    // Achievements off and no user name, so that the check after the login can only pass if the
    // hand-over set both.
    s.achievements = false;
    s.ra_user.clear();
    rt::ra::init("");
    const Page p = startPage();
    RA_CHECK(rt::ra::webLoginRunning());
    const std::string json = "application/json; charset=utf-8";
    struct Case {
      const char* what;
      std::string args, url;
      int status;
      std::string body;
    };
    const std::string portArg = p.port;
    // The order counts: the cases that expect "waiting" come before the good form, those that
    // expect "busy" after it. The refused forms in between must not take the place of the good
    // one. The length of 5000 is only announced, with ten bytes sent, so the refusal has to come
    // from the header.
    const Case cases[] = {
        {"page", "", p.url, 200, ""},
        {"page with a slash", "", p.url + "/", 200, ""},
        {"HEAD of the page", "-I", p.url + "/", 405, ""},
        {"POST to the page", "-X POST", p.url, 405, "Method Not Allowed"},
        {"script", "", p.url + "/page.js", 200, ""},
        {"GET of the login", "", p.url + "/login", 405, "Method Not Allowed"},
        {"status", "", p.url + "/status", 200, "{\"state\":\"waiting\",\"message\":\"\"}"},
        {"status by POST", "-X POST", p.url + "/status", 200, "{\"state\":\"waiting\",\"message\":\"\"}"},
        {"a query", "", p.url + "/status?x=1", 404, "Not Found"},
        {"another secret", "", p.base + "/0123456789abcdef0123456789abcdef", 404, "Not Found"},
        {"the root", "", p.base + "/", 404, "Not Found"},
        {"the name in capitals", "-H 'Host: LOCALHOST:" + portArg + "'", p.url + "/status", 200, ""},
        {"no port", "-H 'Host: 127.0.0.1'", p.url + "/status", 403, "Forbidden"},
        {"another host", "-H 'Host: example.com:" + portArg + "'", p.url, 403, "Forbidden"},
        {"foreign origin", "-H 'Origin: http://example.com' --data 'username=a&password=b'", p.url + "/login", 403,
         "Forbidden"},
        {"too long", "-H 'Content-Length: 5000' --data 'username=a'", p.url + "/login", 400,
         "{\"state\":\"failed\",\"message\":\"That is too long for a user name and password.\"}"},
        {"no password", "--data 'username=a&password='", p.url + "/login", 400,
         "{\"state\":\"failed\",\"message\":\"Type your user name and password.\"}"},
        {"the form", "-H 'Origin: http://127.0.0.1:" + portArg + "' --data 'password=x+y&username=a%2Bb'",
         p.url + "/login", 202, "{\"state\":\"busy\",\"message\":\"Signing in...\"}"},
        {"a second form", "--data 'username=c&password=d'", p.url + "/login", 409,
         "{\"state\":\"busy\",\"message\":\"Signing in already...\"}"},
        {"status while busy", "", p.url + "/status", 200, "{\"state\":\"busy\",\"message\":\"Signing in...\"}"},
    };
    // No retrace runs in this loop, so the main thread does not pick the form up and the state
    // stays busy for the last two cases.
    for (const Case& c : cases) expect(curl(c.args, c.url), c.status, c.body, c.what);
    const Answer page = curl("", p.url);
    RA_CHECK(page.headers.find("Content-Type: text/html; charset=utf-8") != std::string::npos);
    RA_CHECK(page.headers.find("script-src 'self';") != std::string::npos);
    RA_CHECK(page.headers.find("Cache-Control: no-store") != std::string::npos);
    // The page's own script comes from its file; none stands in the page.
    RA_CHECK(page.body.find("<script src=\"/" + p.url.substr(p.base.size() + 1) + "/page.js\"") != std::string::npos);
    RA_CHECK(page.body.find("<script>") == std::string::npos);
    RA_CHECK(page.body.find("can save it for next time") == std::string::npos);
    RA_CHECK(page.body.find("CALDRITH") != std::string::npos && page.body.find("RETROACHIEVEMENTS SIGN-IN") != std::string::npos);
    const Answer script = curl("", p.url + "/page.js");
    // Text set through innerHTML would be read as markup, and the messages shown can hold words
    // from the service.
    RA_CHECK(script.body.find("textContent") != std::string::npos && script.body.find("innerHTML") == std::string::npos);
    // The main thread takes the form over: achievements on, the login made.
    RA_CHECK(pumpUntil([] { return rt::ra::status().loggedIn; }));
    RA_CHECK(s.achievements && s.ra_user == "a+b" && s.ra_token == "tok-123");
    // The name shown is the service's display name, not the user name typed.
    expect(curl("", p.url + "/status"), 200,
           "{\"state\":\"ok\",\"message\":\"Signed in as Player One. You can close this tab and go back to Quorvane.\"}",
           "status after the login");
    RA_CHECK(rt::ra::webLoginRunning());
    // A while after a good login the page closes.
    for (int i = 0; i < 400 && rt::ra::webLoginRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RA_CHECK(!rt::ra::webLoginRunning());
    // Nobody listens on the port any more, so curl gets no answer at all.
    RA_CHECK(curl("", p.url + "/status").status == 0);
  });
  expectChildOk(r);
  // One login in the parent's record: neither the refused forms nor the second form sent while
  // busy went on to the service.
  auto logins = service.calls("login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].fields["u"], "a+b");
  EXPECT_EQ(logins[0].fields["p"], "x y");
  EXPECT_NE(r.err.find("browser sign-in: logging in"), std::string::npos);
  EXPECT_NE(r.err.find("browser sign-in page closed"), std::string::npos);
  EXPECT_NE(r.err.find("browser sign-in page open on 127.0.0.1 port "), std::string::npos) << r.err;
  // The path secret never reaches the log.
  EXPECT_FALSE(std::regex_search(r.err, std::regex("[0-9a-f]{32}"))) << r.err;
}

TEST(RaWebLogin, AFailedLoginIsShownAndANewFormTaken) {
  FakeService service;
  service.configure([](FakeService::Config& c) { c.loginError = "Bad \"name\"\x07 or \\ password"; });
  auto r = qvtest::runChild([&] {
    startChild(service, false);
    rt::ra::init("");
    const Page p = startPage();
    expect(curl("--data 'username=Player&password=nope'", p.url + "/login"), 202, "", "first form");
    // The message appears once the service's refusal has come back through the retraces.
    RA_CHECK(pumpUntil([] { return !rt::ra::status().message.empty(); }));
    expect(curl("", p.url + "/status"), 200,
           "{\"state\":\"failed\",\"message\":\"Login failed: Bad \\\"name\\\"\\u0007 or \\\\ password\"}",
           "status after a failed login");
    // Decodes to "pass word+1", the service's default password. The 202 shows that a failed login
    // leaves the page open and ready for another form.
    expect(curl("--data 'username=Player&password=pass+word%2B1'", p.url + "/login"), 202, "", "second form");
    RA_CHECK(pumpUntil([] { return rt::ra::status().loggedIn; }));
    rt::ra::webLoginStop();
    // Checked without a wait: webLoginStop() has to have closed the page by the time it returns.
    RA_CHECK(!rt::ra::webLoginRunning());
  });
  expectChildOk(r);
}

TEST(RaWebLogin, NoRandomSourceNoPage) {
  FakeService service;
  auto r = qvtest::runChild([&] {
    startChild(service, false);
    rt::ra::init("");
    // A path that cannot be opened takes the place of the random source. Without random bytes
    // there is no secret for the address, so the start has to fail.
    rt::ra::setWebLoginForTest({}, "/nonexistent/urandom");
    std::string url, error;
    RA_CHECK(!rt::ra::webLoginStart(url, error));
    RA_CHECK(error == "Could not open the sign-in page (no random source).");
    // The caller's address stays empty, so there is nothing to show or open by mistake.
    RA_CHECK(url.empty() && !rt::ra::webLoginRunning());
  });
  expectChildOk(r);
}

TEST(RaWebLogin, ATricklingClientCannotHoldThePagePastItsEnd) {
  FakeService service;
  auto r = qvtest::runChild([&] {
    startChild(service, false);
    rt::ra::init("");
    // The page lives 1.5 s here; the 400 ms after a good login play no part, as nobody logs in.
    const Page p = startPage(std::chrono::milliseconds(400), std::chrono::milliseconds(1500));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(atoi(p.port.c_str())));
    RA_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    const auto start = std::chrono::steady_clock::now();
    // A byte every 200 ms, never the end of a head, for up to 30 s: the
    // page's 1.5 s deadline must end it long before (the margin is for a
    // loaded sanitizer build).
    bool closed = false;
    for (int i = 0; i < 150 && !closed; ++i) {
      // Without MSG_NOSIGNAL a write to a closed connection would raise SIGPIPE and end the child
      // before its checks.
      if (send(fd, "G", 1, MSG_NOSIGNAL) <= 0) closed = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      char c;
      // 0 means the other side closed the connection. With nothing to read yet the call gives -1,
      // which does not count.
      if (recv(fd, &c, 1, MSG_DONTWAIT) == 0) closed = true;
    }
    const auto held = std::chrono::steady_clock::now() - start;
    close(fd);
    RA_CHECK(closed);
    RA_CHECK(held < std::chrono::milliseconds(10000));
    // The connection may close a little before the page's thread is done, so the end gets its own
    // wait of up to 10 s.
    for (int i = 0; i < 1000 && rt::ra::webLoginRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RA_CHECK(!rt::ra::webLoginRunning());
  });
  expectChildOk(r);
}

TEST(RaWebLogin, ATakenPortGivesAnother) {
  FakeService service;
  auto r = qvtest::runChild([&] {
    startChild(service, false);
    rt::ra::init("");
    int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one. Listening on it keeps it taken until
    // the socket is closed below.
    RA_CHECK(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(held, 1) == 0);
    socklen_t len = sizeof a;
    // Writes the port the system chose back into the address.
    getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
    const int taken = ntohs(a.sin_port);
    // The third setting is the port the page tries first.
    rt::ra::setWebLoginForTest({std::chrono::milliseconds(60000), std::chrono::milliseconds(400), taken});
    std::string url, error;
    RA_CHECK(rt::ra::webLoginStart(url, error));
    // The colon and the slash make it a match of the whole port: 4000 must not be found in 40001.
    RA_CHECK(url.find(":" + std::to_string(taken) + "/") == std::string::npos);
    std::string again;
    // A start while the page is open succeeds and gives the same address, so a link already shown
    // stays good.
    RA_CHECK(rt::ra::webLoginStart(again, error) && again == url);
    rt::ra::webLoginStop();
    close(held);
    fprintf(stderr, "TAKEN %d\n", taken);
  });
  expectChildOk(r);
  EXPECT_NE(r.err.find("is taken: the sign-in page gets another one"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ratest
