// A background thread running an io_context: the home of the loopback fakes.
// Create it before the fakes that use it; it must outlive them.
#pragma once

#include <functional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace tests::fakes {

class FakeLoop {
 public:
  FakeLoop();
  ~FakeLoop();
  FakeLoop(const FakeLoop&) = delete;
  FakeLoop& operator=(const FakeLoop&) = delete;

  asio::io_context& context() { return context_; }
  asio::io_context::executor_type executor() { return context_.get_executor(); }

  // Runs `work` on the loop's thread and waits for it.
  void run_and_wait(const std::function<void()>& work);

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

}  // namespace tests::fakes
