#pragma once
// Until the memory card lands: lets tests stand in for a card write.

namespace rt::standin {

// Called by rt::cardFlushNow, one call at a time, as the real card's flush
// is; null does nothing.
void setCardFlushHook(void (*hook)());

}  // namespace rt::standin
