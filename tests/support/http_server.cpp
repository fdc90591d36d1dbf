/*
 * Serves HTTP or HTTPS on a loopback port for tests, with the replies supplied by a handler. One
 * thread accepts connections and gives each its own thread, which reads a single request, records
 * it, calls the handler, sends the reply and closes. The request list and the thread list share
 * one mutex; the stop flag is atomic. Shutdown sets that flag and writes to a pipe to wake the
 * acceptor, then joins the acceptor before the connection threads.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace qvtest {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Plain or TLS, with the read and write the request parser needs.
class Conn : public HttpConnection {
 public:
  Conn(int fd, SSL* ssl, const std::atomic<bool>& stopping) : fd_(fd), ssl_(ssl), stopping_(stopping) {}
  // The connection owns both the socket and the TLS session, so each way out of serve() after it
  // is built releases them here.
  ~Conn() override {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }

  bool send(std::string_view bytes) override {
    // One call may take just part of the data, so the loop drops what was sent and continues with
    // the rest.
    while (!bytes.empty()) {
      long n = ssl_ ? SSL_write(ssl_, bytes.data(), int(bytes.size()))
                    : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(size_t(n));
    }
    return true;
  }

  bool pause(int milliseconds) override {
    // Sleeps in 5 ms steps so that a stopping server is noticed quickly. The time rounds up: 12 ms
    // takes three steps, 15 ms. False tells a streaming handler to give up.
    for (int waited = 0; waited < milliseconds; waited += 5) {
      if (stopping_) return false;
      usleep(5000);
    }
    return !stopping_;
  }

  // Up to `max` bytes; 0 at the end or on an error.
  long receive(char* buf, size_t max) {
    return ssl_ ? SSL_read(ssl_, buf, int(max)) : ::recv(fd_, buf, max, 0);
  }

 private:
  int fd_;
  SSL* ssl_;
  const std::atomic<bool>& stopping_;
};

bool parseHead(const std::string& head, HttpRequest& r) {
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  // The path is what lies between the first and last space: "GET /x HTTP/1.1" has them at 3 and 6,
  // giving "/x". With a single space both searches meet and the line is refused.
  size_t a = first.find(' '), b = first.rfind(' ');
  if (a == std::string::npos || b == a) return false;
  r.method = first.substr(0, a);
  r.path = first.substr(a + 1, b - a - 1);
  size_t at = lineEnd + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    // The caller cuts the head before its closing blank line, so the last header has no line break
    // of its own.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    at = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  return true;
}

}  // namespace

// Header names match in any letter case and the first match wins. An absent header and an empty
// one both give an empty string; has() tells them apart.
std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

bool HttpRequest::has(const std::string& name) const {
  for (const auto& h : headers) {
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

TlsFiles TlsFiles::make(const std::string& folder) {
  TlsFiles f{folder + "/cert.pem", folder + "/key.pem"};
  // The address is also a subject alternative name because clients check an IP address against
  // that field. The key is left unencrypted so that loading it asks for no passphrase.
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                              "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                              f.key + "' -out '" + f.cert + "' 2>/dev/null";
  if (system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  return f;
}

HttpServer::HttpServer(Handler handler, const TlsFiles* tls) : handler_(std::move(handler)) {
  // SSL_write has no counterpart to MSG_NOSIGNAL, so a client hanging up could otherwise kill the
  // test process. This applies to the whole process.
  signal(SIGPIPE, SIG_IGN);
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, tls->cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("TLS set-up failed");
    tls_ = ctx;
  }
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the system pick a free one; getsockname reads it back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 16) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("no loopback socket");
  port_ = ntohs(addr.sin_port);
  // Started last, since the loop uses the listening socket, the pipe and the TLS context straight
  // away.
  acceptor_ = std::thread([this] { acceptLoop(); });
  // Tests fork children with the server running: a thread still starting
  // may hold the sanitizer allocator's lock, which the child would inherit
  // locked for ever. Once waiting in poll the acceptor holds none.
  while (!accepting_.load()) sched_yield();
}

HttpServer::~HttpServer() {
  stopping_ = true;
  [[maybe_unused]] ssize_t woken = write(wake_[1], "x", 1);
  // Once the acceptor has ended, no thread can be added to the list taken below.
  acceptor_.join();
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The threads are joined outside the lock because serve() needs it to record a request;
    // joining while holding it could deadlock.
    running.swap(connections_);
  }
  for (std::thread& t : running) t.join();
  close(listen_);
  close(wake_[0]);
  close(wake_[1]);
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string HttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

void HttpServer::acceptLoop() {
  accepting_.store(true);
  for (;;) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // The pipe is checked before accepting, so a waiting client can't delay the shutdown.
    if (fds[1].revents || stopping_) return;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that stops talking must not hold the server's end for ever.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::lock_guard<std::mutex> hold(lock_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      // No Conn owns the session and socket yet, so a failed handshake has to release both by
      // hand.
      SSL_free(ssl);
      close(fd);
      return;
    }
  }
  Conn conn(fd, ssl, stopping_);
  std::string data;
  char buf[16384];
  size_t headEnd;
  // The head may arrive in pieces, even split inside the blank line, so the search covers
  // everything received so far.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    long n = conn.receive(buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, size_t(n));
  }
  HttpRequest request;
  if (!parseHead(data.substr(0, headEnd), request)) return;
  // A read can run past the head; those bytes are already the start of the body.
  std::string body = data.substr(headEnd + 4);
  // Without a Content-Length header this is 0 and no body is read.
  const size_t length = size_t(atoll(request.header("Content-Length").c_str()));
  if (body.size() < length && strcasecmp(request.header("Expect").c_str(), "100-continue") == 0)
    conn.send("HTTP/1.1 100 Continue\r\n\r\n");
  while (body.size() < length) {
    long n = conn.receive(buf, sizeof buf);
    if (n <= 0) return;
    body.append(buf, size_t(n));
  }
  request.body = body.substr(0, length);
  {
    // Recorded before the reply, so a test that has its answer also finds the request in the list.
    // The lock ends before the handler runs, which keeps a slow handler from blocking other
    // connections.
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(request);
  }
  HttpReply reply = handler_(request);
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const std::string& h : reply.headers) head += h + "\r\n";
  // A streamed reply has no length known in advance; closing the connection marks its end.
  if (!reply.stream) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!conn.send(head)) return;
  if (reply.stream)
    reply.stream(conn);
  else
    conn.send(reply.body);
}

}  // namespace qvtest
