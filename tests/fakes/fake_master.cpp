#include "tests/fakes/fake_master.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace tests::fakes {

namespace {

using tcp = asio::ip::tcp;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

constexpr std::size_t request_cap = 4096;

std::string challenge_of(std::string_view greeting) {
  const auto at = greeting.find("\\secure\\");
  if (at == std::string_view::npos) return {};
  auto run = greeting.substr(at + 8);
  return std::string(run.substr(0, run.find('\\')));
}

std::string validation_of(std::string_view request) {
  const auto at = request.find("\\validate\\");
  if (at == std::string_view::npos) return {};
  auto run = request.substr(at + 10);
  return std::string(run.substr(0, run.find('\\')));
}

bool request_complete(std::string_view request) {
  const auto list = request.find("\\list\\");
  return list != std::string_view::npos && request.size() >= list + 13 && request.ends_with("\\final\\");
}

asio::awaitable<void> pause(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(use_tuple);
}

}  // namespace

std::string master_list(const std::vector<std::pair<std::string, std::uint16_t>>& endpoints) {
  std::string bytes;
  for (const auto& [address, port] : endpoints) {
    for (auto octet : asio::ip::make_address_v4(address).to_bytes()) bytes += static_cast<char>(octet);
    bytes += static_cast<char>(port >> 8);
    bytes += static_cast<char>(port & 0xFF);
  }
  return bytes + "\\final\\";
}

std::string expected_validation(std::string_view key, std::string_view challenge) {
  if (key.empty()) return {};
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  unsigned j = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + table[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(table[i], table[j]);
  }
  std::string cipher;
  unsigned x = 0, y = 0;
  for (char ch : challenge) {
    const unsigned c = static_cast<unsigned char>(ch);
    x = (x + c + 1) & 0xFF;
    const unsigned t = table[x];
    y = (y + t) & 0xFF;
    table[x] = table[y];
    table[y] = static_cast<unsigned char>(t);
    cipher += static_cast<char>(c ^ table[(t + table[x]) & 0xFF]);
  }
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < cipher.size(); i += 3) {
    unsigned char group[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 3 && i + k < cipher.size(); ++k) group[k] = static_cast<unsigned char>(cipher[i + k]);
    text += alphabet[group[0] >> 2];
    text += alphabet[((group[0] & 3) << 4) | (group[1] >> 4)];
    text += alphabet[((group[1] & 15) << 2) | (group[2] >> 6)];
    text += alphabet[group[2] & 63];
  }
  return text;
}

struct FakeMaster::State {
  explicit State(asio::io_context& context) : acceptor(context) {}

  tcp::acceptor acceptor;
  std::string key;

  mutable std::mutex mutex;
  std::vector<MasterScript> scripts{MasterScript{}};
  std::vector<std::string> requests;
  std::vector<std::weak_ptr<tcp::socket>> open;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> rejected{0};
};

static asio::awaitable<void> converse(std::shared_ptr<FakeMaster::State> state, std::shared_ptr<tcp::socket> socket,
                                      MasterScript script) {
  socket->set_option(tcp::no_delay(true));
  if (script.close_at_once) {
    std::error_code ignored;
    socket->close(ignored);
    co_return;
  }
  std::array<char, 1024> buffer{};
  if (script.never_greet) {
    co_await socket->async_read_some(asio::buffer(buffer), use_tuple);
    co_return;
  }
  auto [greet_error, greet_size] = co_await asio::async_write(*socket, asio::buffer(script.greeting), use_tuple);
  if (greet_error) co_return;
  if (!script.greeting_rest.empty()) {
    co_await pause(script.split_delay);
    co_await asio::async_write(*socket, asio::buffer(script.greeting_rest), use_tuple);
  }

  std::string request;
  while (!request_complete(request)) {
    auto [error, size] = co_await socket->async_read_some(asio::buffer(buffer), use_tuple);
    if (error) co_return;
    request.append(buffer.data(), size);
    if (request.size() > request_cap) co_return;
  }
  {
    std::lock_guard lock(state->mutex);
    state->requests.push_back(request);
  }
  if (!state->key.empty() &&
      validation_of(request) != expected_validation(state->key, challenge_of(script.greeting + script.greeting_rest))) {
    state->rejected++;
    script.reply = std::string(master_refusal);
    script.trickle_bytes = 0;
    script.silent_after_request = false;
    script.hold_open = false;
  }

  if (!script.silent_after_request) {
    const std::size_t piece = script.trickle_bytes == 0 ? script.reply.size() : script.trickle_bytes;
    for (std::size_t at = 0; at < script.reply.size(); at += piece) {
      if (script.trickle_delay.count() > 0) co_await pause(script.trickle_delay);
      auto [error, size] = co_await asio::async_write(
          *socket, asio::buffer(script.reply.data() + at, std::min(piece, script.reply.size() - at)), use_tuple);
      if (error) co_return;
    }
    if (!script.hold_open) {
      std::error_code ignored;
      socket->shutdown(tcp::socket::shutdown_send, ignored);
      co_await socket->async_read_some(asio::buffer(buffer), use_tuple);
      co_return;
    }
  }
  // Held open: wait until the client closes (or the fake is destroyed).
  for (;;) {
    auto [error, size] = co_await socket->async_read_some(asio::buffer(buffer), use_tuple);
    if (error) co_return;
  }
}

static asio::awaitable<void> accept_loop(std::shared_ptr<FakeMaster::State> state) {
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(state->acceptor.get_executor());
    auto [error] = co_await state->acceptor.async_accept(*socket, use_tuple);
    if (error == asio::error::operation_aborted || !state->acceptor.is_open()) co_return;
    if (error) continue;
    const std::size_t index = state->connections++;
    MasterScript script;
    {
      std::lock_guard lock(state->mutex);
      script = state->scripts[std::min(index, state->scripts.size() - 1)];
      state->open.push_back(socket);
    }
    asio::co_spawn(state->acceptor.get_executor(), converse(state, socket, std::move(script)), asio::detached);
  }
}

FakeMaster::FakeMaster(FakeLoop& loop, std::string key) : loop_(loop), state_(std::make_shared<State>(loop.context())) {
  state_->key = std::move(key);
  const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
  state_->acceptor.open(tcp::v4());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(local);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  loop_.run_and_wait(
      [state = state_] { asio::co_spawn(state->acceptor.get_executor(), accept_loop(state), asio::detached); });
}

FakeMaster::~FakeMaster() {
  loop_.run_and_wait([state = state_] {
    std::error_code ignored;
    state->acceptor.close(ignored);
    std::lock_guard lock(state->mutex);
    for (auto& weak : state->open) {
      if (auto socket = weak.lock()) socket->close(ignored);
    }
  });
}

void FakeMaster::script(MasterScript script) { scripts({std::move(script)}); }

void FakeMaster::scripts(std::vector<MasterScript> scripts) {
  if (scripts.empty()) scripts.emplace_back();
  std::lock_guard lock(state_->mutex);
  state_->scripts = std::move(scripts);
}

// A client's connect completes in the kernel before the loop accepts it, so
// under load a connection can wait in the listen queue after the client has
// given up. The count waits (up to 10 s) for that queue to drain; two rounds
// through the loop then make sure each accept already made was counted.
std::size_t FakeMaster::connections() const {
  const auto settle = [this] {
    loop_.run_and_wait([] {});
    loop_.run_and_wait([] {});
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    settle();
    pollfd pending{state_->acceptor.native_handle(), POLLIN, 0};
    if (::poll(&pending, 1, 0) <= 0 || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  settle();
  return state_->connections;
}

std::vector<std::string> FakeMaster::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t FakeMaster::rejected_validations() const { return state_->rejected; }

std::uint16_t refused_tcp_port() {
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace tests::fakes
