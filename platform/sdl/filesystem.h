#pragma once
// The program's own folder, the per-user folders and path operations.
#include "platform/sdl/stdinc.h"

namespace sdl3 {

enum Folder {
  FOLDER_HOME,
  FOLDER_DESKTOP,
  FOLDER_DOCUMENTS,
  FOLDER_DOWNLOADS,
  FOLDER_MUSIC,
  FOLDER_PICTURES,
  FOLDER_PUBLICSHARE,
  FOLDER_SAVEDGAMES,
  FOLDER_SCREENSHOTS,
  FOLDER_TEMPLATES,
  FOLDER_VIDEOS,
  FOLDER_COUNT
};

// The folder of the running executable, ending in '/'; kept by the layer.
const char* GetBasePath();
// The per-user data folder for the organisation (may be null or empty) and
// application, created when missing, ending in '/'; free with sdl3::free.
char* GetPrefPath(const char* org, const char* app);
// One of the user's folders, ending in '/'; kept by the layer; null when
// the system names none.
const char* GetUserFolder(Folder folder);

// Creates the directory and any missing parents; true when it exists.
bool CreateDirectory(const char* path);
// Replaces `newpath` with `oldpath` in one step.
bool RenamePath(const char* oldpath, const char* newpath);
bool RemovePath(const char* path);

}  // namespace sdl3
