// Text-input sessions on a fake back end: which session owns text input,
// what the back end is told, the state notices, and where text goes.
#include <gtest/gtest.h>

#include "probe.h"
#include "zezedo/lib/input/router.hpp"

namespace {

using namespace zezedo::input;
using namespace inputtest;
using Log = std::vector<std::string>;

// Every call becomes one string in arrival order, so a test can compare the whole sequence at
// once. start() logs before it returns accept, so a refused start still shows up in calls.
class FakeBackend : public detail::TextInputBackend {
 public:
  bool start(const TextInputOptions& o) override {
    // The type is logged as its number: "start 0" for Text, "start 1" for Number.
    calls.push_back("start " + std::to_string(uint32_t(o.type)) + (o.multiline ? " multiline" : ""));
    return accept;
  }
  void stop() override { calls.push_back("stop"); }
  void clear_composition() override { calls.push_back("clear"); }
  void set_area(const std::optional<TextInputArea>& a) override {
    // The numbers are x, y, w, h and cursor, so at(1) logs "area 1,20,100,16,0"; an empty optional
    // logs "area none".
    calls.push_back(a ? "area " + std::to_string(a->x) + "," + std::to_string(a->y) + "," + std::to_string(a->w) + "," +
                            std::to_string(a->h) + "," + std::to_string(a->cursor)
                      : "area none");
  }
  Log calls;
  bool accept = true;
};

class TextSessions : public ::testing::Test {
 protected:
  // Clock::now is static and outlives a test, so it is set again here for each one.
  void SetUp() override {
    detail::reset();
    detail::set_clock(Clock::read);
    Clock::now = 1'000'000;
    detail::set_text_input_backend(&backend);
  }
  // The back end is a member of the fixture, so this reset still runs while the object behind the
  // registered pointer is alive.
  void TearDown() override {
    detail::reset();
    detail::set_clock(nullptr);
  }
  // Only x and the type vary, which lets x tell in the back end's log whose area was sent.
  static TextInputOptions at(int32_t x, TextInputType type = TextInputType::Text) {
    TextInputOptions o;
    o.type = type;
    o.area = TextInputArea{x, 20, 100, 16, 0};
    return o;
  }
  // What the layers heard of sessions, and nothing else.
  Log states() const {
    Log out;
    for (const std::string& line : log)
      if (line.find(": state ") != std::string::npos) out.push_back(line);
    return out;
  }
  // The event is static so that its address stays valid if the text is delivered after this call
  // returns. Its content is all zero; what differs between the two cases is whether dispatch()
  // gets a pointer or null.
  static void text(const std::string& t, uint64_t timestamp, bool fromSdl = true) {
    InputEvent e;
    e.source.id = keyboard_source().id;
    e.timestamp = timestamp;
    e.data = InputEvent::TextInput{t};
    static const sdl3::Event sdl{};
    detail::dispatch(std::move(e), fromSdl ? &sdl : nullptr);
  }
  FakeBackend backend;
  Log log;
};

TEST_F(TextSessions, TheHigherLayersSessionWinsAndEachLayerHearsOfItsOwn) {
  Probe high("high", 10, &log), low("low", 5, &log);
  const uint64_t a = begin_text_input(low.id(), at(1));
  const uint64_t b = begin_text_input(high.id(), at(2));
  EXPECT_EQ(text_input_state(a), TextInputState::Inactive);
  EXPECT_EQ(text_input_state(b), TextInputState::Active);
  const std::string sa = std::to_string(a), sb = std::to_string(b);
  // The notices carry the state as a number: 3 is Active, 2 Inactive and 0 None. Low goes 3 then
  // 2, and is told of its loss before high hears of its gain.
  EXPECT_EQ(states(), (Log{"low: state " + sa + " 3", "low: state " + sa + " 2", "high: state " + sb + " 3"}))
      << "low owned it alone until high asked";
  // Both sessions have the same type, so the change of owner shows no second start, just a clear
  // and the new area.
  EXPECT_EQ(backend.calls, (Log{"start 0", "area 1,20,100,16,0", "clear", "area 2,20,100,16,0"}));
  // Text goes to the owner only, and is never visited.
  log.clear();
  text("hé", Clock::now);
  EXPECT_EQ(log, (Log{"high: text hé"}));
}

TEST_F(TextSessions, ASecondSessionOfALayerEndsTheFirst) {
  Probe p("p", 0, &log);
  const uint64_t first = begin_text_input(p.id(), at(1));
  const uint64_t second = begin_text_input(p.id(), at(2));
  EXPECT_EQ(text_input_state(first), TextInputState::None);
  EXPECT_EQ(text_input_state(second), TextInputState::Active);
  const std::string s1 = std::to_string(first), s2 = std::to_string(second);
  // The replaced session ends with 0 (None), not 2, and does so before the second one becomes
  // Active.
  EXPECT_EQ(states(), (Log{"p: state " + s1 + " 3", "p: state " + s1 + " 0", "p: state " + s2 + " 3"}));
  end_text_input(second);
  EXPECT_EQ(states().back(), "p: state " + s2 + " 0");
  EXPECT_EQ(backend.calls.back(), "area none") << "nobody owns it: stopped, area cleared";
}

TEST_F(TextSessions, ALayerThatTakesTheKeyboardWithoutASessionKeepsTextFromTheLayersBelow) {
  Probe top("top", 10, &log), a("a", 5, &log), b("b", 1, &log);
  const uint64_t sa = begin_text_input(a.id(), at(1));
  const uint64_t sb = begin_text_input(b.id(), at(2));
  ASSERT_EQ(text_input_state(sa), TextInputState::Active);
  backend.calls.clear();
  top.captures = [](const InputSource& s) { return s.kind == InputSource::Kind::Keyboard; };
  // Called after captures changes, so that the owner is worked out again with the new answer. Top
  // has no session of its own, so both sessions below turn Inactive and the back end stops.
  reconcile();
  EXPECT_EQ(text_input_state(sa), TextInputState::Inactive);
  EXPECT_EQ(text_input_state(sb), TextInputState::Inactive);
  EXPECT_EQ(backend.calls, (Log{"clear", "stop", "area none"}));
}

TEST_F(TextSessions, LosingFocusStopsTextInputAndRegainingItStartsItAgain) {
  Probe p("p", 0, &log);
  const uint64_t s = begin_text_input(p.id(), at(7));
  backend.calls.clear();
  detail::focus_lost();
  // Inactive, not None: the session outlives the loss of focus, so focus_gained() can start it
  // again with its old options and no new begin_text_input().
  EXPECT_EQ(text_input_state(s), TextInputState::Inactive);
  EXPECT_EQ(backend.calls, (Log{"clear", "stop", "area none"}));
  backend.calls.clear();
  detail::focus_gained();
  EXPECT_EQ(text_input_state(s), TextInputState::Active);
  EXPECT_EQ(backend.calls, (Log{"start 0", "area 7,20,100,16,0"}));
}

TEST_F(TextSessions, ANewOwnerClearsTheCompositionAndGetsItsAreaEvenOfTheSameType) {
  Probe high("high", 10, &log), low("low", 5, &log);
  const uint64_t s = begin_text_input(high.id(), at(1));
  // Low asks while high owns text input, so its session has to wait; ending high's session below
  // hands ownership to it.
  begin_text_input(low.id(), at(2));
  backend.calls.clear();
  end_text_input(s);
  EXPECT_EQ(backend.calls, (Log{"clear", "area 2,20,100,16,0"})) << "same type: no restart";
  backend.calls.clear();
  // Another type restarts the back end; equal options change nothing.
  const uint64_t n = begin_text_input(high.id(), at(3, TextInputType::Number));
  EXPECT_EQ(backend.calls, (Log{"clear", "start 1", "area 3,20,100,16,0"}));
  backend.calls.clear();
  EXPECT_TRUE(update_text_input(n, at(3, TextInputType::Number)));
  // Equal options on an active session succeed without reaching the back end. Moving just the
  // cursor, as below, sends the area again but neither clears nor restarts.
  EXPECT_TRUE(backend.calls.empty());
  TextInputOptions moved = at(3, TextInputType::Number);
  moved.area->cursor = 5;
  update_text_input(n, moved);
  EXPECT_EQ(backend.calls, (Log{"area 3,20,100,16,5"}));
}

TEST_F(TextSessions, TextFromBeforeTheOwnerWasChosenIsDropped) {
  Probe p("p", 0, &log);
  // Set before the session begins, so the owner is chosen at 5,000. The limit is inclusive: 4,999
  // is dropped, 5,000 is delivered.
  Clock::now = 5'000;
  begin_text_input(p.id(), at(1));
  log.clear();
  struct Case {
    uint64_t stamp;
    bool delivered;
  };
  for (const Case c : {Case{4'999, false}, Case{5'000, true}, Case{9'000, true}}) {
    log.clear();
    text("x", c.stamp);
    EXPECT_EQ(log.size(), c.delivered ? 1u : 0u) << "stamp " << c.stamp;
  }
}

// SDL's text arriving while a layer callback runs is queued for the owner,
// not lost; anything else arriving then is dropped.
TEST_F(TextSessions, SdlTextDuringACallbackIsQueuedForTheOwner) {
  Probe owner("owner", 0, &log), other("other", 5, &log);
  begin_text_input(owner.id(), at(1));
  // Lets the callback send its extra events on its first run alone, so events sent from inside it
  // cannot set it off again.
  bool once = true;
  other.during = [&](const InputEvent&) {
    if (!once) return;
    once = false;
    text("late", Clock::now, true);
    text("lost", Clock::now, false);
    key(9, true);
  };
  log.clear();
  key(4, true);
  // Key 4 finishes its visit to both layers before the queued text is delivered. "lost" came
  // without an SDL event and key 9 is not text, so neither appears.
  EXPECT_EQ(log, (Log{"other: key 4 down", "owner: key 4 down", "owner: text late"}));
}

TEST_F(TextSessions, UnknownLayersAndSessionsAreRefusedOrIgnored) {
  // 0 is the answer for a layer that is not registered, and ending session 0 does nothing.
  EXPECT_EQ(begin_text_input(4242, at(1)), 0u);
  end_text_input(0);
  EXPECT_FALSE(update_text_input(4242, at(1)));
  EXPECT_EQ(text_input_state(4242), TextInputState::None);
  // A layer's sessions go silently with it.
  Probe p("p", 0, &log);
  const uint64_t s = begin_text_input(p.id(), at(1));
  log.clear();
  p.unregister();
  reconcile();
  EXPECT_EQ(text_input_state(s), TextInputState::None);
  EXPECT_TRUE(log.empty());
}

TEST_F(TextSessions, ARefusedStartFailsAndAnUpdateTriesAgain) {
  backend.accept = false;
  Probe p("p", 0, &log);
  const uint64_t s = begin_text_input(p.id(), at(1));
  // A refused start still yields a session id, in state Failed, which a later update can use.
  EXPECT_EQ(text_input_state(s), TextInputState::Failed);
  backend.accept = true;
  update_text_input(s, at(1));
  EXPECT_EQ(text_input_state(s), TextInputState::Active) << "equal options retry a failed session";
  // Without a back end (the window went): every session ends.
  detail::text_window_destroyed();
  EXPECT_EQ(text_input_state(s), TextInputState::None);
  // The old id is gone for good, so a new session is needed. With no back end it is created but
  // Failed, until a new back end is set.
  const uint64_t t = begin_text_input(p.id(), at(1));
  EXPECT_EQ(text_input_state(t), TextInputState::Failed);
  detail::set_text_input_backend(&backend);
  EXPECT_EQ(text_input_state(t), TextInputState::Active) << "a new back end retries";
}

}  // namespace
