// A loopback stand-in for the content services (the moh-db API, servers'
// Trovanex lists and package hosts) over plain HTTP: each request is
// answered by the test's script with a status, a body (whole or in chunks),
// a redirect, or a stall that lasts until the client gives up. Every request
// is logged.
//
// Connections are served one at a time, each closed after its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {

class ContentFake {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(std::string_view name) const;
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent as a chunked body, one chunk each, in place of `body`.
    std::vector<std::string> chunks;
    // Sends the head (and the body so far), then holds the connection.
    bool stall = false;
    // Waits this long before each chunk: a slow host, which a client may
    // leave half-way.
    std::chrono::milliseconds pace{};

    static Reply text(std::string body, int status = 200) { return Reply{status, std::move(body), {}, {}, false}; }
    static Reply redirect(std::string location, int status = 302) {
      return Reply{status, {}, {{"Location", std::move(location)}}, {}, false};
    }
  };

  using Script = std::function<Reply(const Request&)>;

  explicit ContentFake(Script script);
  ~ContentFake();
  ContentFake(const ContentFake&) = delete;
  ContentFake& operator=(const ContentFake&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_address() const;
  std::vector<Request> requests();

 private:
  void run();
  void serve(int fd);

  Script script_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace fakes
