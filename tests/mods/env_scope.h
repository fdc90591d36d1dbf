#pragma once
// Environment variables set for a test's life and put back after it; the
// user folder is worked out again either way.
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "runtime/base/userdir.h"

namespace modstest {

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

}  // namespace modstest
