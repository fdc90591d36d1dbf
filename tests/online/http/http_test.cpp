// The HTTP client through the real libcurl against servers on loopback: what
// goes on the wire, what comes back, redirects and the refusals.
#include "online/http/http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "child.h"
#include "http_server.h"
#include "online/http/testing.h"
#include "requests.h"
#include "tempdir.h"

namespace {

using httptest::at;
using httptest::into;
using httptest::limited;
using qvtest::HttpReply;
using qvtest::HttpRequest;
using qvtest::HttpServer;

// One temporary directory and one set of TLS files serve the whole suite, because SetUpTestSuite
// runs once before its first test. SetUp then names that certificate as the client's CA file for
// each test, which is what lets fetch accept the servers made by tlsServer. TearDown puts default
// settings back so that nothing carries over into other tests.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qvtest::TempDir("qv_http");
    s_tls = new qvtest::TlsFiles(qvtest::TlsFiles::make(s_dir->path()));
  }
  static void TearDownTestSuite() {
    // The reverse of the order of creation, since the TLS files were made in the directory.
    delete s_tls;
    delete s_dir;
  }
  void SetUp() override {
    rt::http::TestSettings t;
    t.caFile = s_tls->cert;
    rt::http::setForTest(t);
  }
  void TearDown() override { rt::http::setForTest({}); }

  // Needs SetUpTestSuite to have run, as the server is handed the shared s_tls. The fixture keeps
  // ownership of those files, so a server must not outlive the suite.
  static std::unique_ptr<HttpServer> tlsServer(HttpServer::Handler h) {
    return std::make_unique<HttpServer>(std::move(h), s_tls);
  }

  static qvtest::TempDir* s_dir;
  static qvtest::TlsFiles* s_tls;
};
qvtest::TempDir* HttpTest::s_dir = nullptr;
qvtest::TlsFiles* HttpTest::s_tls = nullptr;

HttpReply ok(std::string body) {
  HttpReply r;
  r.body = std::move(body);
  return r;
}

TEST_F(HttpTest, MethodContentTypeAndBodyFollowTheRequest) {
  HttpServer server([](const HttpRequest&) { return ok("answer"); });
  // The body alone picks the method. Without one the request is a GET and a given content type is
  // not sent; with one it is a POST, and an empty type becomes the form type. The last body holds
  // five bytes, two of them zero, so a length taken with strlen would send only "n".
  struct Case {
    std::string body;
    std::string contentType;
    const char* method;
    const char* sentType;  // null: no Content-Type header
  } cases[] = {
      {"", "", "GET", nullptr},
      {"", "text/plain", "GET", nullptr},
      {"a=1&b=2", "", "POST", "application/x-www-form-urlencoded"},
      {"{\"x\":1}", "application/json", "POST", "application/json"},
      {std::string("n\0ul\0", 5), "application/octet-stream", "POST", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + std::string(" ") + c.contentType);
    rt::http::Request req;
    req.url = server.url("/echo");
    req.body = c.body;
    req.contentType = c.contentType;
    req.userAgent = "Quorvane/9.8.7";
    req.headers = {"X-First: 1", "Accept: application/vnd.github+json", "X-Last: 3"};
    rt::http::Response r = rt::http::fetch(req);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "answer");
    // Requests are made one after another here, so the newest one recorded belongs to this round.
    HttpRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.path, "/echo");
    EXPECT_EQ(seen.body, c.body);
    if (c.sentType)
      EXPECT_EQ(seen.header("Content-Type"), c.sentType);
    else
      EXPECT_FALSE(seen.has("Content-Type"));
    EXPECT_EQ(seen.header("User-Agent"), "Quorvane/9.8.7");
    // Other headers on the wire are skipped. What is compared is that the caller's three arrive
    // once each, in the order given.
    std::vector<std::string> order;
    for (const auto& [name, value] : seen.headers) {
      if (name == "X-First" || name == "Accept" || name == "X-Last") order.push_back(name + "=" + value);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"X-First=1", "Accept=application/vnd.github+json", "X-Last=3"}));
  }
}

TEST_F(HttpTest, ErrorStatusesAreCompletedTransfers) {
  HttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    // The path names the status: "/404" without its slash reads as 404.
    reply.status = atoi(r.path.c_str() + 1);
    reply.body = "page " + r.path;
    return reply;
  });
  for (int status : {403, 404, 500}) {
    rt::http::Response r = rt::http::fetch(at(server.url("/" + std::to_string(status))));
    // ok tells that a whole answer came back, not that the server was pleased. Callers have to
    // look at status as well.
    EXPECT_TRUE(r.ok) << status;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, "page /" + std::to_string(status));
  }
}

// Bytes that make a lost, repeated or misplaced piece visible. i * 7 alone would repeat every 256
// bytes; the i / 251 term shifts it, so byte 0 is 0 while byte 256 is (1792 + 1) & 0xFF = 1.
std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST_F(HttpTest, BodyIntoAFileWithProgress) {
  const std::string big = pattern(700'000);
  HttpServer server([&](const HttpRequest&) { return ok(big); });
  qvtest::TempDir dir("qv_http_file");
  FILE* f = fopen((dir / "body").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<std::pair<rt::u64, rt::u64>> calls;
  rt::http::Request req = into(server.url("/big"), f);
  req.progress = [&](rt::u64 received, rt::u64 total) {
    calls.emplace_back(received, total);
    return true;
  };
  rt::http::Response r = rt::http::fetch(req);
  // The stream has to be closed before the file is read back, or bytes still in its buffer would
  // be missing. fetch leaves the closing to the caller.
  fclose(f);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty()) << "the body went to the file";
  std::ifstream in(dir / "body", std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  // Compared as a bool, so a mismatch does not print 700,000 bytes twice.
  EXPECT_TRUE(written.str() == big);
  // An ASSERT, because calls.back() below needs at least one element.
  ASSERT_GT(calls.size(), 1u) << "one call per piece";
  // Strictly rising: a call that brings no new bytes would fail here.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
  EXPECT_EQ(calls.back().first, big.size());
  for (const auto& call : calls) EXPECT_EQ(call.second, big.size()) << "the total is known from the headers on";
}

TEST_F(HttpTest, ACallerOrAFullDiskStopsTheTransfer) {
  const std::string big = pattern(700'000);
  HttpServer server([&](const HttpRequest&) { return ok(big); });
  int calls = 0;
  rt::http::Request stop = at(server.url("/big"));
  // Counts the call and then returns false, which tells the client to stop.
  stop.progress = [&](rt::u64, rt::u64) { return ++calls, false; };
  rt::http::Response r = rt::http::fetch(stop);
  EXPECT_FALSE(r.ok);
  // A transfer cut off midway reports status 0, even though the server had answered 200. Part of
  // the body may still be there, so a caller must go by ok.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls, 1) << "the first refusal ends it";
  EXPECT_LT(r.body.size(), big.size());

  // On Linux this device opens normally but fails writes for lack of space. The body is far larger
  // than a usual stdio buffer, so the failure shows while the transfer is still running.
  FILE* full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  rt::http::Response shortWrite = rt::http::fetch(into(server.url("/big"), full));
  fclose(full);
  EXPECT_FALSE(shortWrite.ok);
  EXPECT_EQ(shortWrite.status, 0);
}

// The body "moved" lets a test tell a redirect that was handed back from one that was followed.
HttpReply redirect(int status, const std::string& to) {
  HttpReply r;
  r.status = status;
  r.headers = {"Location: " + to};
  r.body = "moved";
  return r;
}

TEST_F(HttpTest, AGetFollowsRedirectsToHttpsOnly) {
  // The relative redirect from /hop resolves against https and may therefore be followed, unlike
  // /relative on the plain server below.
  auto secure = tlsServer([](const HttpRequest& r) {
    if (r.path == "/hop") return redirect(307, "/missing");
    if (r.path == "/missing") {
      HttpReply gone;
      gone.status = 404;
      gone.body = "no such file";
      return gone;
    }
    return ok("final " + r.path);
  });
  std::string secureBase = secure->url("");
  // The handler refers to the server being constructed. That holds because it is captured by
  // reference and used only when a request arrives, after construction.
  HttpServer plain([&](const HttpRequest& r) {
    if (r.path == "/to-https") return redirect(302, secureBase + "/done");
    if (r.path == "/moved-for-good") return redirect(301, secureBase + "/kept");
    if (r.path == "/chain") return redirect(303, secureBase + "/hop");
    if (r.path == "/to-http") return redirect(302, "http://127.0.0.1:" + std::to_string(plain.port()) + "/x");
    if (r.path == "/relative") return redirect(302, "/x");
    return ok("plain " + r.path);
  });
  // /chain goes from http by 303 to https /hop, then by 307 to /missing, and ends as a completed
  // transfer with 404. /relative has no scheme of its own, so on the plain server it means http
  // and is refused like /to-http.
  struct Case {
    const char* path;
    bool ok;
    int status;
    const char* body;
  } cases[] = {
      {"/to-https", true, 200, "final /done"},
      {"/moved-for-good", true, 200, "final /kept"},
      // The status is the last answer's.
      {"/chain", true, 404, "no such file"},
      {"/to-http", false, 0, ""},
      {"/relative", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    rt::http::Response r = rt::http::fetch(at(plain.url(c.path)));
    EXPECT_EQ(r.ok, c.ok) << r.error;
    EXPECT_EQ(r.status, c.status);
    if (c.ok) {
      EXPECT_EQ(r.body, c.body);
    } else {
      // The refusal has to name the protocol, so the reason can be understood from the error text.
      EXPECT_NE(r.error.find("http"), std::string::npos) << r.error;
    }
  }
  for (const HttpRequest& seen : plain.requests()) EXPECT_NE(seen.path, "/x") << "an http target is never asked";
}

TEST_F(HttpTest, APostGetsTheRedirectBackAndItsBodyGoesNowhereElse) {
  auto secure = tlsServer([](const HttpRequest&) { return ok("taken"); });
  const std::string target = secure->url("/login");
  HttpServer plain([&](const HttpRequest& r) { return redirect(atoi(r.path.c_str() + 1), target); });
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // The non-empty body makes this a POST. For it a redirect is a completed answer with the
    // redirect's own status, and following it is left to the caller.
    rt::http::Request req = at(plain.url("/" + std::to_string(status)), "u=player&p=secret");
    rt::http::Response r = rt::http::fetch(req);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, "moved");
  }
  EXPECT_TRUE(secure->requests().empty()) << "the password stayed with the server it was sent to";
  // The same server's own 307 to https is followed by a GET.
  rt::http::Response get = rt::http::fetch(at(plain.url("/307")));
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "taken");
  // Exactly one request: the GET just made, and none from the five POSTs. It also guards the index
  // below.
  ASSERT_EQ(secure->requests().size(), 1u);
  EXPECT_EQ(secure->requests()[0].method, "GET");
}

TEST_F(HttpTest, OnlyHttpAndHttpsAddresses) {
  HttpServer server([](const HttpRequest&) { return ok("served"); });
  const std::string port = std::to_string(server.port());
  // The ftp and gopher addresses point at a port that is listening, so their failure cannot be put
  // down to a refused connection.
  const std::string urls[] = {"file:///etc/hostname", "ftp://127.0.0.1:" + port + "/",
                              "gopher://127.0.0.1:" + port + "/", "not a url"};
  for (const std::string& url : urls) {
    rt::http::Response r = rt::http::fetch(at(url));
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.status, 0) << url;
    EXPECT_TRUE(r.body.empty()) << url;
    EXPECT_FALSE(r.error.empty()) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, CallsFromSeveralThreadsAtOnce) {
  HttpServer server([](const HttpRequest& r) { return ok("body of " + r.path); });
  auto secure = tlsServer([](const HttpRequest& r) { return ok("secure " + r.path); });
  constexpr int kThreads = 8;
  // Sized before the threads start. Each thread writes its own element, so no lock is needed and
  // nothing is reallocated under them.
  std::vector<rt::http::Response> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value, as the loop changes it while threads run. Odd numbers go over TLS
    // and even ones over plain http, so both kinds of transfer overlap.
    threads.emplace_back([&, i] {
      const std::string path = "/t" + std::to_string(i);
      results[i] = rt::http::fetch(at((i % 2 ? secure->url(path) : server.url(path))));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(results[i].ok) << i << results[i].error;
    EXPECT_EQ(results[i].body, (i % 2 ? "secure /t" : "body of /t") + std::to_string(i));
  }
}

TEST_F(HttpTest, WithoutLibcurlEveryRequestFailsAndItIsSaidOnce) {
  HttpServer server([](const HttpRequest&) { return ok("unreached"); });
  // In a child process, so the library that cannot be found affects no other test here, and the
  // child's stderr can be compared as a whole.
  auto child = qvtest::runChild([&] {
    rt::http::TestSettings t;
    t.libraries = {"libcurl-not-on-this-machine.so.9"};
    rt::http::setForTest(t);
    fprintf(stderr, "available %d\n", int(rt::http::available()));
    // A GET, a POST and another GET. Each fails in the same way without adding a second notice.
    for (const char* body : {"", "a=1", ""}) {
      rt::http::Response r = rt::http::fetch(at(server.url("/"), body));
      fprintf(stderr, "ok %d status %d body [%s]\n", int(r.ok), r.status, r.body.c_str());
    }
  });
  ASSERT_EQ(child.exitCode, 0) << child.err;
  // An exact comparison: the notice comes ahead of the result of available(), and a repeated
  // notice would fail the test.
  EXPECT_EQ(qvtest::stripStamps(child.err),
            "libcurl not found: no internet requests (RetroAchievements, updates)\n"
            "available 0\n"
            "ok 0 status 0 body []\n"
            "ok 0 status 0 body []\n"
            "ok 0 status 0 body []\n");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
