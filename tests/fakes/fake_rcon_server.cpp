#include "tests/fakes/fake_rcon_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace tests::fakes {

namespace {
using udp = asio::ip::udp;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::string_view getstatus_request = "\xFF\xFF\xFF\xFF\x02getstatus";
constexpr std::string_view rcon_prefix = "\xFF\xFF\xFF\xFF\x02rcon ";
}  // namespace

std::string print(std::string_view text) {
  std::string bytes = "\xFF\xFF\xFF\xFFprint\n";
  bytes.append(text);
  return bytes;
}

std::string status_listing(std::string_view map, const std::vector<RconPlayer>& players) {
  std::string text = "map: " + std::string(map) + "\n";
  text += "num score ping name            lastmsg address               qport rate\n";
  text += "--- ----- ---- --------------- ------- --------------------- ----- -----\n";
  for (const auto& p : players) {
    text += std::to_string(p.slot) + " " + std::to_string(p.score) + " " + p.ping + " " + p.name +
            " 0 127.0.0.1:" + std::to_string(40000 + p.slot) + " 1234 25000\n";
  }
  return text;
}

struct FakeRconServer::State {
  explicit State(asio::io_context& context) : socket(context) {}
  udp::socket socket;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  RconPlan plan;
  std::optional<std::string> serverinfo;
  std::vector<SeenRequest> seen;
  std::vector<RconPlayer> players;
  RequestAllowance allowance;
};

static asio::awaitable<void> send_packets(std::shared_ptr<FakeRconServer::State> state, udp::endpoint to,
                                          Packets packets) {
  for (auto& packet : packets) {
    if (packet.delay.count() > 0) {
      asio::steady_timer timer(state->socket.get_executor(), packet.delay);
      co_await timer.async_wait(use_tuple);
    }
    if (!state->socket.is_open()) co_return;
    co_await state->socket.async_send_to(asio::buffer(packet.bytes), to, use_tuple);
  }
}

static asio::awaitable<void> serve(std::shared_ptr<FakeRconServer::State> state) {
  std::vector<char> buffer(65536);
  for (;;) {
    udp::endpoint from;
    auto [error, size] = co_await state->socket.async_receive_from(asio::buffer(buffer), from, use_tuple);
    if (error == asio::error::operation_aborted || !state->socket.is_open()) co_return;
    if (error) continue;
    const std::string request(buffer.data(), size);
    Packets packets;
    {
      std::lock_guard lock(state->mutex);
      state->seen.push_back({request, std::chrono::steady_clock::now()});
      state->arrived.notify_all();
      if (!state->allowance.admit(from.address())) {
        // dropped: a real server says nothing either
      } else if (state->serverinfo && request.starts_with(getstatus_request)) {
        packets.push_back({"\xFF\xFF\xFF\xFF\x01statusResponse\n" + *state->serverinfo + "\n", {}});
      } else if (state->plan) {
        packets = state->plan(request);
      }
    }
    if (!packets.empty())
      asio::co_spawn(state->socket.get_executor(), send_packets(state, from, std::move(packets)), asio::detached);
  }
}

FakeRconServer::FakeRconServer(FakeLoop& loop) : loop_(loop), state_(std::make_shared<State>(loop.context())) {
  state_->socket.open(udp::v4());
  state_->socket.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  port_ = state_->socket.local_endpoint().port();
  loop_.run_and_wait([state = state_] { asio::co_spawn(state->socket.get_executor(), serve(state), asio::detached); });
}

FakeRconServer::~FakeRconServer() {
  loop_.run_and_wait([state = state_] {
    std::error_code ignored;
    state->socket.close(ignored);
  });
}

void FakeRconServer::on_request(RconPlan plan) {
  std::lock_guard lock(state_->mutex);
  state_->plan = std::move(plan);
}

void FakeRconServer::set_serverinfo(std::optional<std::string> serverinfo) {
  std::lock_guard lock(state_->mutex);
  state_->serverinfo = std::move(serverinfo);
}

void FakeRconServer::set_allowance(Allowance allowance) { state_->allowance.set(allowance); }

void FakeRconServer::game(std::string password, std::string map, std::vector<RconPlayer> players) {
  std::lock_guard lock(state_->mutex);
  state_->players = std::move(players);
  // The plan runs under the state's mutex.
  state_->plan = [state = state_.get(), password = std::move(password),
                  map = std::move(map)](std::string_view request) -> Packets {
    if (!request.starts_with(rcon_prefix)) return {};
    std::string_view rest = request.substr(rcon_prefix.size());
    const auto space = rest.find(' ');
    if (space == std::string_view::npos || rest.substr(0, space) != password) return {{print("Bad rconpassword.\n")}};
    const std::string_view line = rest.substr(space + 1);
    if (line == "status") return {{print(status_listing(map, state->players))}};
    if (line.starts_with("say ")) {
      // OpenMoHAA echoes the line and prints the broadcast it sent, whose
      // text starts with the engine's control byte 02.
      const std::string said(line.substr(4));
      return {{print("console: " + said +
                     "\nbroadcast: print \"\x02"
                     "console: " +
                     said + "\\n\"\n")}};
    }
    if (line.starts_with("clientkick ")) {
      const std::string slot(line.substr(11));
      std::erase_if(state->players, [&](const RconPlayer& p) { return std::to_string(p.slot) == slot; });
      return {{print("Player " + slot + " kicked\n")}};
    }
    return {{print("ran: " + std::string(line) + "\n")}};
  };
}

std::vector<RconPlayer> FakeRconServer::players() const {
  std::lock_guard lock(state_->mutex);
  return state_->players;
}

std::vector<SeenRequest> FakeRconServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

std::vector<SeenRequest> FakeRconServer::wait_for_requests(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait_for(lock, bound, [&] { return state_->seen.size() >= count; });
  return state_->seen;
}

}  // namespace tests::fakes
