#pragma once
// Between the two halves of the debugging aids: the start-up parser of the
// store watch hands J5_LOGFN to the call trace.

namespace rt {

// Replaces the logged functions with those of a J5_LOGFN value (null: none);
// switches tracing on when it names at least one.
void traceParseLogFns(const char* text);

}  // namespace rt
