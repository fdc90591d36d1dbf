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

// Sets variables for the test's life and puts the old values back; the
// user folder is worked out again either way.
class EnvScope {
 public:
  EnvScope() = default;
  ~EnvScope() {
    for (auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    rt::mods::userDirResetForTest();
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;
  // Null unsets.
  void set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
    rt::mods::userDirResetForTest();
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace dolphintest
