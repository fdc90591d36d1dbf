// The trigger self test of an automated run, on its own virtual pad: the
// curve along the trigger's travel, the click at the profile's threshold,
// and a click bound at half travel moved back to it. It steps on the
// steady clock (a step every 0.5 s), so it is slow.
#include <chrono>
#include <sstream>
#include <thread>

#include "child.h"
#include "input_fixture.h"

namespace inputtest {
namespace {

class TriggerSelfTest : public Input {};

TEST_F(TriggerSelfTest, WalksTheCurveAndTheClick) {
  qvtest::setEnv("J5_INPUT", "");
  qvtest::setEnv("J5_TRIGGER_TEST", "0");
  start();
  std::string log;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log.find("right trigger at   0%", log.find("at  97%", log.find("at  60%"))) == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    retrace();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    log += takeLog();
  }
  unsetenv("J5_TRIGGER_TEST");
  unsetenv("J5_INPUT");
  // Depth d reaches SDL as round(d x 65535 - 32768); the byte the game gets is
  // the curve min(round((v / 255 - 0.04) / 0.9106821 x 140 + 30), 170) past the
  // 4 % band; past the click (31151 / 32767) the pad reads 180, a digital
  // press.
  static const char* const kLines[] = {
      "at 100%: port 1 trigger R 180, R click 1", "at   0%: port 1 trigger R   0, R click 0",
      "at   2%: port 1 trigger R   0, R click 0", "at  25%: port 1 trigger R  62, R click 0",
      "at  50%: port 1 trigger R 100, R click 0", "at  75%: port 1 trigger R 139, R click 0",
      "at  90%: port 1 trigger R 162, R click 0", "at  94%: port 1 trigger R 169, R click 0",
      "at  97%: port 1 trigger R 180, R click 1", "at   0%: port 1 trigger R   0, R click 0",
      "at   0%: port 1 trigger R   0, R click 0", "at  60%: port 1 trigger R 116, R click 0",
      "at  97%: port 1 trigger R 180, R click 1", "at   0%: port 1 trigger R   0, R click 0"};
  std::string got;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find("trigger test: right trigger "); at != std::string::npos)
      got += line.substr(at + 28) + "\n";
  std::string want;
  for (const char* l : kLines) want += std::string(l) + "\n";
  EXPECT_EQ(got, want) << log;
  EXPECT_NE(log.find("trigger test: R click bound at half travel (ok)"), std::string::npos) << log;
}

}  // namespace
}  // namespace inputtest
