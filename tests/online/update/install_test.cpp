// The installation over a fake AppImage: the checksum list in its forms
// (sha256sum is the oracle for the digest), the download's tests, the
// replacement and what every failure leaves behind.
#include "child.h"
#include "update_fixture.h"

namespace updatetest {
namespace {

constexpr const char* kBadList =
    "The release's checksum list could not be read. Try again later, or download it from the release page.";
constexpr const char* kMismatch = "The download does not match the release's checksum. Try again.";
constexpr const char* kIncomplete = "The download was incomplete. Try again.";
constexpr const char* kStopped = "The download stopped (no connection?). Try again.";

std::string upper(std::string s) {
  for (char& c : s) c = char(toupper(c));
  return s;
}

class InstallTest : public UpdateTest {
 protected:
  // The first `first` bytes of `bytes`, the rest once `go` is set.
  static std::function<HttpReply(const HttpRequest&)> heldBack(const std::string& bytes, size_t first,
                                                               const std::atomic<bool>& go) {
    // `bytes` and `go` are captured by reference and have to outlive the transfer; `first` is
    // copied. The header states the full length at once, so the updater sees a download under way
    // while just `first` bytes have come.
    return [&bytes, first, &go](const HttpRequest&) {
      HttpReply r;
      r.headers = {"Content-Length: " + std::to_string(bytes.size())};
      r.stream = [&bytes, first, &go](qvtest::HttpConnection& c) {
        if (!c.send(std::string_view(bytes).substr(0, first))) return;
        // Holds the connection open until the test sets `go` or pause() returns false; in both
        // cases the rest is then offered to send().
        while (!go && c.pause(1)) {
        }
        c.send(std::string_view(bytes).substr(first));
      };
      return r;
    };
  }

  // The old program, unchanged, and nothing left beside it.
  void expectUntouched() {
    EXPECT_EQ(readFile(app()), "the old program");
    EXPECT_EQ(mode(app()), 0755u);
    EXPECT_FALSE(exists(app() + ".download"));
    EXPECT_FALSE(exists(marker()));
  }
  // The marker holds 1.0.1, the version SetUp puts in J5_UPDATE_VERSION: the one replaced, not the
  // 1.0.2 installed. The contents are compared inside EXPECT_TRUE, so a mismatch does not print a
  // megabyte of binary.
  void expectReplacedBy(const std::string& bytes) {
    EXPECT_TRUE(readFile(app()) == bytes);
    EXPECT_EQ(mode(app()), 0755u);
    EXPECT_FALSE(exists(app() + ".download"));
    EXPECT_EQ(readFile(marker()), "1.0.1");
  }
};

TEST_F(InstallTest, TheChecksumListInItsForms) {
  // Over 1 MiB, so the digest reads the file in more than one piece.
  const std::string asset = pattern((1 << 20) + 12345, 7);
  const std::string text = sumsLine(asset);      // digest, two spaces, name
  const std::string binary = sumsLine(asset, "-b");  // digest, " *", name
  const std::string digest = text.substr(0, 64);
  const std::string other = sumsLine(pattern(100, 8)).substr(0, 64);
  // Pins sha256sum's two layouts before the table is built from them. Without output from the tool
  // the test stops here, not in cases made from an empty digest.
  ASSERT_EQ(text, digest + "  " + kAsset + "\n");
  ASSERT_EQ(binary, digest + " *" + kAsset + "\n");
  // A row with kMismatch shows that the line was accepted and its digest compared; upper-case
  // digits get that far and then differ, so letter case counts. A row with kBadList shows that no
  // usable line for kAsset was found, as with the digest of 63 digits.
  struct Case {
    const char* what;
    std::string sums;
    const char* error;  // null: installed
  } cases[] = {
      {"sha256sum", text, nullptr},
      {"sha256sum -b", binary, nullptr},
      {"one space", digest + " " + kAsset, nullptr},
      {"among others, CRLF and trailing spaces",
       other + "  Quorvane-1.0.2-macos-arm64.zip\r\n" + digest + "  " + kAsset + "   \r\n" + other + "  notes.txt\r\n",
       nullptr},
      {"a later line wins", other + "  " + kAsset + "\n" + text, nullptr},
      {"upper-case digits", upper(digest) + "  " + kAsset + "\n", kMismatch},
      {"another digest", other + "  " + kAsset + "\n", kMismatch},
      {"BSD tag form", sumsLine(asset, "--tag"), kBadList},
      {"a longer name that ends the same", digest + "  old-" + kAsset + "\n", kBadList},
      {"two mode characters", digest + " **" + kAsset + "\n", kBadList},
      {"a short digest", digest.substr(1) + "  " + kAsset + "\n", kBadList},
      {"empty", "", kBadList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An installed update refuses further checks, so the state of the last case has to be cleared
    // before checked() can start a new one.
    rt::update::resetForTest();
    rt::update::setForTest({server_.url("")});
    writeFile(app(), "the old program");
    chmod(app().c_str(), 0755);
    // A case that installed leaves its marker behind, and expectUntouched() in a later failing
    // case would find it.
    std::remove(marker().c_str());
    release("v1.0.2", asset, c.sums);
    ASSERT_EQ(checked().state, State::Available);
    testing::internal::CaptureStderr();
    rt::update::Status s = installed();
    const std::string log = qvtest::stripStamps(testing::internal::GetCapturedStderr());
    if (!c.error) {
      EXPECT_EQ(s.state, State::Installed) << s.error;
      expectReplacedBy(asset);
      EXPECT_EQ(s.received, asset.size());
      EXPECT_EQ(s.total, asset.size());
      // Both lines are looked for as one string, so they have to be adjacent and in this order:
      // checksum first, then replacement.
      EXPECT_NE(log.find(std::string(kAsset) + ": " + std::to_string(asset.size()) + " bytes, checksum matches\n" +
                         app() + " replaced\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(s.state, State::Failed);
      EXPECT_EQ(s.error, c.error);
      EXPECT_NE(log.find(std::string("failed: ") + c.error + "\n"), std::string::npos) << log;
      expectUntouched();
    }
    // Compares pointers, not text. That works because the table rows copy the pointer kMismatch
    // itself; a row with the same words in its own literal might not match.
    if (c.error == kMismatch) {
      EXPECT_NE(log.find("checksum " + digest + ", expected "), std::string::npos) << log;
    }
  }
}

TEST_F(InstallTest, TheDownloadIsCheckedBeforeItIsMadeExecutable) {
  const std::string asset = pattern(300'000, 3);
  std::atomic<bool> go{false};
  std::atomic<unsigned> modeMidway{0};
  // The list carries the digest of ten other bytes, so the download arrives whole and is refused
  // at the comparison.
  release("v1.0.2", asset, sumsLine(pattern(10, 4)));
  route("/dl/asset", heldBack(asset, 1000, go));
  ASSERT_EQ(checked().state, State::Available);
  ASSERT_TRUE(rt::update::install());
  // Waits until the first 1000 of the 300,000 bytes are counted. The server holds back the other
  // 299,000, so the mode is read in mid-download.
  waitFor([](const rt::update::Status& s) { return s.received >= 1000; });
  modeMidway = mode(app() + ".download");
  // Has to come before waitForWorkers(): the server keeps the rest back until `go` is set, and the
  // worker would be left waiting for it.
  go = true;
  rt::update::waitForWorkers();
  rt::update::Status s = rt::update::status();
  EXPECT_EQ(s.state, State::Failed);
  EXPECT_EQ(s.error, kMismatch);
  EXPECT_EQ(modeMidway & 0111, 0u) << "not executable while it downloads";
  expectUntouched();
}

TEST_F(InstallTest, SizeAndStatusOfTheDownload) {
  const std::string asset = pattern(50'000, 5);
  const std::string sums = sumsLine(asset);
  // `stated` is the size in the release's JSON, separate from the download's Content-Length. 0
  // counts as not stated and installs; 10 against 50,000 real bytes is refused as incomplete. A
  // null `answer` keeps the route that release() made.
  struct Case {
    const char* what;
    long long stated;
    std::function<HttpReply(const HttpRequest&)> answer;
    const char* error;
  } cases[] = {
      {"the stated size", (long long)asset.size(), nullptr, nullptr},
      {"no size stated", 0, nullptr, nullptr},
      {"another size stated", 10, nullptr, kIncomplete},
      {"not found", (long long)asset.size(), [](const HttpRequest&) { return reply(404, "gone"); }, kIncomplete},
      {"cut off",
       (long long)asset.size(),
       [&](const HttpRequest&) {
         HttpReply r;
         r.headers = {"Content-Length: " + std::to_string(asset.size())};
         // Returns after 20,000 of the 50,000 bytes announced, so the transfer ends short. This is
         // reported as stopped, not as incomplete.
         r.stream = [&](qvtest::HttpConnection& c) { c.send(std::string_view(asset).substr(0, 20'000)); };
         return r;
       },
       kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::update::resetForTest();
    rt::update::setForTest({server_.url("")});
    // Rewriting a file keeps its mode, so the 0755 from SetUp, or from the replacement in an
    // earlier case, still holds for expectUntouched().
    writeFile(app(), "the old program");
    std::remove(marker().c_str());
    release("v1.0.2", asset, sums, c.stated);
    // Has to follow release(), which sets /dl/asset itself and would overwrite this answer.
    if (c.answer) route("/dl/asset", c.answer);
    ASSERT_EQ(checked().state, State::Available);
    rt::update::Status s = installed();
    if (c.error) {
      EXPECT_EQ(s.state, State::Failed);
      EXPECT_EQ(s.error, c.error);
      expectUntouched();
    } else {
      EXPECT_EQ(s.state, State::Installed) << s.error;
      expectReplacedBy(asset);
    }
  }
}

TEST_F(InstallTest, AFailedInstallationMayBeTriedAgain) {
  const std::string asset = pattern(40'000, 9);
  release("v1.0.2", asset, sumsLine(asset));
  // Replaces the route release() made, so the request for the list fails while the asset could
  // still be served.
  route("/dl/sums", reply(503, "busy"));
  ASSERT_EQ(checked().state, State::Available);
  rt::update::Status s = installed();
  EXPECT_EQ(s.state, State::Failed);
  EXPECT_EQ(s.error, kBadList);
  EXPECT_EQ(requestsFor("/dl/asset"), 0) << "nothing is downloaded without the list";
  route("/dl/sums", reply(200, sumsLine(asset)));
  // A second install() without another check(): the release found before the failure is still
  // known.
  s = installed();
  EXPECT_EQ(s.state, State::Installed) << s.error;
  EXPECT_TRUE(s.error.empty());
  expectReplacedBy(asset);
  EXPECT_EQ(rt::update::restartProgram(), app());
  // Installed: neither a check nor another installation.
  EXPECT_FALSE(rt::update::check());
  EXPECT_FALSE(rt::update::install());
  EXPECT_EQ(rt::update::status().state, State::Installed);
}

TEST_F(InstallTest, OneInstallationAtATimeAndNoCheckDuringIt) {
  const std::string asset = pattern(200'000, 11);
  release("v1.0.2", asset, sumsLine(asset));
  std::atomic<bool> go{false};
  route("/dl/asset", heldBack(asset, 5000, go));
  ASSERT_EQ(checked().state, State::Available);
  ASSERT_TRUE(rt::update::install());
  waitFor([](const rt::update::Status& s) { return s.received >= 5000; });
  EXPECT_EQ(rt::update::status().state, State::Downloading);
  EXPECT_FALSE(rt::update::install());
  EXPECT_FALSE(rt::update::check()) << "a check would make it Available again";
  EXPECT_EQ(rt::update::status().state, State::Downloading);
  go = true;
  rt::update::waitForWorkers();
  rt::update::Status s = rt::update::status();
  EXPECT_EQ(s.state, State::Installed) << s.error;
  expectReplacedBy(asset);
  // One request each: the refused install() and check() sent nothing to these paths.
  EXPECT_EQ(requestsFor("/dl/asset"), 1);
  EXPECT_EQ(requestsFor(kLatestPath), 1);
}

TEST_F(InstallTest, WhereTheAppImageCannotBeReplaced) {
  const std::string asset = pattern(20'000, 13);
  release("v1.0.2", asset, sumsLine(asset));
  struct Case {
    std::string appImage;
    std::string error;
  } cases[] = {
      {dir_ / "missing/Quorvane.AppImage", "Quorvane cannot write next to its AppImage (" + (dir_ / "missing") +
                                               "). Download the update from the release page."},
      // A folder in its place: the rename fails.
      {dir_ / "folder.AppImage",
       "Could not replace the AppImage (" + (dir_ / "folder.AppImage") + "). Download it from the release page."},
  };
  mkdir((dir_ / "folder.AppImage").c_str(), 0755);
  writeFile(dir_ / "folder.AppImage/inside", "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appImage);
    rt::update::resetForTest();
    rt::update::setForTest({server_.url("")});
    // Takes the place of the path from SetUp before the check and the installation run; TearDown
    // clears it.
    qvtest::setEnv("APPIMAGE", c.appImage.c_str());
    ASSERT_EQ(checked().state, State::Available);
    rt::update::Status s = installed();
    EXPECT_EQ(s.state, State::Failed);
    EXPECT_EQ(s.error, c.error);
    EXPECT_FALSE(exists(c.appImage + ".download"));
  }
  EXPECT_EQ(readFile(dir_ / "folder.AppImage/inside"), "kept");
}

TEST_F(InstallTest, TheInstallTestSwitchInstallsRightAfterTheCheck) {
  const std::string asset = pattern(30'000, 17);
  release("v1.0.2", asset, sumsLine(asset));
  // The test does not call install() itself: check() alone leads to it, and waitForWorkers()
  // returns once the installation that follows the check has ended too.
  qvtest::setEnv("J5_UPDATE_TEST", "install");
  EXPECT_TRUE(rt::update::check());
  rt::update::waitForWorkers();
  rt::update::Status s = rt::update::status();
  EXPECT_EQ(s.state, State::Installed) << s.error;
  expectReplacedBy(asset);
}

}  // namespace
}  // namespace updatetest
