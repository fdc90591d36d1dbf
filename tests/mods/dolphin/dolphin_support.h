#pragma once
// What the Dolphin-import tests share: a folder shaped like Dolphin's user
// folder, files on disk, and an environment put back after each test.
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card_support.h"
#include "env_scope.h"
#include "runtime/base/userdir.h"
#include "tempdir.h"

namespace dolphintest {

using cardtest::Bytes;

inline void writeBytes(const std::string& path, const Bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline void writeText(const std::string& path, const std::string& text) { writeBytes(path, Bytes(text.begin(), text.end())); }
inline Bytes readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}

using modstest::EnvScope;

#ifdef QV_DOLPHIN
// Dolphin boots `program` (by default the spinning one) with its user
// folder `user` (empty: the one it makes in HOME) and the
// given settings, and is stopped after `seconds`; on a busy machine it may
// not have come far enough, so each further try waits longer.
inline std::string runDolphin(const std::string& work, const std::string& user, const std::string& settings,
                              const std::function<bool(const std::string& log)>& enough,
                              const std::string& program = QV_IDLE_ELF) {
  std::string log;
  for (int seconds : {8, 30, 90}) {
    const std::string cmd = "cd " + work + " && mkdir -p home && HOME=" + work + "/home timeout -s TERM " +
                            std::to_string(seconds) + " " + std::string(QV_DOLPHIN) + " -p headless -v Null " +
                            (user.empty() ? "" : "-u " + user) + " " +
                            settings + " -C 'Dolphin.DSP.Backend=No Audio Output' -e " + program +
                            " >dolphin.log 2>&1";
    (void)!system(cmd.c_str());
    // Without its status lines.
    const Bytes out = readBytes(work + "/dolphin.log");
    log.clear();
    const std::string text(out.begin(), out.end());
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (line.find("FPS:") == std::string::npos) log += line + "\n";
      at = end + 1;
    }
    if (enough(log)) break;
  }
  return log;
}
#endif

}  // namespace dolphintest
