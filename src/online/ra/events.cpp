// What the client reports while the game runs: pop-ups, log lines, the
// rich-presence log and the area name cut from the rich-presence text.
#include <cstdio>

#include "online/ra/ra_internal.h"
#include "runtime/base/log.h"
#include "runtime/hw/vi.h"
#include "runtime/settings/settings.h"

namespace rt::ra {
namespace {

// Turns the client's events into pop-ups and log lines, and reads the rich-presence text for two
// uses, a throttled log and an area name. Pop-ups gather in one bounded list, which popup() fills
// and the overlay draws from and empties through popups(). Neither that list nor the log's state
// has a lock, so everything here belongs to the main thread.
constexpr size_t kPopupLimit = 6;
std::vector<Popup> s_popups;

// The rich-presence log: at most 300 lines, a changed text at most once
// every 600 retraces.
u32 s_rpLast = 0;
int s_rpLines = 0;
std::string s_rpText;

std::string richPresence() {
  if (!s_client || !rc_client_is_game_loaded(s_client)) return {};
  char text[256] = {};
  if (rc_client_get_rich_presence_message(s_client, text, sizeof text) == 0) return {};
  return text;
}

// With `withValue` the tracker's value follows the title, as in "Fast Lap: 1:02.33"; null strings
// count as empty.
void leaderboardPopup(const char* title, const rc_client_event_t* e, bool withValue) {
  if (!e->leaderboard) return;
  std::string text = e->leaderboard->title ? e->leaderboard->title : "";
  if (withValue) text += std::string(": ") + (e->leaderboard->tracker_value ? e->leaderboard->tracker_value : "");
  popup(title, text, "");
}

}  // namespace

std::vector<Popup>& popups() { return s_popups; }

void popup(const std::string& title, const std::string& text, const std::string& image) {
  if (!settings::get().ra_notifications) return;
  // The oldest entry makes room, so a seventh pop-up pushes out the first even if it was not drawn
  // yet. References into the list do not survive this call.
  if (s_popups.size() >= kPopupLimit) s_popups.erase(s_popups.begin());
  s_popups.push_back({title, text, image, -1});
}

void onEvent(const rc_client_event_t* e, rc_client_t*) {
  switch (e->type) {
    case RC_CLIENT_EVENT_ACHIEVEMENT_TRIGGERED: {
      const rc_client_achievement_t* a = e->achievement;
      if (!a) return;
      logf("ra", "achievement unlocked: %s (%u points)", a->title, a->points);
      char title[64];
      snprintf(title, sizeof title, "ACHIEVEMENT UNLOCKED  -  %u POINTS", a->points);
      popup(title, std::string(a->title ? a->title : "") + "\n" + (a->description ? a->description : ""),
            badgeUrl(a));
      break;
    }
    case RC_CLIENT_EVENT_LEADERBOARD_STARTED:
      leaderboardPopup("LEADERBOARD ATTEMPT STARTED", e, false);
      break;
    case RC_CLIENT_EVENT_LEADERBOARD_FAILED:
      leaderboardPopup("LEADERBOARD ATTEMPT FAILED", e, false);
      break;
    case RC_CLIENT_EVENT_LEADERBOARD_SUBMITTED:
      leaderboardPopup("LEADERBOARD SUBMITTED", e, true);
      break;
    case RC_CLIENT_EVENT_GAME_COMPLETED: {
      const rc_client_game_t* game = rc_client_get_game_info(s_client);
      popup("SET COMPLETE",
            "Every achievement of " + std::string(game && game->title ? game->title : "the game") + " unlocked.", "");
      break;
    }
    case RC_CLIENT_EVENT_SERVER_ERROR:
      if (e->server_error)
        logf("ra", "server error (%s): %s", e->server_error->api ? e->server_error->api : "?",
             e->server_error->error_message ? e->server_error->error_message : "?");
      break;
    case RC_CLIENT_EVENT_DISCONNECTED:
      popup("RETROACHIEVEMENTS", "No connection to the server: unlocks are kept and sent later.", "");
      break;
    case RC_CLIENT_EVENT_RECONNECTED:
      popup("RETROACHIEVEMENTS", "Connected again: every unlock has been sent.", "");
      break;
    default:
      break;
  }
}

// Cuts out what stands between the kMap and kScales marks: kMap, kSelector, " Harbor ", kScales
// gives "Harbor". Without kMap the result is empty; without kScales the name runs to the end of
// the text.
std::string richPresenceArea() {
  const std::string text = richPresence();
  if (text.empty()) return {};
  static const std::string kMap = "\xF0\x9F\x97\xBA", kSelector = "\xEF\xB8\x8F", kScales = "\xE2\x9A\x96";
  size_t start = text.find(kMap);
  if (start == std::string::npos) return {};
  start += kMap.size();
  // The selector may or may not follow the mark; left in, its bytes would begin the name. `start`
  // can equal the text's length here, which compare and substr both accept.
  if (text.compare(start, kSelector.size(), kSelector) == 0) start += kSelector.size();
  size_t end = text.find(kScales, start);
  std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  size_t lead = name.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : name.substr(lead);
}

void logRichPresence() {
  if (s_rpLines >= 300) return;
  const u32 n = viRetraceCount();
  // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // retraces. Testing this first also spares building the text on calls that could not log it.
  if (s_rpLast != 0 && n - s_rpLast < 600) return;
  const std::string text = richPresence();
  if (text.empty() || text == s_rpText) return;
  s_rpText = text;
  // Moved only when a line is logged, so an unchanged text does not restart the wait and the next
  // change after it is logged at once.
  s_rpLast = n;
  ++s_rpLines;
  logf("ra", "rich presence: %s", text.c_str());
}

}  // namespace rt::ra
