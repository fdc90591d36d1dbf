/*
 * Plays the app's end of the socket from a single thread: serve accepts a client and gathers its
 * bytes, take cuts them into frames, records each and picks the answer, and reply writes it. Tests
 * set the answers and read the record under m_, and wait on cv_, which is notified when a client
 * comes or goes, a frame arrives or an answer has gone out. write_ keeps writes whole and the
 * client's descriptor open during them. Where both locks are needed, write_ is taken first.
 */
#include "fake_peer.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qvtest {

namespace {

// Goes through unsigned char so that bytes from 0x80 up are not sign-extended, and does not depend
// on the host's byte order.
uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// What the Discord app answers, trimmed to what a client reads.
constexpr const char* kReady =
    R"({"cmd":"DISPATCH","data":{"v":1,"config":{"cdn_host":"cdn.discordapp.com","api_endpoint":"//discord.com/api","environment":"production"},"user":{"id":"1","username":"player"}},"evt":"READY","nonce":null})";
constexpr const char* kRefused = R"({"code":4000,"message":"Invalid Client ID"})";

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has gone
// into an error instead of a SIGPIPE that would end the test program; the rest is then dropped.
void writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

std::string peerFrameBytes(uint32_t op, std::string_view payload) {
  std::string out;
  const uint32_t len = uint32_t(payload.size());
  for (uint32_t v : {op, len})
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  out.append(payload);
  return out;
}

FakePeer::FakePeer(std::string path) : path_(std::move(path)) {
  activityReply_ = R"({"cmd":"SET_ACTIVITY","data":{"details":"shown"},"evt":null,"nonce":"1"})";
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (listen_ < 0 || path_.size() >= sizeof addr.sun_path) throw std::runtime_error("fake peer: no socket");
  memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  // A socket file left at this path would make bind fail.
  unlink(path_.c_str());
  if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 4) != 0)
    throw std::runtime_error("fake peer: cannot listen on " + path_);
  thread_ = std::thread([this] { serve(); });
  // Tests fork children with the peer running: a thread still starting may
  // hold the sanitizer allocator's lock, which the child would inherit
  // locked for ever. Waiting in poll the thread holds none.
  while (!serving_.load()) sched_yield();
}

FakePeer::~FakePeer() {
  // The thread polls for 10 ms at a time, so it soon sees this. It must be joined before the
  // descriptors it uses are closed.
  stop_ = true;
  thread_.join();
  if (client_ >= 0) close(client_);
  close(listen_);
  unlink(path_.c_str());
}

void FakePeer::setHandshake(Handshake h) {
  std::lock_guard lock(m_);
  handshake_ = h;
}

void FakePeer::setActivityReply(std::string payload) {
  std::lock_guard lock(m_);
  activityReply_ = std::move(payload);
}

std::vector<PeerFrame> FakePeer::frames() {
  std::lock_guard lock(m_);
  return frames_;
}

bool FakePeer::waitFrames(size_t count, int ms) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return frames_.size() >= count; });
}

void FakePeer::setHandshakeBytes(std::string bytes) {
  std::lock_guard lock(m_);
  handshakeBytes_ = std::move(bytes);
}

bool FakePeer::waitReplies(int count, int ms) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return replies_ >= count; });
}

int FakePeer::connections() {
  std::lock_guard lock(m_);
  return connections_;
}

bool FakePeer::waitClientGone(int ms) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return client_ < 0; });
}

void FakePeer::send(std::string_view bytes) {
  // The serving thread closes the client under the write lock.
  std::lock_guard lock(write_);
  // Copied under m_, which is let go before the write so that a slow client does not block the
  // readers of the record.
  int fd;
  {
    std::lock_guard lock2(m_);
    fd = client_;
  }
  if (fd >= 0) writeAll(fd, bytes);
}

void FakePeer::hangUp() {
  std::lock_guard lock(m_);
  // Shuts down without closing: the descriptor stays with serve, whose recv then returns 0 and
  // which does the closing.
  if (client_ >= 0) shutdown(client_, SHUT_RDWR);
}

void FakePeer::reply(int fd, std::string_view bytes) {
  std::lock_guard lock(write_);
  writeAll(fd, bytes);
}

void FakePeer::take(int fd, std::string& buf) {
  while (buf.size() >= 8) {
    const uint32_t op = le32(buf.data()), len = le32(buf.data() + 4);
    // An incomplete frame stays in buf until more bytes come. With 8 header bytes and a length of
    // 5, nothing is taken below 13 bytes.
    if (buf.size() - 8 < len) return;
    PeerFrame f{op, buf.substr(8, len), 0};
    buf.erase(0, 8 + size_t(len));
    Handshake h;
    std::string answer;
    {
      std::lock_guard lock(m_);
      f.connection = connections_;
      frames_.push_back(f);
      h = handshake_;
      if (op == 0 && h == Handshake::Ready) answer = peerFrameBytes(1, kReady);
      if (op == 0 && h == Handshake::Refuse) answer = peerFrameBytes(2, kRefused);
      if (op == 0 && h == Handshake::Custom) answer = handshakeBytes_;
      if (op == 1 && f.payload.find("\"SET_ACTIVITY\"") != std::string::npos && !activityReply_.empty())
        answer = peerFrameBytes(1, activityReply_);
    }
    cv_.notify_all();
    if (op == 0 && h == Handshake::Close) shutdown(fd, SHUT_RDWR);
    if (answer.empty()) continue;
    reply(fd, answer);
    {
      std::lock_guard lock(m_);
      // Counted after the write, so waitReplies returning true means the answers have been sent.
      // Frames that get no answer do not count.
      ++replies_;
    }
    cv_.notify_all();
  }
}

void FakePeer::serve() {
  serving_.store(true);
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(m_);
      client_ = fd;
      ++connections_;
    }
    cv_.notify_all();
    std::string buf;
    while (!stop_) {
      pollfd c{fd, POLLIN, 0};
      if (poll(&c, 1, 10) <= 0) continue;
      char chunk[65536];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.append(chunk, size_t(n));
      take(fd, buf);
    }
    {
      std::lock_guard lock(write_);
      std::lock_guard lock2(m_);
      close(fd);
      client_ = -1;
    }
    cv_.notify_all();
  }
}

}  // namespace qvtest
