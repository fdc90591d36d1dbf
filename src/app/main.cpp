// The quorvane program. Until the start-up sequence lands it sets up the
// guest machine's memory and reports what it has.
#include <cstdio>
#include <cstring>

#include "runtime/dispatch.h"
#include "runtime/events.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/quit.h"
#include "runtime/sessionlog.h"
#include "runtime/timebase.h"
#include "runtime/trace.h"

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
  rt::s_argv = argv;
  // The time base starts first so that every log line is stamped from it.
  rt::eventsInit();
  rt::startSessionLog();
  rt::installProcessHandlers();
  rt::s_t0Tb = rt::tbNow();
  rt::logf("main", "quorvane %s", QV_VERSION);
  rt::debugInit();
  rt::traceFlagsApply();
  if (!rt::memInit()) rt::fatal("could not reserve the guest address space");
  rt::tableInit();
  rt::HostLayout layout = rt::hostLayout();
  rt::logf("mem", "guest memory at %p, image at %llx, code digest %016llx", static_cast<void*>(rt::g_base),
           static_cast<unsigned long long>(layout.imageBase), static_cast<unsigned long long>(layout.codeDigest));
  rt::logf("main", "no game to boot yet");
  rt::quit(0);
}
