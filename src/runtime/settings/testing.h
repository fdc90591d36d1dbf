#pragma once
// Test hooks of the settings file: point it at a scratch folder and a fake
// DMI folder, and start again from the defaults.
#include <string>

namespace rt::settings {

// The record back to its defaults; no path, no overrides, notices unsaid.
void resetForTest();
// The folder load() takes settings.ini from instead of rt::mods::userDir().
void setUserDirForTest(const std::string& dir);
// The folder dmiField() reads instead of "/sys/devices/virtual/dmi/id/".
void setDmiRootForTest(const std::string& dir);
// The file load() chose; empty when none is read or written.
const std::string& settingsPath();

}  // namespace rt::settings
