// The logo and intro skip: the boot, the logos and the memory-card check run
// fast and hidden, Start is held through the intro movie, and the picture
// comes back on the title screen. Every way out ends at normal speed with
// picture and sound back and a line that says why.
#include <string>

#include "game/game.h"
#include "game/upper.h"
#include "runtime/base/log.h"
#include "runtime/hw/ai.h"
#include "runtime/hw/card.h"
#include "runtime/hw/di.h"
#include "runtime/hw/vi.h"
#include "runtime/settings/settings.h"

namespace rt {

namespace {

enum Boot : int { kUndecided = 0, kLogos = 1, kAwaitIntro = 2, kIntro = 3, kAwaitTitle = 4, kDone = 5 };

constexpr int kFastRate = 600, kNormalRate = 60;
constexpr f64 kFastSpeed = 10.01;
// Bounds of every wait, in retraces.
constexpr u32 kLogosBound = 3000;
constexpr u32 kCardQuestion = 91;
constexpr u32 kPressEvery = 30, kPressHeld = 8;
constexpr int kPressBound = 20;
constexpr u32 kTitleBound = 601;

// The step's own memory: when the current state began, the memory-card
// command count at the start, the Start presses counted in the intro and
// whether the card check's question was shown.
struct Skip {
  u32 since = 0, startCard = 0;
  int presses = 0;
  bool asked = false;
};
Skip s_skip;

void holdStart(bool hold) {
  if (auto fn = game::upper().holdStartForGame) fn(hold);
}

bool early(const std::string& a) { return a.empty() || a == "init" || a == "n_title"; }
bool intro(const std::string& a) { return a == "demo50a"; }

void enter(int state, u32 now) {
  s_boot = state;
  s_skip.since = now;
}

void goFast() {
  s_mute = s_fast = s_hide = true;
  bootApply();
}

void notTheIntro(const std::string& a) { bootShow(("stage " + a + " before the intro: nothing to skip").c_str()); }

void logosStep(const std::string& a, u32 now, u32 elapsed) {
  if (cardCommandCount() != s_skip.startCard) {
    logf("skip", "logos skipped: the memory card check after %u retraces (%.1f s of the game's time)", elapsed,
         double(elapsed) * 1001.0 / 60000.0);
    s_fast = false;
    bootApply();
    enter(kAwaitIntro, now);
  } else if (!early(a) && !intro(a)) {
    notTheIntro(a);
  } else if (elapsed > kLogosBound) {
    bootShow("the logos did not end in time: left to play");
  } else if (intro(a)) {
    enter(kAwaitIntro, now);  // still fast: the intro step sets it again
  }
}

void awaitIntroStep(const std::string& a, u32 now, u32 elapsed) {
  if (intro(a)) {
    enter(kIntro, now);
    s_skip.presses = 0;
    goFast();
  } else if (!early(a)) {
    notTheIntro(a);
  } else if (!s_skip.asked && elapsed >= kCardQuestion) {
    // The check waits for the player: it must be asking something.
    s_skip.asked = true;
    s_mute = s_hide = false;
    bootApply();
    logf("skip", "the memory card check is asking something: shown");
  }
}

void introStep(const std::string& a, const std::string& b, u32 now, u32 elapsed) {
  if (!intro(a)) {
    holdStart(false);
    logf("skip", "intro skipped (Start pressed %d time%s): stage %s", s_skip.presses, s_skip.presses == 1 ? "" : "s",
         a.c_str());
    s_mute = s_fast = false;
    bootApply();
    enter(kAwaitTitle, now);
    return;
  }
  if (!intro(b)) return;  // the intro is still loading
  if (elapsed % kPressEvery == 0) {
    // The twentieth press is the last: the intro that has not taken Start
    // by then will not.
    if (++s_skip.presses >= kPressBound) {
      bootShow("the intro did not take Start: left to play");
      return;
    }
  }
  holdStart(elapsed % kPressEvery < kPressHeld);
}

void awaitTitleStep(const std::string& a, const std::string& b, u32 elapsed) {
  if (a == b) {
    bootShow(("title screen shown: stage " + a).c_str());
  } else if (elapsed >= kTitleBound) {
    bootShow("the title took long to load: shown");
  }
}

}  // namespace

int s_boot = kUndecided;
bool s_hide = false, s_fast = false, s_mute = false;

bool cinematicSkip() { return s_hide; }
int bootSkipState() { return s_boot; }

void bootApply() {
  if (s_fast) {
    viSetRate(kFastRate);
    setAudioSpeed(kFastSpeed, s_mute);
    setDvdBoost(kFastSpeed);
  } else {
    viSetRate(kNormalRate);
    setAudioSpeed(1.0, s_mute);
    setDvdBoost(1.0);
  }
}

void bootShow(const char* reason) {
  holdStart(false);
  s_mute = s_fast = s_hide = false;
  bootApply();
  s_boot = kDone;
  logf("skip", "%s", reason);
}

void bootSkipTick() {
  if (s_boot == kDone) return;
  const u32 now = viRetraceCount();
  if (s_boot == kUndecided) {
    if (!settings::get().skip_logos) {
      s_boot = kDone;
      return;
    }
    enter(kLogos, now);
    s_skip.startCard = cardCommandCount();
    goFast();
    logf("skip", "skipping the logos and the intro (Skip intro logos)");
    return;
  }
  const std::string a = stageName("StageSlotA"), b = stageName("StageSlotB");
  const u32 elapsed = now - s_skip.since;
  switch (s_boot) {
    case kLogos:
      return logosStep(a, now, elapsed);
    case kAwaitIntro:
      return awaitIntroStep(a, now, elapsed);
    case kIntro:
      return introStep(a, b, now, elapsed);
    case kAwaitTitle:
      return awaitTitleStep(a, b, elapsed);
  }
}

}  // namespace rt
