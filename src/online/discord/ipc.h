#pragma once
// The Discord app's local IPC: frames of a little-endian opcode and length
// and a JSON payload, over a Unix-domain stream socket.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/types.h"

namespace rt::discord {

enum Op : u32 { kOpHandshake = 0, kOpFrame = 1, kOpClose = 2, kOpPing = 3, kOpPong = 4 };
// Longer payloads are refused.
constexpr u32 kMaxPayload = 1u << 20;

struct Frame {
  u32 op = 0;
  std::string payload;
};

// The 8-byte header and the payload.
std::string encodeFrame(u32 op, std::string_view payload);

// Where the app may listen, in the order tried: each base folder
// (XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP when set, then /tmp), each of its
// sub-folders, discord-ipc-0 to 9; paths too long for a socket are left out.
std::vector<std::string> socketPaths();

// Why a connection ended.
enum class Ended {
  No,
  Locally,       // we closed it
  PeerClosed,    // end of stream between frames
  MidFrame,      // end of stream inside a frame
  ReceiveError,  // recv failed (errno in detail)
  SendFailed,    // a write failed (errno in detail)
  TooLong,       // a frame's length over kMaxPayload (the length in detail)
  Malformed,     // an opcode we do not know, or a reply that is no JSON object (the opcode in detail)
};

// One connection to the app. Only the worker thread uses it.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  // Tries every socket path; true once one connects to a program of this
  // user. A socket whose program runs as another user is passed over.
  bool connect();
  // The first socket the last connect passed over for that, or "".
  const std::string& foreignSocket() const { return foreign_; }
  bool open() const { return fd_ >= 0; }
  // The whole frame, or the connection closes and false.
  bool send(u32 op, std::string_view payload);
  // Receives for `ms` milliseconds (0: only what has arrived); false when
  // the connection ended. Frames received before the end can still be
  // taken. Ends early when `stop` is set.
  bool read(int ms, const std::atomic<bool>* stop = nullptr);
  // The next complete frame. A refused frame closes the connection.
  std::optional<Frame> next();
  // Closes and forgets what was received.
  void close();

  Ended ended() const { return ended_; }
  long endDetail() const { return endDetail_; }
  // A short text of why it ended, for the log ("" when we closed it).
  std::string endText() const;

 private:
  void end(Ended why, long detail);

  int fd_ = -1;
  std::string buf_;  // bytes not taken as frames yet: at most one frame and a read beyond it
  Ended ended_ = Ended::No;
  long endDetail_ = 0;
  std::string foreign_;
};

}  // namespace rt::discord
