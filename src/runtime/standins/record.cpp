#include "runtime/standins/record.h"

#include <utility>

namespace rt::standin {

namespace {
// Off unless a test asks: the program calls these every frame for hours.
bool s_on = false;
std::vector<std::string> s_calls;
}  // namespace

void record(const char* what) {
  if (s_on) s_calls.emplace_back(what);
}

void startRecording() {
  s_calls.clear();
  s_on = true;
}

std::vector<std::string> stopRecording() {
  s_on = false;
  return std::exchange(s_calls, {});
}

}  // namespace rt::standin
