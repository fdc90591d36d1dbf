/*
 * Delivers finished messages to the host's callback, or to stderr when none is set. Level
 * filtering has already happened in Module::report.
 */
#include "zezedo/lib/core/logging.hpp"

#include <cstdio>

namespace zezedo {

const char* log_level_name(ZezedoLogLevel level) {
  switch (level) {
    case ZEZEDO_LOG_DEBUG: return "debug";
    case ZEZEDO_LOG_INFO: return "info";
    case ZEZEDO_LOG_WARNING: return "warning";
    case ZEZEDO_LOG_ERROR: return "error";
    case ZEZEDO_LOG_FATAL: return "fatal";
  }
  return "unknown";
}

// The message comes with its length because the fmt buffer behind it has no terminating zero; a
// callback must respect that length too.
void log_internal(ZezedoLogLevel level, const char* module, const char* message, uint32_t length) {
  if (!module) module = "";
  if (g_config.logCallback) {
    g_config.logCallback(level, module, message, length);
    return;
  }
  // One write per line, so lines from several threads do not interleave.
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), "[{}] [{}] {}\n", log_level_name(level), module,
                 std::string_view(message, length));
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace zezedo
