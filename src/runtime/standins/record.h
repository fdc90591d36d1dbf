#pragma once
// Stand-ins note their calls here while recording is on, so tests can see
// which pieces not built yet were called, and in what order.
#include <string>
#include <vector>

namespace rt::standin {

// Notes a call while recording; otherwise does nothing.
void record(const char* what);
// Clears the record and starts recording.
void startRecording();
// Stops recording and returns what was noted, oldest first.
std::vector<std::string> stopRecording();

}  // namespace rt::standin
