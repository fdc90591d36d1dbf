#pragma once
// The block of host facts that start-up logs.
#include <string>

namespace zezedo {

void log_system_information();

namespace detail {
// The distribution's name and version with the kernel release.
std::string system_version_string();

// Where the facts come from; tests point these at fixtures.
struct SystemSources {
  const char* cpuinfo = "/proc/cpuinfo";
  const char* meminfo = "/proc/meminfo";
  const char* osRelease = "/etc/os-release";
};
void log_system_information(const SystemSources& sources);
}  // namespace detail

}  // namespace zezedo
