// Chat-app presence: the frames, the activity, the state's generation rule
// with a fake launcher, and the connection against a fake peer on a Unix
// socket pair or a socket in a temporary folder.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/presence/activity.hpp"
#include "app/presence/connection.hpp"
#include "app/presence/frame.hpp"
#include "app/presence/socket.hpp"
#include "app/presence/state.hpp"
#include "records/json/tape.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace app::presence {
namespace {

namespace json = records::json;
using namespace std::chrono_literals;

// Tests the chat app presence in layers: the byte frames, the activity JSON, the state that
// decides when a connection may live, and the connection and socket search themselves. A play with
// presence switched on yields a job stamped with a generation; a connection for that job shakes
// hands, sends the activity and offers itself to the state, which adopts it if the generation is
// still current. Connection tests run the coroutine on the test's thread while a script plays the
// peer with blocking calls on a second one, so both sides must keep the same order of frames.
PresenceJob job_for(std::string hostname, records::TargetGame game = records::TargetGame::AlliedAssault) {
  return {std::move(hostname), std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)), game, 1};
}

// ---- frames ----

std::string header(std::uint32_t op, std::uint32_t length) {
  std::string out(8, '\0');
  // Least significant byte first: header(1, 65537) gives 01 00 00 00 01 00 01 00.
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>(op >> (8 * i));
    out[4 + i] = static_cast<char>(length >> (8 * i));
  }
  return out;
}

// Returns the refusal text for a frame of this length, or none when the header is accepted. Only
// the header is made, so a huge length needs no memory.
std::optional<std::string> header_failure(std::uint32_t length) {
  const std::string bytes = header(1, length);
  std::array<std::uint8_t, 8> raw{};
  std::memcpy(raw.data(), bytes.data(), 8);
  auto read = read_frame_header(raw);
  if (read) return std::nullopt;
  return read.error();
}

TEST(PresenceFrames, EncodeCompactSortedBodiesBehindALittleEndianHeader) {
  json::Value body = json::Value::object();
  body.set("v", 1);
  body.set("client_id", "1234567890123456789");
  auto bytes = encode_frame(0, body);
  ASSERT_TRUE(bytes);
  // Keys come out sorted whatever order they were set in, so client_id precedes v. The text is 41
  // bytes, so the length field is 29 00 00 00 in hex.
  const std::string text = R"({"client_id":"1234567890123456789","v":1})";
  EXPECT_EQ(*bytes, header(0, static_cast<std::uint32_t>(text.size())) + text);

  // A frame read back is the value written.
  const std::string& all = *bytes;
  std::array<std::uint8_t, 8> raw{};
  std::memcpy(raw.data(), all.data(), 8);
  auto head = read_frame_header(raw);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->opcode, 0u);
  EXPECT_EQ(head->length, text.size());
  EXPECT_EQ(*read_frame_body(all.substr(8)), body);
}

TEST(PresenceFrames, LengthLimitsAndBodiesThatAreNotJson) {
  EXPECT_EQ(header_failure(65536), std::nullopt);
  EXPECT_EQ(header_failure(65537), "oversized Discord reply");
  // The length is read as unsigned: taken as signed it would be -1 and slip under the limit.
  EXPECT_EQ(header_failure(0xFFFFFFFFu), "oversized Discord reply");
  EXPECT_FALSE(read_frame_body(""));
  EXPECT_FALSE(read_frame_body("{\"evt\":"));
  EXPECT_TRUE(read_frame_body("3"));
}

// ---- the activity ----

TEST(PresenceActivity, HostNamesCollapseToWordsSeparatedBySingleSpaces) {
  // Some strings are split into separate literals because a hex escape takes in following letters
  // a to f: \x7f followed directly by a would be read as one number. Runs of separators become one
  // space and those at the ends vanish; a byte that is not valid UTF-8 is passed through.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Omaha   Beach\tFFA  ", "Omaha Beach FFA"},
      {"\x7f"
       "a\xc2\x85"
       "b\xe2\x80\x8f"
       "c\xe2\x81\xa6",
       "a b c"},                                         // DEL, NEL, RLM, LRI
      {"\xe3\x80\x80x\xc2\xa0y\xe2\x80\xafz", "x y z"},  // ideographic, no-break spaces
      {"\n\r\t ", ""},
      {"caf\xc3\xa9 \xe2\x98\x85", "caf\xc3\xa9 \xe2\x98\x85"},  // other characters stay
      {"bad\xff byte", "bad\xff byte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(collapse_hostname(in), out) << in;
}

TEST(PresenceActivity, TheActivityCarriesGameHostAndStart) {
  auto activity = build_activity(job_for(" Omaha  Beach ", records::TargetGame::Spearhead));
  EXPECT_EQ(compact_text(activity),
            R"({"assets":{"large_image":"quillmar","large_text":"Quillmar"},"details":"Playing Spearhead",)"
            R"("state":"Omaha Beach","timestamps":{"start":1700000000}})");

  // One character, or separators only: no "state".
  EXPECT_EQ(build_activity(job_for(" x ")).find("state"), nullptr);
  EXPECT_EQ(build_activity(job_for("\t\t")).find("state"), nullptr);
  EXPECT_NE(build_activity(job_for("xy")).find("state"), nullptr);

  // 200 characters (two bytes each) are cut to their first 128.
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "\xc3\xa9";
  // Kept in a named value because find returns a pointer into it; a temporary would be gone by the
  // next line.
  const json::Value long_activity = build_activity(job_for(long_name));
  const json::Value* state = long_activity.find("state");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->as_string().size(), 256u);
  EXPECT_EQ(count_characters(state->as_string()), 128u);

  // Before 1970: start 0.
  PresenceJob old = job_for("xy");
  // Five seconds before 1970 would wrap to a huge number if turned into an unsigned value
  // directly.
  old.started_at = std::chrono::system_clock::time_point(-std::chrono::seconds(5));
  EXPECT_EQ(build_activity(old).find("timestamps")->find("start")->as_uint(), 0u);

  EXPECT_EQ(compact_text(activity_request(job_for("xy"), 4242, "n-1")),
            R"({"args":{"activity":{"assets":{"large_image":"quillmar","large_text":"Quillmar"},)"
            R"("details":"Playing Allied Assault","state":"xy","timestamps":{"start":1700000000}},"pid":4242},)"
            R"("cmd":"SET_ACTIVITY","nonce":"n-1"})");
}

// ---- the state ----

struct Launched {
  std::vector<PresenceJob> jobs;
  Presence::Launch launcher() {
    // Stores the job instead of connecting. The lambda keeps a pointer to this object, so it must
    // outlive the Presence it is given to.
    return [this](PresenceJob job) { jobs.push_back(std::move(job)); };
  }
};

Playing playing(std::string host, int second) {
  return {std::move(host), std::chrono::system_clock::time_point(std::chrono::seconds(second)),
          records::TargetGame::Breakthrough};
}

TEST(PresenceState, ConnectionsStartOnlyWhilePlayingAndSwitchedOn) {
  Launched launched;
  Presence presence(launched.launcher());
  presence.set_enabled(true);  // nothing played: nothing starts
  EXPECT_TRUE(launched.jobs.empty());
  presence.set_enabled(false);

  EXPECT_EQ(presence.start_playing(playing("one", 100)), 1u);  // switched off: an id, no connection
  EXPECT_TRUE(launched.jobs.empty());
  presence.set_enabled(true);  // on later: the launch time, not the switch time
  ASSERT_EQ(launched.jobs.size(), 1u);
  EXPECT_EQ(launched.jobs[0].hostname, "one");
  EXPECT_EQ(launched.jobs[0].started_at, std::chrono::system_clock::time_point(std::chrono::seconds(100)));
  // A job carries the generation current at its launch; adopt compares the two later.
  EXPECT_EQ(launched.jobs[0].generation, presence.view().generation);

  EXPECT_EQ(presence.start_playing(playing("two", 200)), 2u);
  EXPECT_EQ(presence.start_playing(playing("three", 300)), 3u);
  EXPECT_EQ(launched.jobs.size(), 3u);
  EXPECT_EQ(launched.jobs.back().hostname, "three");
}

TEST(PresenceState, TheGenerationRuleKeepsOneLiveConnection) {
  Launched launched;
  Presence presence(launched.launcher());
  presence.set_enabled(true);
  presence.start_playing(playing("one", 1));
  const std::uint64_t current = launched.jobs.back().generation;

  auto live = std::make_shared<StopSignal>();
  // The sender is the state's hold on the connection: dropping it fires the signal, by which the
  // connection learns to stop.
  EXPECT_TRUE(presence.adopt(current, StopSender(live)));
  EXPECT_TRUE(presence.view().live);
  EXPECT_FALSE(live->fired());

  // A stale connection is refused and its sender dropped at once.
  auto stale = std::make_shared<StopSignal>();
  EXPECT_FALSE(presence.adopt(current - 1, StopSender(stale)));
  EXPECT_TRUE(stale->fired());
  EXPECT_FALSE(live->fired());

  // The stored value again, or an older play's end: nothing changes.
  presence.set_enabled(true);
  // Play ids start at 1, so 0 is older than the play running now.
  presence.stop_playing(0);
  EXPECT_FALSE(live->fired());
  EXPECT_EQ(presence.view().generation, current);

  // A new launch replaces what is shown; the first play's end changes nothing.
  presence.start_playing(playing("two", 2));
  EXPECT_TRUE(live->fired());
  auto second = std::make_shared<StopSignal>();
  EXPECT_TRUE(presence.adopt(launched.jobs.back().generation, StopSender(second)));
  presence.stop_playing(1);
  EXPECT_FALSE(second->fired());
  presence.stop_playing(2);
  EXPECT_TRUE(second->fired());
  EXPECT_FALSE(presence.view().playing);
  const auto generation = presence.view().generation;
  presence.stop_playing(2);
  EXPECT_EQ(presence.view().generation, generation);
  EXPECT_EQ(launched.jobs.size(), 2u);
}

// ---- the connection ----

// A peer end driven with blocking calls from the test's own thread.
struct Peer {
  int fd = -1;
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void send(std::uint32_t op, std::string_view body) const {
    const std::string bytes = header(op, static_cast<std::uint32_t>(body.size())) + std::string(body);
    // MSG_NOSIGNAL turns writing to a closed connection into a failed check instead of a signal
    // that ends the test program. The length comparison also catches a partial write.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  void send_raw(const std::string& bytes) const {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // One frame, or none when the other end closed.
  std::optional<std::pair<std::uint32_t, std::string>> receive() const {
    unsigned char head[8];
    // A read that times out after the 10 seconds set on the descriptor ends here too, and looks
    // the same as a closed connection.
    if (!read_exactly(head, 8)) return std::nullopt;
    std::uint32_t op = 0, length = 0;
    for (int i = 0; i < 4; ++i) {
      op |= std::uint32_t(head[i]) << (8 * i);
      length |= std::uint32_t(head[4 + i]) << (8 * i);
    }
    std::string body(length, '\0');
    if (!read_exactly(body.data(), length)) return std::nullopt;
    return std::pair{op, body};
  }
  bool read_exactly(void* data, std::size_t size) const {
    auto* out = static_cast<char*>(data);
    // A stream socket may deliver fewer bytes than asked for, so reading goes on until the size is
    // reached. A size of 0 succeeds without a read, which is how an empty body is received.
    while (size > 0) {
      const ssize_t got = ::read(fd, out, size);
      if (got <= 0) return false;
      out += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }
};

// A connected socket pair: ours as an asio socket, the other as the peer.
struct Pair {
  // Declared before the socket so that it is destroyed after it; the socket is tied to this
  // context.
  asio::io_context io;
  std::shared_ptr<Socket> ours;
  Peer peer;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The asio socket takes over fds[0] and closes it; the other descriptor goes to the peer,
    // which closes its own.
    ours = std::make_shared<Socket>(io, asio::local::stream_protocol(), fds[0]);
    peer.fd = fds[1];
    timeval bound{10, 0};  // a peer read never hangs the test
    ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  // Runs `coroutine` on this thread while `script` plays the peer on another.
  template <class T>
  T run(asio::awaitable<T> coroutine, const std::function<void(Peer&)>& script = {}) {
    std::optional<T> out;
    asio::co_spawn(io, std::move(coroutine), [&out](std::exception_ptr, T value) { out = std::move(value); });
    // The script blocks in its reads, so on this thread it would keep the coroutine from running.
    std::thread peer_thread([&] {
      if (script) script(peer);
    });
    // Returns when the coroutine has finished or after 20 seconds. A context that has run out of
    // work stays stopped, so a Pair serves one run.
    io.run_for(20s);
    peer_thread.join();
    EXPECT_TRUE(out.has_value()) << "the exchange did not finish";
    return out ? std::move(*out) : T{};
  }
};

ConnectionSettings settings_with_nonce(std::string nonce) {
  ConnectionSettings settings;
  settings.client_id = "1234567890123456789";
  settings.pid = 4242;
  settings.nonce = std::move(nonce);
  return settings;
}

TEST(PresenceConnection, HandshakeAndActivityWithPingsAndStrayFrames) {
  Pair pair;
  const auto settings = settings_with_nonce("nonce-a");
  // Filled on the peer's thread and read after run has joined it, so no lock is needed.
  std::vector<std::pair<std::uint32_t, std::string>> seen;
  auto result = pair.run(handshake_and_set_activity(*pair.ours, job_for("Omaha Beach"), settings), [&](Peer& p) {
    seen.push_back(*p.receive());         // the handshake
    // The pong shows that the body is parsed and written again: it comes back as
    // {"a":[2,3],"b":1}, sorted and without the space.
    p.send(3, R"({"b":1,"a":[2, 3]})");   // a ping before READY
    seen.push_back(*p.receive());         // its pong
    p.send(1, R"({"evt":"SOMETHING"})");  // ignored
    p.send(1, R"({"cmd":"DISPATCH","evt":"READY"})");
    seen.push_back(*p.receive());       // the activity request
    p.send(1, R"({"nonce":"other"})");  // another nonce: ignored
    p.send(3, R"("x")");
    seen.push_back(*p.receive());  // pong
    p.send(1, R"({"evt":null,"nonce":"nonce-a"})");
  });
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::pair<std::uint32_t, std::string>{0, R"({"client_id":"1234567890123456789","v":1})"}));
  EXPECT_EQ(seen[1], (std::pair<std::uint32_t, std::string>{4, R"({"a":[2,3],"b":1})"}));
  EXPECT_EQ(seen[2].first, 1u);
  EXPECT_EQ(seen[2].second, compact_text(activity_request(job_for("Omaha Beach"), 4242, "nonce-a")));
  EXPECT_EQ(seen[3], (std::pair<std::uint32_t, std::string>{4, R"("x")"}));
}

TEST(PresenceConnection, RefusalsAndBrokenFramesEndTheExchange) {
  struct Case {
    const char* name;
    std::function<void(Peer&)> script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"close during the handshake",
       [](Peer& p) {
         p.receive();
         p.send(2, R"({"code":4000,"message":"bye"})");
       },
       R"(Discord refused: {"code":4000,"message":"bye"})"},
      {"ERROR with this nonce",
       [](Peer& p) {
         p.receive();
         p.send(1, R"({"evt":"READY"})");
         p.receive();
         p.send(1, R"({"evt":"ERROR","nonce":"n"})");
       },
       R"(Discord refused: {"evt":"ERROR","nonce":"n"})"},
      {"oversized",
       [](Peer& p) {
         p.receive();
         // Sends a header with no body behind it: the refusal comes from the length alone, before
         // a body is read.
         p.send_raw(header(1, 65537));
       },
       "oversized Discord reply"},
      {"closed",
       [](Peer& p) {
         // Takes the handshake before shutting down, so the break falls while READY is awaited. A
         // shutdown leaves the descriptor open for Peer's destructor to close once.
         p.receive();
         ::shutdown(p.fd, SHUT_RDWR);
       },
       "the chat app closed the connection"},
  };
  for (const auto& c : cases) {
    Pair pair;
    auto result = pair.run(handshake_and_set_activity(*pair.ours, job_for("xy"), settings_with_nonce("n")), c.script);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST(PresenceConnection, ReadsTheLargestBodyAndRefusesAnEmptyOne) {
  {
    Pair pair;
    // 65534 letters and two quotes make 65536 bytes, the largest length accepted.
    std::string body = "\"" + std::string(65534, 'a') + "\"";
    auto frame = pair.run(read_frame(*pair.ours), [&](Peer& p) { p.send(1, body); });
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->body.as_string().size(), 65534u);
  }
  {
    Pair pair;
    auto frame = pair.run(read_frame(*pair.ours), [](Peer& p) { p.send(1, ""); });
    EXPECT_FALSE(frame);
  }
}

TEST(PresenceConnection, WritingToAPeerThatWentAwayIsAnErrorNotASignal) {
  Pair pair;
  ::close(pair.peer.fd);
  // Marks the descriptor as gone, so the destructor does not close a number that may have been
  // given out again.
  pair.peer.fd = -1;
  auto sent = pair.run(write_frame(*pair.ours, 1, json::Value("x")));
  // The broken pipe has to come back as an error; a SIGPIPE would end the test program by default.
  EXPECT_FALSE(sent);
}

// A listening socket in a temporary folder, served by the test's script.
struct Listener {
  // Declared before path, which is built from it; members are initialised in this order.
  fakes::TempFolder folder;
  std::string path;
  int fd = -1;
  explicit Listener(const std::string& name = "discord-ipc-0") : path((folder / name).string()) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field, so the zeros set above leave the path terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here on a connect succeeds before accept is called, so the connection may start ahead
    // of the peer's thread.
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  ~Listener() { ::close(fd); }
  Peer accept() const {
    Peer peer;
    peer.fd = ::accept(fd, nullptr, nullptr);
    timeval bound{10, 0};
    ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return peer;
  }
};

void handshake(Peer& p, std::string* nonce = nullptr) {
  p.receive();
  p.send(1, R"({"evt":"READY"})");
  auto request = p.receive();
  ASSERT_TRUE(request);
  // Reads the nonce from the request and echoes it, since a reply with another nonce is ignored.
  const std::string text = json::parse(request->second)->find("nonce")->as_string();
  if (nonce) *nonce = text;
  p.send(1, R"({"nonce":")" + text + "\"}");
}

TEST(PresenceConnection, AnAdoptedConnectionAnswersPingsUntilStopped) {
  Listener listener;
  auto presence = std::make_shared<Presence>();
  presence->set_enabled(true);
  presence->start_playing(playing("xy", 5));
  ConnectionSettings settings = settings_with_nonce("n-live");
  settings.paths = {listener.path};
  settings.presence = presence;
  PresenceJob job = job_for("xy");
  // Has to be the state's current value at this point, or the finished handshake would be refused
  // adoption.
  job.generation = presence->view().generation;
  asio::io_context io;
  bool ended = false;
  asio::co_spawn(io, run_connection(settings, job), [&](std::exception_ptr) { ended = true; });
  std::thread peer_thread([&] {
    Peer p = listener.accept();
    handshake(p);
    p.send(1, R"({"evt":"ERROR"})");  // ignored once adopted
    p.send(3, "7");
    auto answer = p.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (std::pair<std::uint32_t, std::string>{4, "7"}));
    // Switching off drops the connection: the peer sees the end.
    presence->set_enabled(false);
    EXPECT_FALSE(p.receive());
  });
  // Also drives the stop: the switch is turned off on the peer's thread while this one is still
  // running the connection.
  io.run_for(20s);
  peer_thread.join();
  EXPECT_TRUE(ended);
}

TEST(PresenceConnection, ASwitchOffDuringTheHandshakeIsNotAdopted) {
  Listener listener;
  auto presence = std::make_shared<Presence>();
  presence->set_enabled(true);
  presence->start_playing(playing("xy", 5));
  ConnectionSettings settings = settings_with_nonce("n-stale");
  settings.paths = {listener.path};
  settings.presence = presence;
  PresenceJob job = job_for("xy");
  job.generation = presence->view().generation;
  asio::io_context io;
  bool ended = false;
  asio::co_spawn(io, run_connection(settings, job), [&](std::exception_ptr) { ended = true; });
  std::thread peer_thread([&] {
    Peer p = listener.accept();
    p.receive();
    p.send(1, R"({"evt":"READY"})");
    // Waiting for the request places the switch-off between request and reply, the last moment at
    // which the connection is not yet adopted.
    auto request = p.receive();
    presence->set_enabled(false);
    p.send(1, R"({"nonce":"n-stale"})");
    EXPECT_FALSE(p.receive());  // closed without being adopted
  });
  io.run_for(20s);
  peer_thread.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(presence->view().live);
}

TEST(PresenceSocket, PathsFollowTheRuntimeFolderAndItsSandboxFolders) {
  std::map<std::string, std::string> env{{"TMPDIR", "/var/tmp/"}, {"TMP", "/x"}};
  // Holds env by reference, so the changes made to the map below are seen by later calls.
  auto lookup = [&env](const std::string& name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  auto paths = socket_paths(lookup);
  // Ten numbers times three folders. The number is the outer step: entry 3n + k is number n in
  // folder k, both counted from 0, so 29 is number 9 in the third folder.
  ASSERT_EQ(paths.size(), 30u);
  // TMPDIR is taken before TMP, and its closing slash is not doubled.
  EXPECT_EQ(paths[0], "/var/tmp/discord-ipc-0");
  EXPECT_EQ(paths[1], "/var/tmp/app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(paths[2], "/var/tmp/snap.discord/discord-ipc-0");
  EXPECT_EQ(paths[29], "/var/tmp/snap.discord/discord-ipc-9");
  env["XDG_RUNTIME_DIR"] = "/run/user/1000";
  EXPECT_EQ(socket_paths(lookup)[0], "/run/user/1000/discord-ipc-0");
  env.clear();
  EXPECT_EQ(socket_paths(lookup)[3], "/tmp/discord-ipc-1");
}

TEST(PresenceSocket, TheFirstPathThatConnectsWinsElseTheLastError) {
  Listener listener("discord-ipc-5");
  const std::string missing = (listener.folder / "discord-ipc-0").string();
  // Nothing exists at the first path, so the search goes on to the second. Success hands over an
  // open descriptor, which the caller closes.
  auto connected = connect_socket({missing, listener.path});
  ASSERT_TRUE(connected);
  ::close(*connected);
  EXPECT_TRUE(chat_app_listening({missing, listener.path}));

  auto failed = connect_socket({listener.path + "-gone", missing});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().error, ENOENT);
  EXPECT_FALSE(chat_app_listening({missing}));
}

TEST(PresenceSocket, APeerOfAnotherUserIsRefused) {
#ifdef QUILLMAR_FAKE_DISCORD
  const char* fake = QUILLMAR_FAKE_DISCORD;
#else
  const char* fake = nullptr;
#endif
  // Changing to another user needs root, so elsewhere the test is skipped rather than failed.
  if (::geteuid() != 0 || fake == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and the fake peer program";
  }
  // Opened to everyone below, because the peer runs as another user and has to create its socket
  // in here.
  fakes::TempFolder folder;
  ::chmod(folder.path().c_str(), 0777);
  const std::string other = (folder / "discord-ipc-0").string();
  const std::string command =
      std::string("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ") + fake + " " + other + " 2>&1";
  FILE* peer = ::popen(command.c_str(), "w");  // its standard input keeps it running
  ASSERT_NE(peer, nullptr);
  // Polls for the socket at most 200 times 50 ms, 10 seconds, because the program starts on its
  // own time.
  for (int i = 0; i < 200 && ::access(other.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(::access(other.c_str(), F_OK), 0) << "the fake peer did not start";

  auto refused = connect_socket({other});
  ASSERT_FALSE(refused);
  // Root could connect to this socket; it is turned down for its owner instead.
  EXPECT_EQ(refused.error().text, "socket not owned by this user");
  EXPECT_FALSE(chat_app_listening({other}));

  Listener ours("discord-ipc-1");
  // A refused owner does not end the search: the next path is tried and wins.
  auto connected = connect_socket({other, ours.path});
  ASSERT_TRUE(connected);
  ::close(*connected);
  ::pclose(peer);
}

}  // namespace
}  // namespace app::presence
