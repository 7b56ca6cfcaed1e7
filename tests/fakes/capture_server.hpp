// A loopback stand-in for the analytics capture service: records the path
// and body of every POST and answers with a chosen status, or never answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class CaptureServer {
 public:
  struct Request {
    std::string path;
    std::string body;
  };

  // `status` 0: read the request, then never answer (a stalled service).
  explicit CaptureServer(int status = 200);
  ~CaptureServer();
  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_address() const;
  std::uint16_t port() const { return port_; }

  // Waits (at most `bound`) until `count` requests have arrived.
  bool wait_for(std::size_t count, std::chrono::milliseconds bound);
  std::vector<Request> requests();
  std::size_t connections();

 private:
  void run();
  void serve(int fd);

  int status_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Request> requests_;
  std::vector<int> held_;
  std::size_t connections_ = 0;
  std::thread thread_;
};

}  // namespace fakes
