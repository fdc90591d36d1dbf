/*
 * Flushes both stdio streams by hand, because _exit skips that step.
 */
#include <stdio.h>
#include <unistd.h>

#include "runtime/log.h"

namespace rt {

void quit(int status) {
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}

}  // namespace rt
