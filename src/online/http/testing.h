#pragma once
// Test hooks of the HTTP client.
#include <string>
#include <vector>

namespace rt::http {

struct TestSettings {
  // The names the loader tries, in order; empty keeps the usual ones. The
  // next request loads the library again with them.
  std::vector<std::string> libraries;
  // A CA bundle to trust instead of the system's (a loopback TLS server's).
  std::string caFile;
  // How long a transfer may stay below 1 byte per second.
  int lowSpeedSeconds = 30;
};

void setForTest(const TestSettings& settings);

}  // namespace rt::http
