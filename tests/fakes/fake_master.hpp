// A master server on 127.0.0.1 (ephemeral TCP port) that follows a script per
// connection: its greeting (whole, split in two segments, none, or a close at
// once), then it reads the client's request line to its end, checks the
// validation in it with its own key, and sends its reply at once or trickled,
// then closes or holds the connection open. A wrong validation is answered
// as a real master answers it, with its refusal text, and the connection
// closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_loop.hpp"

namespace tests::fakes {

struct MasterScript {
  bool close_at_once = false;  // accept, then close before any greeting
  bool never_greet = false;    // accept, then stay silent
  std::string greeting = "\\basic\\\\secure\\ABCDEF";
  std::string greeting_rest;  // when not empty: a second segment, after `split_delay`
  std::chrono::milliseconds split_delay{100};
  bool silent_after_request = false;           // read the request, then send nothing
  std::string reply;                           // sent once the request has been read and checked
  std::size_t trickle_bytes = 0;               // not 0: the reply goes in pieces this large...
  std::chrono::milliseconds trickle_delay{0};  // ...each after this pause
  bool hold_open = false;                      // after the reply, keep the connection open until the client closes
};

// What a real master answers a wrong validation with.
inline constexpr std::string_view master_refusal =
    "\\echo\\You failed to authenticate. See the master's page for more info.\\final\\";

// The list records of these endpoints ("a.b.c.d", port) followed by "\final\".
std::string master_list(const std::vector<std::pair<std::string, std::uint16_t>>& endpoints);

// The validation a master expects: base64 (no padding) of the cipher of the
// challenge with the key; an independent implementation for checking.
std::string expected_validation(std::string_view key, std::string_view challenge);

class FakeMaster {
 public:
  // An empty key skips the validation check.
  FakeMaster(FakeLoop& loop, std::string key);
  ~FakeMaster();
  FakeMaster(const FakeMaster&) = delete;
  FakeMaster& operator=(const FakeMaster&) = delete;

  std::uint16_t port() const { return port_; }

  // One script for every connection, or one per connection in order (the
  // last one repeated).
  void script(MasterScript script);
  void scripts(std::vector<MasterScript> scripts);

  // The connections accepted, counted once those the kernel still holds for
  // the loop have been taken (it waits up to 10 s for them).
  std::size_t connections() const;
  // The request lines read so far, in order.
  std::vector<std::string> requests() const;
  // Requests whose validation did not match (they got `master_refusal`).
  std::size_t rejected_validations() const;

  struct State;  // the acceptor, scripts and records, shared with the loop's coroutines

 private:
  FakeLoop& loop_;
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

// A TCP port on 127.0.0.1 where nothing listens (connections are refused).
std::uint16_t refused_tcp_port();

}  // namespace tests::fakes
