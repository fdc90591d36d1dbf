#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the HTTP client's and the
// updater's tests: one answer per connection, every request recorded, TLS
// with a certificate made by the openssl tool when asked.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

struct HttpRequest {
  std::string method;
  std::string path;
  // In the order they arrived; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any case), or empty.
  std::string header(const std::string& name) const;
  bool has(const std::string& name) const;
};

// The open connection, for answers sent piece by piece.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  virtual bool send(std::string_view bytes) = 0;
  // Sleeps; false once the server is stopping.
  virtual bool pause(int milliseconds) = 0;
};

struct HttpReply {
  int status = 200;
  // Extra header lines ("Location: ...").
  std::vector<std::string> headers;
  std::string body;
  // When set, sent after the headers in place of `body` (the headers then
  // carry no Content-Length of their own: give one in `headers`).
  std::function<void(HttpConnection&)> stream;
};

// A self-signed certificate for 127.0.0.1, written into `folder`.
struct TlsFiles {
  std::string cert;
  std::string key;
  static TlsFiles make(const std::string& folder);
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit HttpServer(Handler handler, const TlsFiles* tls = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:port" + path (https with TLS).
  std::string url(const std::string& path) const;
  std::vector<HttpRequest> requests() const;

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  void* tls_ = nullptr;  // SSL_CTX
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> accepting_{false};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::vector<std::thread> connections_;
  std::vector<HttpRequest> requests_;
};

}  // namespace qvtest
