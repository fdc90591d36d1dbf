#pragma once
// An Xvfb of the test's own on a free display, stopped by its process id.
// Other servers starting at the same moment can take the display it tried,
// so a start that reports no display is tried again.
#include <string>

#include <sys/types.h>

namespace qvtest {

class Xvfb {
 public:
  // `screen` as Xvfb takes it, e.g. "320x240x24".
  explicit Xvfb(const char* screen = "320x240x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", empty when no server started.
  const std::string& display() const { return display_; }

 private:
  void start(const char* screen);
  void stop();
  bool accepting(const std::string& number);
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace qvtest
