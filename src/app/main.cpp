// The quorvane program: start-up runs every step in order and hands the main
// thread to the guest for good.
#include <cstdio>
#include <cstring>

#include "session/session.h"

#ifndef QV_VERSION
// Used only when the build does not define the version itself.
#define QV_VERSION "0.0.0"
#endif

namespace {

const char kUsage[] =
    "Usage: quorvane [options]\n"
    "Plays Caldrith from your own disc image.\n"
    "\n"
    "  --disc <image>           the disc image to start (.iso, .gcm, .rvz or .wia)\n"
    "  --launcher               open the launcher before the game\n"
    "  --no-launcher            start the game at once\n"
    "  --fullscreen             start in full screen\n"
    "  --trace                  record guest calls for crash reports\n"
    "  --import-dolphin[=list]  import saves, codes and texture packs from Dolphin, then exit\n"
    "  --version                print the version and exit\n"
    "  -h, --help               print this text and exit\n"
    "\n"
    "Settings live in settings.ini in the user folder; environment switches\n"
    "beginning J5_ are for debugging (J5_NO_AUDIO=1, J5_AUDIO_DUMP=out.wav, ...).\n";

}  // namespace

int main(int argc, char** argv) {
  // The scan skips the program name, and the first of these switches wins: "--launcher --version"
  // prints the version and returns before anything starts. Other arguments pass without complaint
  // here, since run gets the whole command line unchanged.
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--version")) {
      printf("quorvane %s\n", QV_VERSION);
      return 0;
    }
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      // fputs adds no newline, so the text has to end with its own.
      fputs(kUsage, stdout);
      return 0;
    }
  }
  rt::startup::run(argc, argv);
}
