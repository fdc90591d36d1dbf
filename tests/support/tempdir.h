#pragma once
// A fresh folder under /tmp for one test, removed with all it holds.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qvtest {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qv") {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // A path inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qvtest
