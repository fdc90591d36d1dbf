// Until the settings file lands: defaults only.
#include "runtime/standins/settings_standin.h"

namespace rt::settings {

Settings& get() {
  static Settings s;
  return s;
}

}  // namespace rt::settings
