#pragma once
// The presence worker: one round a second, owning the connection to the
// Discord app. The thread and the test modes are started by init().
#include <atomic>
#include <optional>
#include <string>

#include "online/discord/ipc.h"
#include "online/discord/presence.h"

namespace rt::discord {

class Worker {
 public:
  // `stop` set ends a handshake wait early (the quit path).
  explicit Worker(Clock& clock, const std::atomic<bool>* stop = nullptr) : clock_(clock), stop_(stop) {}

  // One round: the setting, then connecting, or keeping the shown
  // activity up to date. Never waits longer than a handshake (about 5 s).
  void round();
  // Closes the connection at quit; the app clears the profile itself.
  void finish();
  bool connected() const { return conn_.open(); }

 private:
  void off();
  // Connects when it is time to; true once the app said READY.
  bool connect(i64 now);
  void keepUp(i64 now);
  // The connection ended: one line unless `said`, the next try in 20 s.
  void lost(i64 now, bool said);
  std::string command(std::string_view activity);

  Clock& clock_;
  const std::atomic<bool>* stop_;
  Connection conn_;
  i64 nextAttempt_ = 0;  // steady ns; 0: at once
  int refused_ = 0;      // handshakes refused since the last good one
  bool noAppLogged_ = false;
  bool foreignLogged_ = false;  // a socket of another user was passed over
  bool shownLogged_ = false;
  bool wasOff_ = false;
  std::string lastSent_;
  std::optional<i64> lastSendAt_;
  int nonce_ = 0;  // the last nonce used, for the whole run
  int told_ = 0;   // refused-presence lines logged this run
};

// The application ID the handshake names.
const char* applicationId();

}  // namespace rt::discord
