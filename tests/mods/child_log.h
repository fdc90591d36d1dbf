#pragma once
// A case run in a child that must end well, and what it logged.
#include <functional>
#include <string>

namespace modstest {

// The child's log without time stamps, without the sanitizers' note on
// where guest memory lies, and without the lines `drop` picks.
std::string childLog(const std::function<void()>& body,
                     const std::function<bool(const std::string& line)>& drop = nullptr);

}  // namespace modstest
