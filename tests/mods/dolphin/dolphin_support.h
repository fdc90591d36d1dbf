#pragma once
// What the Dolphin-import tests share: a folder shaped like Dolphin's user
// folder, files on disk, and an environment put back after each test.
#include <stdlib.h>

#include <filesystem>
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

}  // namespace dolphintest
