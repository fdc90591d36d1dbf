#pragma once
// One blocking HTTP or HTTPS request on the caller's thread, through libcurl
// loaded at run time. Without libcurl every request fails at once.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/base/types.h"

namespace rt::http {

struct Request {
  std::string url;
  // Non-empty makes the request a POST. A POST never follows a redirect:
  // the answer (a 307, say) comes back as it is.
  std::string body;
  // Of the body; empty means "application/x-www-form-urlencoded".
  std::string contentType;
  std::string userAgent;
  // Complete header lines ("Name: value"), sent in this order.
  std::vector<std::string> headers;
  // Seconds for the whole transfer; 0 or less: no limit.
  int timeout = 0;
  // When set, the body goes here instead of into Response::body.
  FILE* file = nullptr;
  // After each piece of body: (bytes so far, expected total or 0); false aborts.
  std::function<bool(u64 received, u64 total)> progress;
};

struct Response {
  // The transfer completed, whatever the HTTP status.
  bool ok = false;
  int status = 0;
  // Empty with Request::file; what arrived when the transfer failed.
  std::string body;
  // Why the transfer failed, for the log; empty when `ok`.
  std::string error;
};

// Blocks until the transfer ends. Redirects are followed for GETs only and
// only to https addresses; a refused redirect fails the request.
Response fetch(const Request& request);

// Loads libcurl on the first call (logging once when it is missing) and
// tells whether requests can work at all.
bool available();

}  // namespace rt::http
