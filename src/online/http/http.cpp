// The HTTP client on libcurl, which the program does not link: the library
// is opened by name on the first request, so a machine without it still
// runs the game, only offline.
#include "online/http/http.h"

#include <dlfcn.h>

#include <atomic>
#include <deque>
#include <mutex>

// Only the types and option numbers come from the header; every function is
// looked up in the loaded library. The bitmask protocol options serve
// libraries older than the text ones.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>

#include "online/http/testing.h"
#include "runtime/base/log.h"

namespace rt::http {
namespace {

using InitFn = CURL* (*)();
using SetoptFn = CURLcode (*)(CURL*, CURLoption, ...);
using PerformFn = CURLcode (*)(CURL*);
using GetinfoFn = CURLcode (*)(CURL*, CURLINFO, ...);
using CleanupFn = void (*)(CURL*);
using SlistAppendFn = curl_slist* (*)(curl_slist*, const char*);
using SlistFreeFn = void (*)(curl_slist*);
using GlobalInitFn = CURLcode (*)(long);

struct Curl {
  void* lib = nullptr;
  InitFn init = nullptr;
  SetoptFn setopt = nullptr;
  PerformFn perform = nullptr;
  GetinfoFn getinfo = nullptr;
  CleanupFn cleanup = nullptr;
  SlistAppendFn slistAppend = nullptr;
  SlistFreeFn slistFree = nullptr;
  GlobalInitFn globalInit = nullptr;
  bool usable = false;
};

constexpr long kConnectSeconds = 10;
// Enough for the release host's own hops; a loop ends here rather than run
// for ever on a download that has no overall limit.
constexpr long kMaxRedirects = 20;
constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";

std::mutex s_testLock;
TestSettings s_test;

TestSettings testSettings() {
  std::lock_guard<std::mutex> hold(s_testLock);
  return s_test;
}

template <typename Fn>
bool lookUp(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

Curl load() {
  Curl c;
  std::vector<std::string> names = testSettings().libraries;
  if (names.empty()) names = {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"};
  std::string opened;
  for (const std::string& name : names) {
    c.lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (c.lib) {
      opened = name;
      break;
    }
  }
  if (!c.lib) {
    logf("http", "libcurl not found: no internet requests (RetroAchievements, updates)");
    return c;
  }
  struct Entry {
    const char* name;
    bool found;
  } entries[] = {
      {"curl_easy_init", lookUp(c.lib, "curl_easy_init", c.init)},
      {"curl_easy_setopt", lookUp(c.lib, "curl_easy_setopt", c.setopt)},
      {"curl_easy_perform", lookUp(c.lib, "curl_easy_perform", c.perform)},
      {"curl_easy_getinfo", lookUp(c.lib, "curl_easy_getinfo", c.getinfo)},
      {"curl_easy_cleanup", lookUp(c.lib, "curl_easy_cleanup", c.cleanup)},
      {"curl_slist_append", lookUp(c.lib, "curl_slist_append", c.slistAppend)},
      {"curl_slist_free_all", lookUp(c.lib, "curl_slist_free_all", c.slistFree)},
      {"curl_global_init", lookUp(c.lib, "curl_global_init", c.globalInit)},
  };
  for (const Entry& e : entries) {
    if (!e.found) {
      logf("http", "%s has no %s: no internet requests (RetroAchievements, updates)", opened.c_str(), e.name);
      return c;
    }
  }
  if (c.globalInit(CURL_GLOBAL_ALL) != CURLE_OK) {
    logf("http", "%s did not start: no internet requests (RetroAchievements, updates)", opened.c_str());
    return c;
  }
  c.usable = true;
  return c;
}

// Loaded once, by the first caller; afterwards only read. Tests may ask for
// another load (setForTest), which keeps the earlier records for any thread
// still holding one.
std::mutex s_loadLock;
std::atomic<const Curl*> s_curl{nullptr};
std::deque<Curl> s_records;

const Curl& curl() {
  if (const Curl* c = s_curl.load(std::memory_order_acquire)) return *c;
  std::lock_guard<std::mutex> hold(s_loadLock);
  if (!s_curl.load(std::memory_order_relaxed)) {
    s_records.push_back(load());
    s_curl.store(&s_records.back(), std::memory_order_release);
  }
  return *s_curl.load(std::memory_order_relaxed);
}

struct Transfer {
  const Curl& c;
  CURL* handle;
  const Request& request;
  Response& response;
  u64 received = 0;
  u64 total = 0;
  bool abort = false;
};

size_t curlWrite(char* data, size_t size, size_t count, void* context) {
  Transfer& t = *static_cast<Transfer*>(context);
  const size_t n = size * count;
  if (t.request.file) {
    if (fwrite(data, 1, n, t.request.file) != n) return 0;
  } else {
    t.response.body.append(data, n);
  }
  t.received += n;
  if (t.total == 0) {
    // The length in the headers, before the first progress report has it.
    curl_off_t length = -1;
    if (t.c.getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
      t.total = u64(length);
  }
  if (t.request.progress && !t.request.progress(t.received, t.total)) {
    t.abort = true;
    return 0;
  }
  return n;
}

int curlProgress(void* context, curl_off_t downloadTotal, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(context);
  if (downloadTotal > 0) t.total = u64(downloadTotal);
  return t.abort ? 1 : 0;
}

// Text options from 7.85 on, the bitmask before; false when neither took.
bool limitProtocols(const Curl& c, CURL* h, CURLoption text, CURLoption mask, const char* names, long bits) {
  if (c.setopt(h, text, names) == CURLE_OK) return true;
  return c.setopt(h, mask, bits) == CURLE_OK;
}

}  // namespace

void setForTest(const TestSettings& settings) {
  {
    std::lock_guard<std::mutex> hold(s_testLock);
    s_test = settings;
  }
  std::lock_guard<std::mutex> hold(s_loadLock);
  s_curl.store(nullptr, std::memory_order_release);
}

bool available() { return curl().usable; }

Response fetch(const Request& request) {
  Response response;
  const Curl& c = curl();
  if (!c.usable) {
    response.error = "libcurl could not be loaded";
    return response;
  }
  CURL* h = c.init();
  if (!h) {
    response.error = "libcurl gave no handle";
    return response;
  }
  const TestSettings test = testSettings();
  Transfer t{c, h, request, response};
  char reason[CURL_ERROR_SIZE] = {};
  c.setopt(h, CURLOPT_ERRORBUFFER, reason);
  c.setopt(h, CURLOPT_URL, request.url.c_str());
  c.setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
  c.setopt(h, CURLOPT_WRITEFUNCTION, curlWrite);
  c.setopt(h, CURLOPT_WRITEDATA, &t);
  c.setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.setopt(h, CURLOPT_XFERINFOFUNCTION, curlProgress);
  c.setopt(h, CURLOPT_XFERINFODATA, &t);
  // An HTTP client: no file://, no other schemes from an address we were given.
  limitProtocols(c, h, CURLOPT_PROTOCOLS_STR, CURLOPT_PROTOCOLS, "http,https", long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  // A POST's body (a password, a token) must not travel on to wherever a 307
  // or 308 points, so a POST gets the redirect itself back. Other requests
  // follow, to https only; where that cannot be asked for, they do not.
  const bool post = !request.body.empty();
  if (!post && limitProtocols(c, h, CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS, "https",
                              long(CURLPROTO_HTTPS))) {
    c.setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    c.setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  }
  c.setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  if (request.timeout >= 1) c.setopt(h, CURLOPT_TIMEOUT, long(request.timeout));
  c.setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.setopt(h, CURLOPT_LOW_SPEED_TIME, long(test.lowSpeedSeconds));
  if (!test.caFile.empty()) c.setopt(h, CURLOPT_CAINFO, test.caFile.c_str());

  curl_slist* headers = nullptr;
  bool listed = true;
  auto add = [&](const std::string& line) {
    curl_slist* longer = c.slistAppend(headers, line.c_str());
    if (longer)
      headers = longer;
    else
      listed = false;
  };
  if (post) {
    add("Content-Type: " + (request.contentType.empty() ? std::string(kDefaultContentType) : request.contentType));
    c.setopt(h, CURLOPT_POST, 1L);
    // With its length, so the body may hold NUL bytes.
    c.setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    c.setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  for (const std::string& line : request.headers) add(line);
  if (headers) c.setopt(h, CURLOPT_HTTPHEADER, headers);

  if (!listed) {
    response.error = "out of memory for the header lines";
  } else {
    const CURLcode result = c.perform(h);
    response.ok = result == CURLE_OK;
    if (response.ok) {
      long code = 0;
      c.getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      response.status = int(code);
    } else if (t.abort) {
      response.error = "stopped by the caller";
    } else {
      response.error = reason[0] ? reason : "libcurl error " + std::to_string(int(result));
    }
  }
  c.slistFree(headers);
  c.cleanup(h);
  return response;
}

}  // namespace rt::http
