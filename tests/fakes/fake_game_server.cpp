/*
 * Plays a game server with two UDP sockets served by coroutines on the test's loop. For each
 * datagram serve() counts it, applies the scripted losses and, on the game socket, the allowance,
 * then asks the socket's script for a reply and spawns send_later() to deliver it. The public
 * setters only change scripts, counts or limits in State, so they take effect from the next
 * datagram on. State is held by shared pointer because the coroutines can outlive the
 * FakeGameServer; its scripts and shapes are guarded by its mutex and its counters are atomic.
 */
#include "tests/fakes/fake_game_server.hpp"

#include <deque>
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

// Errors come back as a value beside the result rather than as exceptions, so a failed receive
// does not by itself end serve().
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
using namespace std::string_view_literals;

constexpr auto status_request = "\\status\\"sv;
// A hex escape takes as many hex digits as follow it; \x02 ends here because 'g' is not one. Both
// requests are compared whole, with no trailing bytes allowed.
constexpr auto getstatus_request = "\xFF\xFF\xFF\xFF\x02getstatus"sv;

void raise_peak(std::atomic<std::size_t>& peak, std::size_t now) {
  std::size_t seen = peak.load();
  // A failed exchange reloads `seen`: with now 5 and seen 3, if another thread stores 6 first,
  // seen becomes 6 and the loop ends with the higher peak kept.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

std::string backslash_pairs(const Pairs& pairs) {
  std::string text;
  for (const auto& [key, value] : pairs) text += "\\" + key + "\\" + value;
  return text;
}

std::vector<std::string> status_reply_parts(const Pairs& pairs, std::uint32_t query) {
  // A player's keys end in "_" and the player's number.
  const auto player_key = [](std::string_view key) {
    // "name_12" is a player's key; "sv_name", "name_" and "_1" are not.
    const std::size_t cut = key.rfind('_');
    if (cut == std::string_view::npos || cut == 0 || cut + 1 == key.size()) return false;
    return key.find_first_not_of("0123456789", cut + 1) == std::string_view::npos;
  };
  std::vector<std::string> sections[2];
  for (const auto& [key, value] : pairs) sections[player_key(key) ? 1 : 0].push_back("\\" + key + "\\" + value);

  std::vector<std::string> parts;
  std::string pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    parts.push_back(std::move(pending));
    pending.clear();
  };
  for (const auto& section : sections) {
    std::size_t size = 0;
    for (const auto& pair : section) size += pair.size();
    // Sections of 1000 and 600 bytes pass 1350 together, so the players start a part of their own;
    // 1000 and 300 share one.
    if (pending.size() + size > status_part_size) flush();
    for (const auto& pair : section) {
      // A pair is never cut: one longer than the limit still goes into a single part.
      if (!pending.empty() && pending.size() + pair.size() > status_part_size) flush();
      pending += pair;
    }
  }
  pending += "\\final\\";
  flush();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i] += "\\queryid\\" + std::to_string(query) + "." + std::to_string(i + 1);
  }
  return parts;
}

std::string getstatus_reply(std::string_view serverinfo, const std::vector<std::string>& player_lines) {
  std::string reply = "\xFF\xFF\xFF\xFF\x01statusResponse\n";
  reply += serverinfo;
  reply += '\n';
  for (const auto& line : player_lines) reply += line + "\n";
  return reply;
}

struct FakeGameServer::State {
  explicit State(asio::io_context& context) : query(context), game(context) {}

  udp::socket query;
  udp::socket game;
  FakeTraffic* traffic = nullptr;

  mutable std::mutex mutex;
  DatagramScript query_script;
  DatagramScript game_script;

  std::atomic<std::size_t> query_requests{0};
  std::atomic<std::size_t> game_requests{0};
  std::atomic<std::size_t> query_drops{0};
  std::atomic<std::size_t> game_drops{0};
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> peak{0};

  std::atomic<std::uint32_t> status_replies{0};
  std::deque<std::vector<std::size_t>> status_shapes;  // under `mutex`
  RequestAllowance allowance;
};

static asio::awaitable<void> send_later(std::shared_ptr<FakeGameServer::State> state, udp::socket& socket,
                                        udp::endpoint to, DatagramReply reply);

// The by-value pointer lives in the coroutine frame and keeps the socket behind the reference
// alive.
static asio::awaitable<void> serve(std::shared_ptr<FakeGameServer::State> state, bool game_socket) {
  auto& socket = game_socket ? state->game : state->query;
  std::vector<char> buffer(65536);
  for (;;) {
    udp::endpoint from;
    auto [error, size] = co_await socket.async_receive_from(asio::buffer(buffer), from, use_tuple);
    // Closing the socket in the destructor ends the pending receive with operation_aborted.
    if (error == asio::error::operation_aborted || !socket.is_open()) co_return;
    if (error) continue;
    (game_socket ? state->game_requests : state->query_requests)++;
    if (state->traffic) state->traffic->requests++;
    auto& drops = game_socket ? state->game_drops : state->query_drops;
    // A lost datagram is counted above but spends no allowance. The exchange fails if a test sets
    // a new count in between, so that count is not overwritten.
    if (std::size_t left = drops.load(); left > 0 && drops.compare_exchange_strong(left, left - 1)) continue;
    if (game_socket && !state->allowance.admit(from.address())) continue;

    // Copied so that it runs with the mutex free: the set_status() script locks the same mutex and
    // would deadlock otherwise.
    DatagramScript script;
    {
      std::lock_guard lock(state->mutex);
      script = game_socket ? state->game_script : state->query_script;
    }
    // The view is valid only during this call, since the next receive reuses the buffer.
    auto reply = script ? script(std::string_view(buffer.data(), size)) : std::nullopt;
    if (!reply) continue;

    // Counted before the spawn and taken off at the end of send_later(), so a delayed reply stays
    // in the count throughout.
    raise_peak(state->peak, ++state->in_flight);
    if (state->traffic) raise_peak(state->traffic->peak_in_flight, ++state->traffic->in_flight);
    // Each reply gets its own coroutine, so a long delay does not hold up the next receive and
    // replies with shorter delays can overtake it.
    asio::co_spawn(socket.get_executor(), send_later(state, socket, from, std::move(*reply)), asio::detached);
  }
}

static asio::awaitable<void> send_later(std::shared_ptr<FakeGameServer::State> state, udp::socket& socket,
                                        udp::endpoint to, DatagramReply reply) {
  if (reply.delay.count() > 0) {
    asio::steady_timer timer(socket.get_executor(), reply.delay);
    co_await timer.async_wait(use_tuple);
  }
  if (socket.is_open()) {
    co_await socket.async_send_to(asio::buffer(reply.bytes), to, use_tuple);
  }
  for (const auto& datagram : reply.more) {
    if (!socket.is_open()) break;
    co_await socket.async_send_to(asio::buffer(datagram), to, use_tuple);
  }
  state->in_flight--;
  if (state->traffic) state->traffic->in_flight--;
}

FakeGameServer::FakeGameServer(FakeLoop& loop, FakeTraffic* traffic)
    : loop_(loop), state_(std::make_shared<State>(loop.context())) {
  state_->traffic = traffic;
  const udp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
  state_->query.open(udp::v4());
  state_->query.bind(local);
  state_->game.open(udp::v4());
  state_->game.bind(local);
  query_port_ = state_->query.local_endpoint().port();
  game_port_ = state_->game.local_endpoint().port();

  // After the ports are known, as set_status() adds game_port_, and before serve() starts, so the
  // first request finds a script.
  set_status({});
  set_getstatus("");
  loop_.run_and_wait([state = state_] {
    asio::co_spawn(state->query.get_executor(), serve(state, false), asio::detached);
    asio::co_spawn(state->game.get_executor(), serve(state, true), asio::detached);
  });
}

FakeGameServer::~FakeGameServer() {
  // The sockets are closed through the loop that runs their coroutines, so loop_ must outlive this
  // object.
  loop_.run_and_wait([state = state_] {
    std::error_code ignored;
    state->query.close(ignored);
    state->game.close(ignored);
  });
}

// Replaces the whole script, so the last of set_status(), reply_query() and silence_query() wins;
// replies already waiting keep their bytes.
void FakeGameServer::on_query(DatagramScript script) {
  std::lock_guard lock(state_->mutex);
  state_->query_script = std::move(script);
}

void FakeGameServer::on_game(DatagramScript script) {
  std::lock_guard lock(state_->mutex);
  state_->game_script = std::move(script);
}

void FakeGameServer::set_status(const Pairs& pairs, std::chrono::milliseconds delay) {
  Pairs all = pairs;
  bool has_port = false;
  for (const auto& [key, value] : pairs) has_port = has_port || key == "hostport";
  if (!has_port) all.emplace_back("hostport", std::to_string(game_port_));
  // The script lives in the state it reads, so it holds no owning pointer to it.
  State* state = state_.get();
  on_query([all, delay, state](std::string_view request) -> std::optional<DatagramReply> {
    if (request != status_request) return std::nullopt;
    // Parts are numbered before they are shaped, so a reordered part keeps its P: order {1, 0}
    // sends Q.2 and then Q.1.
    auto parts = status_reply_parts(all, ++state->status_replies);
    std::optional<std::vector<std::size_t>> shape;
    {
      std::lock_guard lock(state->mutex);
      if (!state->status_shapes.empty()) {
        shape = std::move(state->status_shapes.front());
        state->status_shapes.pop_front();
      }
    }
    if (shape) {
      std::vector<std::string> shaped;
      for (std::size_t index : *shape) {
        if (index < parts.size()) shaped.push_back(parts[index]);
      }
      parts = std::move(shaped);
    }
    // An empty order loses the whole reply, yet uses up a reply number and a shape.
    if (parts.empty()) return std::nullopt;
    DatagramReply reply{std::move(parts.front()), delay, {}};
    reply.more.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    return reply;
  });
}

void FakeGameServer::shape_next_status(std::vector<std::size_t> order) {
  std::lock_guard lock(state_->mutex);
  state_->status_shapes.push_back(std::move(order));
}

void FakeGameServer::set_getstatus(std::string_view serverinfo, const std::vector<std::string>& player_lines,
                                   std::chrono::milliseconds delay) {
  std::string bytes = getstatus_reply(serverinfo, player_lines);
  on_game([bytes, delay](std::string_view request) -> std::optional<DatagramReply> {
    if (request != getstatus_request) return std::nullopt;
    return DatagramReply{bytes, delay};
  });
}

void FakeGameServer::reply_query(std::string bytes, std::chrono::milliseconds delay) {
  on_query([bytes = std::move(bytes), delay](std::string_view) { return std::optional(DatagramReply{bytes, delay}); });
}

void FakeGameServer::reply_game(std::string bytes, std::chrono::milliseconds delay) {
  on_game([bytes = std::move(bytes), delay](std::string_view) { return std::optional(DatagramReply{bytes, delay}); });
}

void FakeGameServer::silence_query() {
  on_query([](std::string_view) { return std::optional<DatagramReply>(); });
}

void FakeGameServer::silence_game() {
  on_game([](std::string_view) { return std::optional<DatagramReply>(); });
}

// Sets the count rather than adding to it: 2 and then 1 leaves 1 to drop.
void FakeGameServer::drop_next_query(std::size_t count) { state_->query_drops = count; }
void FakeGameServer::drop_next_game(std::size_t count) { state_->game_drops = count; }
void FakeGameServer::set_allowance(Allowance allowance) { state_->allowance.set(allowance); }

std::size_t FakeGameServer::query_requests() const { return state_->query_requests; }
std::size_t FakeGameServer::game_requests() const { return state_->game_requests; }
std::size_t FakeGameServer::in_flight() const { return state_->in_flight; }
std::size_t FakeGameServer::peak_in_flight() const { return state_->peak; }

std::uint16_t closed_udp_port() {
  asio::io_context context;
  udp::socket socket(context, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return socket.local_endpoint().port();
}

}  // namespace tests::fakes
