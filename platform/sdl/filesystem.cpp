/*
 * Finds the folders a program needs on Linux, and creates, renames or removes paths. The per-user
 * folders come from environment variables that hold absolute paths and from the desktop's
 * user-dirs.dirs file. Folder results end in a slash, so a caller can append a file name directly.
 * GetPrefPath and CreateDirectory share makeDirs and differ in the mode they pass. Failures set
 * the layer's error text and come back as null or false.
 */
#include "platform/sdl/filesystem.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/sdl/init.h"

namespace sdl3 {
namespace {

// The copy comes from malloc because sdl3::free hands it to std::free. Null when memory runs out.
char* copyOut(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The XDG rules: an empty or relative value means unset.
const char* absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? v : nullptr;
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// The value of one XDG_*_DIR line of user-dirs.dirs: "$HOME/x" or "/x".
bool userDirsEntry(const char* key, const std::string& home, std::string& out) {
  std::string file;
  // home already ends in a slash here, so only the XDG_CONFIG_HOME path adds one.
  if (const char* c = absoluteEnv("XDG_CONFIG_HOME"))
    file = std::string(c) + "/user-dirs.dirs";
  else
    file = home + ".config/user-dirs.dirs";
  FILE* f = fopen(file.c_str(), "r");
  if (!f) return false;
  char line[4096];
  bool found = false;
  const size_t keyLen = std::strlen(key);
  while (fgets(line, sizeof line, f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // Testing for '=' right after the key keeps a longer name with the same beginning from
    // matching.
    if (std::strncmp(p, key, keyLen) != 0 || p[keyLen] != '=') continue;
    p += keyLen + 1;
    std::string v = p;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // home brings its own slash, so the one after $HOME is dropped: with home "/home/u/",
    // "$HOME/Music" loses 6 characters and becomes "/home/u/Music", while a bare "$HOME" loses 5
    // and becomes "/home/u/".
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(v.size() > 5 && v[5] == '/' ? 6 : 5);
    if (v.empty() || v[0] != '/') continue;
    // The loop goes on after a match, so the last usable line for the key wins.
    out = withSlash(v);
    found = true;
  }
  fclose(f);
  return found;
}

bool makeDirs(const char* path, mode_t mode);

}  // namespace

const char* GetBasePath() {
  static std::once_flag once;
  static std::string base;
  std::call_once(once, [] {
    char buf[4096];
    // readlink writes no terminator, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    buf[n] = 0;
    std::string exe = buf;
    size_t slash = exe.rfind('/');
    if (slash != std::string::npos) base = exe.substr(0, slash + 1);
  });
  // The lookup runs once per process; after a failure base stays empty and each later call reports
  // the error again.
  if (base.empty()) {
    SetError("Couldn't find the executable's folder");
    return nullptr;
  }
  return base.c_str();
}

char* GetPrefPath(const char* org, const char* app) {
  if (!app || !*app) {
    SetError("Parameter 'app' is invalid");
    return nullptr;
  }
  std::string base;
  if (const char* data = absoluteEnv("XDG_DATA_HOME")) {
    base = data;
  } else {
    const char* home = absoluteEnv("HOME");
    if (!home) {
      SetError("Neither XDG_DATA_HOME nor HOME is set to a folder");
      return nullptr;
    }
    base = std::string(home) + "/.local/share";
  }
  std::string path = withSlash(base);
  // With HOME "/home/u", org "Org" and app "Game" the result is "/home/u/.local/share/Org/Game/";
  // without an org that level is left out.
  if (org && *org) path += std::string(org) + "/";
  path += std::string(app) + "/";
  // Private to the user, as SDL makes it.
  if (!makeDirs(path.c_str(), 0700)) return nullptr;
  return copyOut(path);
}

const char* GetUserFolder(Folder folder) {
  // The user-dirs.dirs key of each folder; saved games and screenshots have none.
  static const char* const kKeys[FOLDER_COUNT] = {
      nullptr,         "XDG_DESKTOP_DIR",   "XDG_DOCUMENTS_DIR",   "XDG_DOWNLOAD_DIR",
      "XDG_MUSIC_DIR", "XDG_PICTURES_DIR",  "XDG_PUBLICSHARE_DIR", nullptr,
      nullptr,         "XDG_TEMPLATES_DIR", "XDG_VIDEOS_DIR"};
  // The layer keeps each answer, as SDL3 does; a later call may update it.
  static std::mutex lock;
  static std::string answers[FOLDER_COUNT];
  if (folder < 0 || folder >= FOLDER_COUNT) {
    SetError("Invalid folder");
    return nullptr;
  }
  const char* homeEnv = absoluteEnv("HOME");
  if (!homeEnv) {
    SetError("No home folder: HOME is not set to a folder");
    return nullptr;
  }
  const std::string home = withSlash(homeEnv);
  std::string out;
  if (folder == FOLDER_HOME) {
    out = home;
  } else if (!kKeys[folder] || !userDirsEntry(kKeys[folder], home, out)) {
    // Reached when the folder has no key, the file can't be opened or no line in it is usable.
    if (folder == FOLDER_DESKTOP) {
      out = home + "Desktop/";  // xdg-user-dirs' fallback for the desktop
    } else {
      SetError("The system names no folder of that kind");
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> g(lock);
  answers[folder] = out;
  return answers[folder].c_str();
}

namespace {
bool makeDirs(const char* path, mode_t mode) {
  std::string p = path;
  // Starting at 1 keeps a leading slash from giving an empty part: "/a/b" creates "/a", then
  // "/a/b". Parts that exist already are passed over.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i != p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      return SetError("Couldn't create folder %s: %s", part.c_str(), std::strerror(errno));
  }
  // EEXIST is also what mkdir gives for a plain file, so the finished path is checked to be a
  // folder.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return SetError("%s is not a folder", path);
  return true;
}
}  // namespace

bool CreateDirectory(const char* path) {
  if (!path || !*path) return SetError("Parameter 'path' is invalid");
  return makeDirs(path, 0770);
}

bool RenamePath(const char* oldpath, const char* newpath) {
  if (!oldpath || !*oldpath) return SetError("Parameter 'oldpath' is invalid");
  if (!newpath || !*newpath) return SetError("Parameter 'newpath' is invalid");
  if (rename(oldpath, newpath) != 0)
    return SetError("Couldn't rename %s to %s: %s", oldpath, newpath, std::strerror(errno));
  return true;
}

bool RemovePath(const char* path) {
  if (!path || !*path) return SetError("Parameter 'path' is invalid");
  // remove takes files and empty folders; a folder with contents fails here.
  if (remove(path) != 0) {
    if (errno == ENOENT) return true;  // already gone, as SDL3 counts it
    return SetError("Couldn't remove %s: %s", path, std::strerror(errno));
  }
  return true;
}

}  // namespace sdl3
