/*
 * Gathers host facts from small text files and uname, and logs them at start-up. find_field picks
 * one trimmed value out of a file, and version_from joins the distribution's name with the kernel
 * release for both the log block and the version string. A fact that cannot be read gets a
 * fallback, so the remaining lines are still logged.
 */
#include "zezedo/lib/core/system_info.hpp"

#include <sys/utsname.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "zezedo/lib/core/logging.hpp"

namespace zezedo {
namespace {

constexpr Module Log{"zezedo::system_info"};

std::string trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The value after `key` and its separator on the first line that starts
// with it ("model name\t: X", "MemTotal: N kB", "PRETTY_NAME=X").
std::optional<std::string> find_field(const char* file, std::string_view key, char separator) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    const size_t sep = line.find(separator, key.size());
    // Only blanks may stand between key and separator, so a longer name that merely begins with
    // the key is passed over and the search goes on.
    if (sep == std::string::npos || trim(std::string_view(line).substr(key.size(), sep - key.size())) != "")
      continue;
    return trim(std::string_view(line).substr(sep + 1));
  }
  return std::nullopt;
}

std::string unquote(std::string text) {
  // The size test keeps a lone quote character from being taken as both ends of a pair.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    return text.substr(1, text.size() - 2);
  return text;
}

std::optional<utsname> host_uname() {
  utsname uts{};
  if (uname(&uts) != 0) return std::nullopt;
  return uts;
}

std::string version_from(const char* osRelease, const std::optional<utsname>& uts) {
  std::string name = unquote(find_field(osRelease, "PRETTY_NAME", '=').value_or(""));
  std::string kernel = uts ? std::string(uts->release) : std::string();
  // With name X and release 6.1 the result is "X (kernel 6.1)"; without a name it is "kernel 6.1",
  // and with neither "Unknown".
  if (name.empty()) return kernel.empty() ? "Unknown" : "kernel " + kernel;
  return kernel.empty() ? name : name + " (kernel " + kernel + ")";
}

}  // namespace

namespace detail {

std::string system_version_string() { return version_from(SystemSources{}.osRelease, host_uname()); }

void log_system_information(const SystemSources& sources) {
  // x86 names it "model name"; arm64 kernels give no name, only "CPU part".
  std::string cpu;
  // A line that is present but has an empty value counts as missing.
  if (auto model = find_field(sources.cpuinfo, "model name", ':'); model && !model->empty()) {
    cpu = *model;
  } else {
    Log.error("No \"model name\" in {}", sources.cpuinfo);
    cpu = "Unknown";
  }
  Log.info("CPU model: {}", cpu);

  uint64_t bytes = 0;
  if (auto total = find_field(sources.meminfo, "MemTotal", ':')) {
    // strtoull stops at the blank before the unit, so "16384 kB" yields 16777216 bytes, logged as
    // 16 MiB.
    bytes = std::strtoull(total->c_str(), nullptr, 10) * 1024;  // the kernel counts in kB
  } else {
    Log.error("No \"MemTotal\" in {}", sources.meminfo);
  }
  Log.info("Memory: {} MiB", bytes >> 20);

  // One uname result serves both lines below; when the call fails, each has its own fallback text.
  const std::optional<utsname> uts = host_uname();
  Log.info("Architecture: {}", uts ? uts->machine : "unknown");
  Log.info("OS: {} {}", uts ? uts->sysname : "Linux", version_from(sources.osRelease, uts));
}

}  // namespace detail

void log_system_information() { detail::log_system_information(detail::SystemSources{}); }

}  // namespace zezedo
