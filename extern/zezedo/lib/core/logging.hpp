#pragma once
// Every line of the layer goes through log_internal, by way of a named
// module that filters by level and formats.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "zezedo/lib/core/internal.hpp"

namespace zezedo {

// Hands the line to the host's callback, or prints "[level] [module] message"
// on stderr. Does not filter.
void log_internal(ZezedoLogLevel level, const char* module, const char* message, uint32_t length);

// "debug" … "fatal", "unknown" for anything else.
const char* log_level_name(ZezedoLogLevel level);

struct Module {
  const char* name;

  template <typename... Args>
  void report(ZezedoLogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    if (level < g_config.logLevel) return;
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
    log_internal(level, name, text.data(), static_cast<uint32_t>(text.size()));
  }
  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    report(ZEZEDO_LOG_DEBUG, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    report(ZEZEDO_LOG_INFO, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    report(ZEZEDO_LOG_WARNING, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    report(ZEZEDO_LOG_ERROR, format, std::forward<Args>(args)...);
  }
  // The host's callback may end the process itself; if it returns, abort.
  template <typename... Args>
  [[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) const {
    report(ZEZEDO_LOG_FATAL, format, std::forward<Args>(args)...);
    std::abort();
  }
};

}  // namespace zezedo
