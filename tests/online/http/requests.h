/*
 * Builds client requests for the HTTP tests, with at as the base of the other two.
 */
#pragma once
// Requests as the tests make them.
#include <cstdio>
#include <string>

#include "online/http/http.h"

namespace httptest {

inline rt::http::Request at(const std::string& url, const std::string& body = "") {
  rt::http::Request r;
  r.url = url;
  r.body = body;
  return r;
}

// The caller keeps ownership of file and closes it after the fetch.
inline rt::http::Request into(const std::string& url, FILE* file) {
  rt::http::Request r = at(url);
  r.file = file;
  return r;
}

// 0 seconds means no limit.
inline rt::http::Request limited(const std::string& url, int seconds) {
  rt::http::Request r = at(url);
  r.timeout = seconds;
  return r;
}

}  // namespace httptest
