/*
 * Builds the JSON texts for Discord by joining strings, and picks single values out of JSON by
 * plain search, with no parser. activityFor turns the game's state into an activity object, which
 * command then wraps as it stands, so that argument must already be valid JSON. Free text goes
 * through json, which adds the quotes as well as the escapes.
 */
#include "online/discord/json.h"

#include <cstdio>

namespace rt::discord {

namespace {

// Shown when nothing tells where Corvin is.
constexpr const char* kIsland = "Grevmoor Island";

}  // namespace

std::string json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters;
    // unsigned, they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", byte);
      out += esc;
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  out += '"';
  return out;
}

// Takes the first quoted match at any depth and returns its value without decoding escapes. From
// {"code":4000,"message":"x"}, "code" gives 4000 and "message" gives x; a missing name gives an
// empty string.
std::string field(std::string_view text, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\"";
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return {};
  size_t i = at + key.size();
  while (i < text.size() && (text[i] == ':' || text[i] == ' ')) ++i;
  if (i < text.size() && text[i] == '"') {
    const size_t end = text.find('"', i + 1);
    return end == std::string_view::npos ? std::string() : std::string(text.substr(i + 1, end - i - 1));
  }
  // Numbers, true and null have no closing quote, so they run to the next comma or brace, or to
  // the end of the text.
  const size_t end = text.find_first_of(",}", i);
  return std::string(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
}

Activity activityFor(const Shown& s) {
  const std::string area = s.area.empty() ? kIsland : s.area;
  std::string details, state;
  if (s.launcher) {
    details = "In the launcher";
  } else if (s.phase == Phase::MainMenu) {
    details = "In the main menu";
  } else if (s.phase == Phase::Cutscene) {
    details = area;
    state = "Watching a cutscene";
  } else if (s.phase == Phase::Playing) {
    details = area;
    state = s.tallcom ? "On the tallcom" : "Sneaking";
  } else {
    details = "Starting up";
  }
  Activity a;
  // For example "Grevmoor Island, Sneaking", or just "In the main menu" when there is no state.
  a.summary = state.empty() ? details : details + ", " + state;
  a.json = "{\"details\":" + json(details);
  if (!state.empty()) a.json += ",\"state\":" + json(state);
  // A start of 0 means no start time, and the launcher shows none either.
  if (!s.launcher && s.gameStart != 0) a.json += ",\"timestamps\":{\"start\":" + std::to_string(s.gameStart) + "}";
  a.json += ",\"assets\":{\"large_image\":\"icon\",\"large_text\":" + json("Quorvane " + s.version) + "}";
  a.json += ",\"buttons\":[{\"label\":\"Get Quorvane\",\"url\":" + json(QV_DISCORD_RELEASES_URL) +
            "},{\"label\":\"Join the Discord\",\"url\":" + json(QV_DISCORD_INVITE_URL) + "}]}";
  return a;
}

std::string command(std::string_view activity, long pid, int nonce) {
  std::string out = "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + std::to_string(pid);
  // Without an activity only the pid is sent, which clears the presence.
  if (!activity.empty()) out += ",\"activity\":" + std::string(activity);
  out += "},\"nonce\":" + json(std::to_string(nonce)) + "}";
  return out;
}

std::string handshake(std::string_view applicationId) { return "{\"v\":1,\"client_id\":" + json(applicationId) + "}"; }

}  // namespace rt::discord
