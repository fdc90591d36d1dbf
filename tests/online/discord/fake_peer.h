#pragma once
// A stand-in for the Discord app: listens on a Unix-domain socket, answers
// the handshake and SET_ACTIVITY as told, and keeps every frame it receives.
// One client at a time, served on a thread of its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvtest {

struct PeerFrame {
  uint32_t op = 0;
  std::string payload;
  int connection = 0;  // 1 for the first client
  bool operator==(const PeerFrame&) const = default;
};

// A frame as the app writes it: little-endian opcode and length, payload.
std::string peerFrameBytes(uint32_t op, std::string_view payload);

class FakePeer {
 public:
  enum class Handshake { Ready, Refuse, Close, Silent, Custom };

  explicit FakePeer(std::string path);
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  const std::string& path() const { return path_; }
  void setHandshake(Handshake h);
  // The bytes sent for Handshake::Custom.
  void setHandshakeBytes(std::string bytes);
  // The reply to every SET_ACTIVITY; empty sends none.
  void setActivityReply(std::string payload);

  std::vector<PeerFrame> frames();
  // Waits until `count` frames have arrived; false after `ms`.
  bool waitFrames(size_t count, int ms = 3000);
  int connections();
  // Waits until the peer has answered `count` frames in all.
  bool waitReplies(int count, int ms = 3000);
  // Waits until the current client has closed its end.
  bool waitClientGone(int ms = 3000);
  // Raw bytes to the current client.
  void send(std::string_view bytes);
  // Closes the current client's connection.
  void hangUp();

 private:
  void serve();
  void take(int fd, std::string& buf);
  void reply(int fd, std::string_view bytes);

  std::string path_;
  int listen_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<PeerFrame> frames_;
  int client_ = -1;
  int connections_ = 0;
  int replies_ = 0;
  std::string handshakeBytes_;
  Handshake handshake_ = Handshake::Ready;
  std::string activityReply_;
  std::mutex write_;
  std::thread thread_;
};

}  // namespace qvtest
