#pragma once
// Test hooks of the achievements client.
#include <chrono>
#include <string>

#include "runtime/base/types.h"

namespace rt::ra {

struct WebLoginTimes {
  std::chrono::milliseconds lifetime{600000};
  std::chrono::milliseconds afterOk{8000};
  int port = 47863;
};
// The sign-in page's times and port, and the random source it reads.
void setWebLoginForTest(const WebLoginTimes& times, const std::string& randomSource = "/dev/urandom");

// The client's clock for retries and pings (milliseconds).
void setClockForTest(u64 (*now)());

// Form decoding of the sign-in page's login body.
std::string webFormValue(const std::string& body, const std::string& name);

}  // namespace rt::ra
