// A loopback HTTPS server for the HTTP client's tests: a certificate
// authority and a server certificate for 127.0.0.1 and localhost are made
// when it starts (nothing on disk but what a test writes), and each request
// is answered by the test's handler, which writes raw bytes and may hold the
// connection open until the client lets go.
//
// Connections are served one at a time, each closed after its request.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {

class HttpsFake {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
  };

  // One request's connection, as the handler sees it.
  class Exchange {
   public:
    const Request& request() const { return request_; }
    // Writes the bytes; false once the client is gone.
    bool send(std::string_view bytes);
    // Waits until the client closes the connection or the fake stops (at
    // most 30 s); true when the client closed it.
    bool hold();

   private:
    friend class HttpsFake;
    Exchange(void* ssl, int fd, int wake, Request request)
        : ssl_(ssl), fd_(fd), wake_(wake), request_(std::move(request)) {}
    void* ssl_;
    int fd_;
    int wake_;
    Request request_;
  };

  using Handler = std::function<void(Exchange&)>;

  explicit HttpsFake(Handler handler);
  ~HttpsFake();
  HttpsFake(const HttpsFake&) = delete;
  HttpsFake& operator=(const HttpsFake&) = delete;

  // "https://127.0.0.1:<port>"
  std::string base_address() const;
  // The certificate authority that signed the server's certificate, as PEM.
  const std::string& ca_pem() const { return ca_pem_; }
  // Every request read so far.
  std::vector<Request> requests();

  // A whole answer: status line, the headers, "Content-Length" of the body
  // and "Connection: close", then the body.
  static std::string answer(int status, std::string_view body,
                            const std::vector<std::pair<std::string, std::string>>& headers = {});
  // One chunk of a chunked body.
  static std::string chunk(std::string_view data);

 private:
  void run();
  void serve(int fd);

  Handler handler_;
  std::string ca_pem_;
  void* context_ = nullptr;  // SSL_CTX*
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace fakes
