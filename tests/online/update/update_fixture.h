/*
 * Lets a test drive the updater and judge it by the files, the status and the requests it leaves.
 * SetUp writes the old program and points the environment at the temporary folder, then gives the
 * updater the server's address. A test calls release() to describe one asset and its checksum
 * list, and may then replace single routes. checked() and after it installed() start the work,
 * wait for the workers and return the status, while waitFor() watches a download still running.
 * Test and server share the route table under one lock.
 */
#pragma once
// The updater against a release service on loopback: a fake AppImage in a
// temporary folder, the user folder beside it, and routes the test fills.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "child.h"
#include "http_server.h"
#include "online/http/testing.h"
#include "online/update/testing.h"
#include "online/update/update.h"
#include "runtime/base/userdir.h"
#include "runtime/settings/settings.h"
#include "runtime/settings/testing.h"
#include "tempdir.h"

namespace updatetest {

using qvtest::HttpReply;
using qvtest::HttpRequest;
using rt::update::State;

constexpr const char* kLatestPath = "/repos/" QV_UPDATE_REPO "/releases/latest";
// The same name goes into the release's JSON and into sha256sum's line, and the updater finds the
// digest by it.
constexpr const char* kAsset = "Quorvane-1.0.2-linux-x86_64.AppImage";

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

inline unsigned mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

// Bytes that differ from run to run of the pattern's seed.
inline std::string pattern(size_t n, unsigned seed) {
  // Each byte is the top byte of a linear congruential generator, whose unsigned overflow wraps by
  // definition. With seed 0, x starts at 1 and becomes 1103527590, so the first byte is 65.
  std::string s(n, 0);
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 24);
  }
  return s;
}

inline HttpReply reply(int status, std::string body) {
  HttpReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::update::resetForTest();
    qvtest::setEnv("J5_UPDATE_VERSION", "1.0.1");
    qvtest::setEnv("J5_UPDATE_TEST", nullptr);
    qvtest::setEnv("J5_UPDATE_CHECK", nullptr);
    qvtest::setEnv("APPIMAGE", app().c_str());
    qvtest::setEnv("XDG_DATA_HOME", (dir_ / "data").c_str());
    // Comes after the change of XDG_DATA_HOME, so that a folder found under the earlier value is
    // not kept.
    rt::mods::userDirResetForTest();
    rt::settings::resetForTest();
    writeFile(app(), "the old program");
    chmod(app().c_str(), 0755);
    rt::update::TestSettings t;
    t.apiBase = server_.url("");
    rt::update::setForTest(t);
  }

  void TearDown() override {
    rt::update::resetForTest();
    for (const char* name : {"J5_UPDATE_VERSION", "J5_UPDATE_TEST", "J5_UPDATE_CHECK", "APPIMAGE", "XDG_DATA_HOME"})
      qvtest::setEnv(name, nullptr);
    rt::mods::userDirResetForTest();
    rt::http::setForTest({});
  }

  std::string app() const { return dir_ / "Quorvane.AppImage"; }
  std::string marker() const { return rt::mods::userDir() + "updated-from.txt"; }

  void route(const std::string& path, std::function<HttpReply(const HttpRequest&)> answer) {
    std::lock_guard<std::mutex> hold(lock_);
    routes_[path] = std::move(answer);
  }
  void route(const std::string& path, HttpReply fixed) {
    route(path, [fixed](const HttpRequest&) { return fixed; });
  }

  // A release with this tag, the platform file `asset` (stated `size`
  // bytes) and the checksum list `sums`, served from this server.
  void release(const std::string& tag, const std::string& asset, const std::string& sums, long long size = -1) {
    assetBytes_ = asset;
    route("/dl/asset", reply(200, asset));
    route("/dl/sums", reply(200, sums));
    // Negative means the asset's real size; 0 is passed on and stands in the JSON as 0.
    const long long stated = size < 0 ? (long long)asset.size() : size;
    // The list's size is given as 100 whatever `sums` holds. sha256sum's line for kAsset has 64 +
    // 2 + 36 + 1 = 103 bytes and still installs.
    route(kLatestPath, reply(200, R"({"tag_name":")" + tag + R"(","html_url":"https://)" QV_UPDATE_WEB_HOST
                                      "/" QV_UPDATE_REPO "/releases/tag/" + tag + R"(","assets":[)"
                                      R"({"name":")" + std::string(kAsset) + R"(","size":)" + std::to_string(stated) +
                                      R"(,"browser_download_url":")" + server_.url("/dl/asset") + R"("},)"
                                      R"({"name":"SHA256SUMS.txt","size":100,"browser_download_url":")" +
                                      server_.url("/dl/sums") + R"("}]})"));
  }

  // sha256sum's own line for the asset's bytes under its name.
  std::string sumsLine(const std::string& bytes, const char* flags = "") {
    // The bytes get a folder of their own and the command changes into it, so the line shows the
    // bare name and the files beside app() stay as they are. From the second call on mkdir fails
    // because the folder exists, which does not matter.
    const std::string folder = dir_ / "oracle";
    mkdir(folder.c_str(), 0700);
    writeFile(folder + "/" + kAsset, bytes);
    return qvtest::commandOutput(std::string("cd '") + folder + "' && sha256sum " + flags + " " + kAsset);
  }

  // Polls the record until `done` holds (a download half way); fails after 20 s.
  rt::update::Status waitFor(const std::function<bool(const rt::update::Status&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      rt::update::Status s = rt::update::status();
      if (done(s)) return s;
      // `done` is tried before the deadline, so a late success still counts. On timeout the test
      // is marked failed but goes on with the last status.
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the updater stayed in state " << int(s.state);
        return s;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The record after a whole check, or a whole installation.
  rt::update::Status checked() {
    EXPECT_TRUE(rt::update::check());
    rt::update::waitForWorkers();
    return rt::update::status();
  }
  rt::update::Status installed() {
    EXPECT_TRUE(rt::update::install());
    rt::update::waitForWorkers();
    return rt::update::status();
  }

  int requestsFor(const std::string& path) {
    int n = 0;
    for (const HttpRequest& r : server_.requests()) n += r.path == path;
    return n;
  }

  qvtest::TempDir dir_{"qv_update"};
  std::mutex lock_;
  std::map<std::string, std::function<HttpReply(const HttpRequest&)>> routes_;
  std::string assetBytes_;
  // Declared last, so it is destroyed first, while the lock and the routes its handler uses still
  // exist. The answer is copied under the lock and called outside it, so route() can replace it
  // meanwhile.
  qvtest::HttpServer server_{[this](const HttpRequest& r) {
    std::function<HttpReply(const HttpRequest&)> answer;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto it = routes_.find(r.path);
      if (it != routes_.end()) answer = it->second;
    }
    return answer ? answer(r) : reply(404, "not here");
  }};
};

}  // namespace updatetest
