// The quorvane program: start-up runs every step in order and hands the main
// thread to the guest for good.
#include <cstdio>
#include <cstring>

#include "session/session.h"

#ifndef QV_VERSION
#define QV_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--version")) {
      printf("quorvane %s\n", QV_VERSION);
      return 0;
    }
  }
  rt::startup::run(argc, argv);
}
