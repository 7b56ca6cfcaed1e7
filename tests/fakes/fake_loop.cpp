#include "tests/fakes/fake_loop.hpp"

#include <future>

#include <asio/post.hpp>

namespace tests::fakes {

FakeLoop::FakeLoop() : guard_(context_.get_executor()), thread_([this] { context_.run(); }) {}

FakeLoop::~FakeLoop() {
  guard_.reset();
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeLoop::run_and_wait(const std::function<void()>& work) {
  if (thread_.get_id() == std::this_thread::get_id()) {
    work();
    return;
  }
  std::promise<void> done;
  asio::post(context_, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace tests::fakes
