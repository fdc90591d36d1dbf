// The HTTP client's limits in time, against servers that answer slowly: the
// whole-transfer limit and the abandonment of a transfer that stalls. The
// stall window is shortened to a second for the test.
#include <gtest/gtest.h>

#include "http_server.h"
#include "online/http/http.h"
#include "online/http/testing.h"
#include "requests.h"

namespace {

using httptest::at;
using httptest::into;
using httptest::limited;
using qvtest::HttpConnection;
using qvtest::HttpReply;
using qvtest::HttpRequest;
using qvtest::HttpServer;

// `count` bytes "a", one every `everyMs`; the rest of a 100-byte body, if
// any, at the end.
HttpReply trickle(int count, int everyMs, bool finish) {
  HttpReply r;
  r.headers = {"Content-Length: " + std::to_string(finish ? count : 100)};
  r.stream = [=](HttpConnection& c) {
    for (int i = 0; i < count; ++i) {
      if (!c.send("a") || !c.pause(everyMs)) return;
    }
  };
  return r;
}

class HttpTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::http::TestSettings t;
    t.lowSpeedSeconds = 1;
    rt::http::setForTest(t);
  }
  void TearDown() override { rt::http::setForTest({}); }
};

TEST_F(HttpTimingTest, AStalledTransferIsAbandonedWithWhatArrived) {
  HttpServer server([](const HttpRequest&) {
    HttpReply r;
    r.headers = {"Content-Length: 100"};
    // Three bytes, then nothing for longer than the window, then the rest:
    // only an abandoned transfer misses the rest.
    r.stream = [](HttpConnection& c) {
      if (!c.send("abc") || !c.pause(8000)) return;
      c.send(std::string(97, 'z'));
    };
    return r;
  });
  rt::http::Response r = rt::http::fetch(at(server.url("/stall")));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.body, "abc");
  EXPECT_NE(r.error.find("too slow"), std::string::npos) << r.error;
}

TEST_F(HttpTimingTest, TheWholeTransferLimitAppliesOnlyWhenGiven) {
  // 25 bytes over 2.5 s: always above a byte per second.
  HttpServer server([](const HttpRequest&) { return trickle(25, 100, true); });
  rt::http::Response unlimited = rt::http::fetch(limited(server.url("/slow"), 0));
  EXPECT_TRUE(unlimited.ok) << unlimited.error;
  EXPECT_EQ(unlimited.body, std::string(25, 'a'));
  rt::http::Response capped = rt::http::fetch(limited(server.url("/slow"), 1));
  EXPECT_FALSE(capped.ok);
  EXPECT_EQ(capped.status, 0);
  EXPECT_LT(capped.body.size(), 25u);
  EXPECT_NE(capped.error.find("timed out"), std::string::npos) << capped.error;
}

}  // namespace
