#pragma once
// Test hooks of the updater.
#include <string>

namespace rt::update {

struct TestSettings {
  // Replaces the release service's API address ("http://127.0.0.1:port").
  std::string apiBase;
};

void setForTest(const TestSettings& settings);

// Waits until no check or installation runs.
void waitForWorkers();

// Waits for running workers, then puts the record, the version and the
// switches read once back to how a fresh process has them.
void resetForTest();

}  // namespace rt::update
