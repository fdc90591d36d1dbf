#pragma once
// Until the settings file lands: the fields the hardware reads, at their
// defaults. Tests may change them through the reference.

namespace rt::settings {

struct Settings {
  bool fast_disc = true;
};

Settings& get();

}  // namespace rt::settings
