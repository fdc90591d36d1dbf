#include "online/discord/ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rt::discord {

namespace {

constexpr const char* kSubfolders[] = {
    "",
    "app/com.discordapp.Discord/",
    "app/dev.vencord.Vesktop/",
    "snap.discord/",
    ".flatpak/com.discordapp.Discord/xdg-run/",
    "app/com.discordapp.DiscordCanary/",
    "snap.discord-canary/",
};
// sun_path holds 108 bytes; the app's own clients keep to 103.
constexpr size_t kMaxPath = 103;
// A peer that stops reading must not hold the worker for ever.
constexpr int kSendTimeoutMs = 1000;
constexpr int kPollSliceMs = 20;

u32 le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
}

void putLe32(std::string& out, u32 v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The replies and the close frame carry JSON objects.
bool isObject(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{' && text[last] == '}';
}

// The presence says what this user is doing: it goes only to a program of
// the same user, not to whoever made a socket of that name in /tmp.
bool sameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

}  // namespace

std::string encodeFrame(u32 op, std::string_view payload) {
  std::string out;
  out.reserve(8 + payload.size());
  putLe32(out, op);
  putLe32(out, u32(payload.size()));
  out.append(payload);
  return out;
}

std::vector<std::string> socketPaths() {
  std::vector<std::string> bases;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
    if (const char* v = getenv(name); v && *v) bases.emplace_back(v);
  bases.emplace_back("/tmp");
  std::vector<std::string> paths;
  for (const std::string& base : bases) {
    const std::string dir = base.back() == '/' ? base : base + "/";
    for (const char* sub : kSubfolders) {
      for (int n = 0; n <= 9; ++n) {
        std::string path = dir + sub + "discord-ipc-" + std::to_string(n);
        if (path.size() <= kMaxPath) paths.push_back(std::move(path));
      }
    }
  }
  return paths;
}

bool Connection::connect() {
  close();
  foreign_.clear();
  for (const std::string& path : socketPaths()) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Bounds the connect as well as every write (Linux takes the send
    // timeout for a Unix-domain connect).
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (connected && !sameUser(fd)) {
      if (foreign_.empty()) foreign_ = path;
    } else if (connected) {
      fd_ = fd;
      buf_.clear();
      ended_ = Ended::No;
      endDetail_ = 0;
      return true;
    }
    ::close(fd);
  }
  return false;
}

bool Connection::send(u32 op, std::string_view payload) {
  if (fd_ < 0) return false;
  const std::string bytes = encodeFrame(op, payload);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      end(Ended::SendFailed, n < 0 ? errno : 0);
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool Connection::read(int ms, const std::atomic<bool>* stop) {
  if (fd_ < 0) return false;
  int spent = 0;
  for (;;) {
    if (stop && stop->load()) return true;
    // A whole frame of the largest size is here: it is taken (or refused)
    // before more is received, which keeps the buffer bounded.
    if (buf_.size() >= size_t(kMaxPayload) + 8) return true;
    const int wait = spent < ms ? std::min(kPollSliceMs, ms - spent) : 0;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      end(Ended::ReceiveError, errno);
      return false;
    }
    if (ready == 0) {
      if (wait == 0) return true;
      spent += wait;
      continue;
    }
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buf_.append(chunk, size_t(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      end(Ended::ReceiveError, errno);
      return false;
    }
    // End of stream: the complete frames stay to be taken (the reason of a
    // refusal often arrives just before the app closes); a frame cut short
    // is dropped.
    size_t whole = 0;
    Ended why = Ended::PeerClosed;
    long detail = 0;
    while (buf_.size() - whole >= 8) {
      const u32 len = le32(buf_.data() + whole + 4);
      if (len > kMaxPayload) {
        why = Ended::TooLong;
        detail = long(len);
        break;
      }
      if (buf_.size() - whole - 8 < len) break;
      whole += 8 + len;
    }
    if (why == Ended::PeerClosed && whole < buf_.size()) why = Ended::MidFrame;
    ::close(fd_);
    fd_ = -1;
    buf_.resize(whole);
    ended_ = why;
    endDetail_ = detail;
    return false;
  }
}

std::optional<Frame> Connection::next() {
  if (buf_.size() < 8) return std::nullopt;
  const u32 op = le32(buf_.data());
  const u32 len = le32(buf_.data() + 4);
  if (len > kMaxPayload) {
    end(Ended::TooLong, long(len));
    return std::nullopt;
  }
  if (buf_.size() - 8 < len) return std::nullopt;
  Frame f{op, buf_.substr(8, len)};
  buf_.erase(0, 8 + size_t(len));
  if (op > kOpPong || ((op == kOpFrame || op == kOpClose) && !isObject(f.payload))) {
    end(Ended::Malformed, long(op));
    return std::nullopt;
  }
  return f;
}

void Connection::close() {
  if (fd_ >= 0) end(Ended::Locally, 0);
  buf_.clear();
}

void Connection::end(Ended why, long detail) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  ended_ = why;
  endDetail_ = detail;
}

std::string Connection::endText() const {
  switch (ended_) {
    case Ended::MidFrame:
      return "it closed the connection in the middle of a frame";
    case Ended::ReceiveError:
      return std::string("receiving failed: ") + strerror(int(endDetail_));
    case Ended::SendFailed:
      return std::string("sending failed: ") + (endDetail_ ? strerror(int(endDetail_)) : "nothing written");
    case Ended::TooLong:
      return "it sent a frame of " + std::to_string(endDetail_) + " bytes, over the 1 MiB limit";
    case Ended::Malformed:
      return "it sent a malformed frame, opcode " + std::to_string(endDetail_);
    default:
      return {};
  }
}

}  // namespace rt::discord
