#pragma once
// The JSON texts of the presence protocol, written without spaces, and the
// one reader the replies need.
#include <string>
#include <string_view>

#include "online/discord/discord.h"
#include "runtime/base/types.h"

namespace rt::discord {

// `text` as a JSON string: quoted, control bytes as \u00XX, quotes and
// backslashes escaped, every other byte (UTF-8 included) as it is.
std::string json(std::string_view text);

// The value of the first "name" anywhere in `text` (nested objects too):
// a string's characters up to its closing quote (escapes left alone), or
// anything else up to the next ',' or '}'. Empty when the name is absent.
std::string field(std::string_view text, std::string_view name);

// What one activity shows.
struct Shown {
  bool launcher = false;
  Phase phase = Phase::StartingUp;
  bool tallcom = false;
  std::string area;   // empty: nothing known
  i64 gameStart = 0;  // Unix seconds of the first game report; 0 before
  std::string version;
};

struct Activity {
  std::string json;     // the activity object
  std::string summary;  // details, then ", " and the state when there is one
};
Activity activityFor(const Shown& shown);

// SET_ACTIVITY for this process; an empty activity clears the presence.
std::string command(std::string_view activity, long pid, int nonce);
// The first frame of a connection.
std::string handshake(std::string_view applicationId);

}  // namespace rt::discord
