// The admin commands' work against loopback fakes, with the memory store in
// place of the keyring and the RCON times scaled down.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include <asio/buffer.hpp>
#include <asio/ip/udp.hpp>
#include <asio/thread_pool.hpp>

#include "app/admin/actions.hpp"
#include "app/admin/list.hpp"
#include "app/admin/service.hpp"
#include "records/echo.hpp"
#include "tests/app/servers/log_capture.hpp"
#include "tests/core/discovery/run_async.hpp"
#include "tests/fakes/fake_rcon_server.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using app::admin::AdminState;
using records::FailureReason;
using tests::fakes::FakeRconServer;
using tests::fakes::RconPlayer;

// Reads the whole file as raw bytes. A file that is missing or cannot be opened gives an empty
// string instead of a failure, so it is the comparison with the expected content that notices it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes the rights to read any file away from this thread (a test run as
// root has them), so that a file's permission bits count; other threads
// keep theirs. Given back at the end of the scope.
class NoFileRights {
 public:
  NoFileRights() {
    // Version 3 of the capability interface carries the bits as two 32-bit halves, which is why
    // both data arrays have two elements. A pid of 0 means the calling thread.
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof saved_);
    // The number picks the half by cap / 32 and the bit by cap % 32: CAP_DAC_OVERRIDE is 1 and
    // CAP_DAC_READ_SEARCH is 2, so bits 1 and 2 of lowered[0] are cleared. Only the effective set
    // changes. The permitted set keeps both, and that lets the destructor raise them again.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    syscall(SYS_capset, &header_, lowered);
  }
  // Has to run on the thread that made the object, because capabilities belong to a thread and
  // saved_ describes that one.
  ~NoFileRights() { syscall(SYS_capset, &header_, saved_); }
  NoFileRights(const NoFileRights&) = delete;
  NoFileRights& operator=(const NoFileRights&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

// Gives each test a fresh folder, fake server, password store and state. The helpers run the admin
// coroutines on the pool and wait for their result, so a test reads as plain sequential calls.
class Admin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second player's "CNCT" stands where the first has a number; a status reading turns it
    // into nullopt.
    server.game("s3cret", "dm/mohdm6", {{0, 12, "50", "Some Player"}, {3, -2, "CNCT", "Joiner"}});
    // The values are untidy on purpose: padded name and game type, a leading zero in the client
    // count, and a tab between map names. The readings expected below are "My ^1Server", 3, 20
    // (decimal, not octal 16) and two maps.
    server.set_serverinfo(
        "\\sv_hostname\\  My ^1Server \\version\\OpenMoHAA 0.81\\g_gametype\\ 3 \\"
        "g_gametypestring\\Round-based\\sv_maxclients\\020\\sv_maplist\\ dm/mohdm6 \t dm/stalingrad ");
    state = make_state(folder / "data" / "admin-servers.json");
  }

  // Every state made here shares the one store but starts without cached clients. A second state
  // on the same path therefore acts as a later run of the program: it sees the saved list and the
  // kept passwords, nothing else. A path of nullopt means there is no data folder.
  std::unique_ptr<AdminState> make_state(std::optional<std::filesystem::path> path) {
    auto s = std::make_unique<AdminState>(std::move(path), store);
    s->client_options.timing.pacing = 20ms;
    s->client_options.timing.quiet = 100ms;
    s->client_options.timing.short_wait = 600ms;
    s->client_options.timing.long_wait = 600ms;
    // Must stay well below the 600ms waits and status_limit, so that a read gets its second
    // request out before it gives up: one at 0ms, the next at about 200ms.
    s->client_options.timing.resend_after = 200ms;
    s->status_limit = 600ms;
    return s;
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }

  // `on` chooses another state than the fixture's, for a later run or one without a folder; null
  // means the fixture's own.
  records::Result<records::AddedServer, records::AdminFailure> add(std::string typed, std::string password,
                                                                   AdminState* on = nullptr) {
    return tests::run_async(app::admin::add_server(
        on ? *on : *state, std::move(typed), core::rcon::Secret(std::move(password)), pool.get_executor(), report()));
  }
  records::Result<void, std::string> remove(std::string typed) {
    return tests::run_async(app::admin::remove_server(*state, std::move(typed), pool.get_executor()));
  }
  records::Result<records::AdminStatus, records::AdminFailure> status(std::string at, AdminState* on = nullptr) {
    return tests::run_async(app::admin::read_status(on ? *on : *state, std::move(at), pool.get_executor()));
  }
  records::Result<std::string, records::AdminFailure> act(std::string at, records::ActionRequest action) {
    return tests::run_async(
        app::admin::run_action(*state, std::move(at), std::move(action), pool.get_executor(), report()));
  }
  // Flattens each event to its name, followed by the reason or the action and its failure, joined
  // by colons: a refused message becomes "admin_action:message:unavailable", a kick that worked
  // just "admin_action:kick". The callback may run on a pool thread, hence the lock, and it holds
  // `this`, so it must not outlive the fixture.
  app::admin::Report report() {
    return [this](records::TelemetryEvent e) {
      std::lock_guard lock(events_mutex);
      events.emplace_back(records::event_name(e));
      if (auto* failed = std::get_if<records::telemetry_event::AdminServerAddFailed>(&e)) {
        events.back() += std::string(":") + std::string(records::wire_name(failed->reason));
      }
      if (auto* action = std::get_if<records::telemetry_event::AdminAction>(&e)) {
        events.back() += std::string(":") + std::string(records::wire_name(action->action));
        if (action->failure) events.back() += std::string(":") + std::string(records::wire_name(*action->failure));
      }
    };
  }

  fakes::TempFolder folder;
  // Declared before the server that is built on it, so that it is destroyed after the server.
  tests::fakes::FakeLoop loop;
  FakeRconServer server{loop};
  // Shared with the states, so that a test can inspect or break the same store they use.
  std::shared_ptr<host::credentials::MemoryStore> store = std::make_shared<host::credentials::MemoryStore>();
  asio::thread_pool pool{2};
  std::unique_ptr<AdminState> state;
  std::mutex events_mutex;
  std::vector<std::string> events;
};

TEST_F(Admin, AddChecksTheServerListsItAndKeepsThePassword) {
  // The blanks around the address are trimmed before it is checked, listed and used as the store's
  // key, as the next expectations show.
  auto added = add("  " + address() + " ", "s3cret");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->address, address());
  EXPECT_EQ(added->name, "My ^1Server");
  EXPECT_EQ(added->notice, std::nullopt);
  EXPECT_EQ(read_file(*state->path), records::admin_list_text({{address(), "My ^1Server"}}));
  EXPECT_TRUE(store->holds(address()));
  EXPECT_EQ(events, std::vector<std::string>{"admin_server_added"});
  // No file holds the password.
  EXPECT_EQ(read_file(*state->path).find("s3cret"), std::string::npos);

  auto overview = app::admin::overview(*state);
  ASSERT_EQ(overview.servers.size(), 1u);
  EXPECT_EQ(overview.vault, records::VaultKind::SecretService);

  // Status through the client the add cached: the store is not read.
  auto read = status(address());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(store->calls("get"), 0u);
  EXPECT_EQ(read->name, "My ^1Server");
  EXPECT_EQ(read->map, "dm/mohdm6");
  EXPECT_EQ(read->game_type, "Round-based");
  EXPECT_EQ(read->game_type_number, 3);
  EXPECT_EQ(read->capacity, 20u);
  EXPECT_EQ(read->rotation, (std::vector<std::string>{"dm/mohdm6", "dm/stalingrad"}));
  EXPECT_EQ(read->engine, records::ServerEngine::OpenMohaa);
  EXPECT_TRUE(read->can_message && read->can_ban);
  ASSERT_EQ(read->players.size(), 2u);
  // The connecting player stays in the list with score and name; only the value that was not a
  // number is missing.
  EXPECT_EQ(read->players[1], (records::AdminPlayer{3, -2, std::nullopt, "Joiner"}));

  // A later run builds the client from the stored password.
  auto later = make_state(state->path);
  auto again = status(address(), later.get());
  ASSERT_TRUE(again) << again.error().message;
  // The new state has no cached client, so this status had to fetch the password, and did so once.
  EXPECT_EQ(store->calls("get"), 1u);
}

TEST_F(Admin, AddFailures) {
  std::uint16_t silent_port = 0;
  // No game is set on this one, and the last case relies on it giving no answer.
  FakeRconServer silent(loop);
  silent_port = silent.port();
  struct Case {
    std::string address, password;
    FailureReason reason;
    std::string message;
  };
  // The cases run in the order the events are compared in below. The blank address and the
  // password with a space are refused for their text; the other two get their reason from what the
  // server does: one refuses the password, one stays silent.
  const std::vector<Case> cases = {
      {" \t ", "s3cret", FailureReason::UnknownServer, "Enter the server's address."},
      {address(), "s3 cret", FailureReason::BadPassword,
       "A server could not have this password: it contains ' ', which the server cannot take here."},
      {address(), "wrong", FailureReason::BadPassword, "The server did not accept this RCON password."},
      {"127.0.0.1:" + std::to_string(silent_port), "s3cret", FailureReason::NoAnswer,
       "The server did not answer. It may be down, busy loading a map, or limiting requests from this address."},
  };
  for (const auto& c : cases) {
    auto added = add(c.address, c.password);
    ASSERT_FALSE(added) << c.address;
    EXPECT_EQ(added.error().reason, c.reason);
    EXPECT_EQ(added.error().message, c.message);
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"admin_server_add_failed:unknown_server", "admin_server_add_failed:bad_password",
                                      "admin_server_add_failed:bad_password", "admin_server_add_failed:no_answer"}));
  // Neither the list nor the store is touched until the server has accepted the password, so a
  // failed add leaves nothing to undo.
  EXPECT_FALSE(std::filesystem::exists(*state->path));
  EXPECT_EQ(store->calls("set"), 0u);
}

TEST_F(Admin, ARefusingStoreStillAddsButOnlyForThisRun) {
  servers_tests::LogCapture log;
  // From here the store turns down every password with this text, which has to reach both the
  // notice and the log.
  store->refuse_set("the keyring stayed locked");
  auto added = add(address(), "s3cret");
  ASSERT_TRUE(added) << added.error().message;
  // The answer says so, for the page to show.
  EXPECT_EQ(added->notice,
            "The system keyring did not keep the password (the keyring stayed locked), so Quillmar "
            "keeps it only until it closes and will ask for it again.");
  EXPECT_NE(log.lines().find("could not keep an RCON password; it lasts until Quillmar closes"), std::string::npos);
  EXPECT_NE(log.lines().find("the keyring stayed locked"), std::string::npos);
  // The log names the cause but must not carry the password itself.
  EXPECT_EQ(log.lines().find("s3cret"), std::string::npos);
  EXPECT_EQ(app::admin::overview(*state).vault, records::VaultKind::Memory);
  // Works although the store kept nothing, because the client made by the add still holds the
  // password.
  EXPECT_TRUE(status(address()));
  // The list was saved but the password was not, so the later run knows the server and has to ask
  // for its password.
  auto later = make_state(state->path);
  auto after_restart = status(address(), later.get());
  ASSERT_FALSE(after_restart);
  EXPECT_EQ(after_restart.error().reason, FailureReason::NeedsPassword);
  EXPECT_EQ(after_restart.error().message, "Quillmar needs this server's RCON password again.");
}

TEST_F(Admin, AListThatCannotBeSavedKeepsNoPassword) {
  // The data folder's place is taken by a file.
  std::ofstream(folder / "data") << "x";
  auto added = add(address(), "s3cret");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().reason, FailureReason::UnknownServer);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // system's own error text open.
  EXPECT_EQ(added.error().message.rfind("Quillmar could not save its list of servers: ", 0), 0u);
  EXPECT_FALSE(store->holds(address()));
  // Zero calls show the order: the list is saved first and the password stored only after that.
  // The other way round, a failed save would leave a password in the keyring for a server that is
  // not listed.
  EXPECT_EQ(store->calls("set"), 0u);
}

TEST_F(Admin, WithoutADataFolderThePasswordStaysInTheClient) {
  auto unlisted = make_state(std::nullopt);
  auto added = add(address(), "s3cret", unlisted.get());
  ASSERT_TRUE(added) << added.error().message;
  // With no list to find the server in again, the password is not put in the store either. The
  // status below works through the cached client alone, though the overview lists no server.
  EXPECT_EQ(store->calls("set"), 0u);
  EXPECT_TRUE(app::admin::overview(*unlisted).servers.empty());
  EXPECT_TRUE(status(address(), unlisted.get()));
}

TEST_F(Admin, ChangesAtTheSameMomentAllStay) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 12; ++i) {
        // Thread and step both go into the address, so no two threads touch the same entry and the
        // final count does not depend on their timing.
        const std::string at = "10.0." + std::to_string(t) + "." + std::to_string(i) + ":1";
        ASSERT_TRUE(app::admin::list_upsert(*state, {at, "n"}));
        // True for i = 0, 3, 6 and 9, so each thread adds 12 entries and drops 4. That leaves 8
        // for each of 8 threads, 64 in all. If two threads could read the same old list and each
        // write back its own change, one change would be lost and the count would differ.
        if (i % 3 == 0) {
          ASSERT_TRUE(app::admin::list_drop(*state, at));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(app::admin::overview(*state).servers.size(), 8u * 8u);
}

TEST_F(Admin, AListThatDoesNotReadIsMovedAsideNotOverwritten) {
  servers_tests::LogCapture log;
  auto path = *state->path;
  std::filesystem::create_directories(path.parent_path());
  EXPECT_TRUE(app::admin::overview(*state).servers.empty());  // missing: silent
  EXPECT_EQ(log.lines().find("could not be read"), std::string::npos);
  EXPECT_EQ(app::admin::overview(*state).notice, std::nullopt);
  // This is well-formed JSON, so it is the content that makes the list damaged here; broken syntax
  // follows further down.
  const std::string first = R"({"v":1,"servers":[{"address":"1.2.3.4:5","name":null}]})";
  std::ofstream(path) << first;
  // Reading is what moves the damaged file aside. The notice comes with this same overview and
  // names the new place.
  auto overview = app::admin::overview(*state);
  EXPECT_TRUE(overview.servers.empty());
  EXPECT_NE(log.lines().find("the list of administered servers is damaged; moved aside"), std::string::npos);
  auto aside = path;
  aside += ".bad";
  EXPECT_EQ(overview.notice,
            "Quillmar's list of servers was damaged, so it was moved aside to " + aside.string() + ".");
  EXPECT_EQ(read_file(aside), first);
  // The path is free again after the move, so the add starts a new list and leaves the set-aside
  // copy alone.
  ASSERT_TRUE(add(address(), "s3cret"));
  EXPECT_EQ(read_file(aside), first);
  EXPECT_EQ(app::admin::overview(*state).servers.size(), 1u);

  // A second damaged list goes beside the first, which stays as it was.
  std::ofstream(path, std::ios::trunc) << "{not json";
  EXPECT_TRUE(app::admin::overview(*state).servers.empty());
  auto second = path;
  second += ".bad.2";
  EXPECT_EQ(read_file(aside), first);
  EXPECT_EQ(read_file(second), "{not json");

  // With every set-aside name taken, a damaged list stays in place and is
  // not written over.
  for (int n = 3; n <= app::admin::max_set_aside; ++n) {
    auto taken = path;
    taken += ".bad." + std::to_string(n);
    std::ofstream(taken) << "old";
  }
  std::ofstream(path, std::ios::trunc) << "[]";
  // With nowhere to move the old list, a change is refused as Unreadable. Going on with an empty
  // list would overwrite "[]", which the next line shows is still there.
  auto upsert = app::admin::list_upsert(*state, {"9.9.9.9:1", "x"});
  ASSERT_FALSE(upsert);
  EXPECT_EQ(upsert.error().kind, app::admin::ListChangeError::Kind::Unreadable);
  EXPECT_EQ(read_file(path), "[]");
  // Removal has to stop as well, and tells the player why instead of reporting a server as
  // removed.
  auto refused = remove("1.2.3.4:5");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Quillmar could not read its list of servers: it is damaged (", 0), 0u)
      << refused.error();
  EXPECT_EQ(read_file(path), "[]");
}

TEST_F(Admin, AListTheSystemWillNotLetUsReadIsLeftAsItIs) {
  servers_tests::LogCapture log;
  const auto path = *state->path;
  std::filesystem::create_directories(path.parent_path());
  const std::string kept = records::admin_list_text({{"1.2.3.4:5", "Mine"}});
  std::ofstream(path) << kept;
  std::filesystem::permissions(path, std::filesystem::perms::none);
  {
    // The list functions are called directly in this scope, not through add() or remove(): the
    // lowered rights hold for this thread only, and the pool's threads would still read the file
    // when the tests run as root.
    NoFileRights lowered;
    auto overview = app::admin::overview(*state);
    EXPECT_TRUE(overview.servers.empty());
    EXPECT_EQ(overview.notice, "Quillmar could not read its list of servers: Permission denied. The file " +
                                   path.string() + " was left as it is.");
    auto upsert = app::admin::list_upsert(*state, {"9.9.9.9:1", "x"});
    ASSERT_FALSE(upsert);
    EXPECT_EQ(upsert.error().kind, app::admin::ListChangeError::Kind::Unreadable);
    EXPECT_EQ(upsert.error().text, "Permission denied");
    // Dropping needs to read the list first, so it fails too, even for an address that is in it.
    EXPECT_FALSE(app::admin::list_drop(*state, "1.2.3.4:5"));
  }
  EXPECT_NE(log.lines().find("could not be read; it was left as it is"), std::string::npos);
  // The owner needs these rights back, since the checks below read the file, and without root they
  // would otherwise get nothing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(read_file(path), kept);
  auto aside = path;
  aside += ".bad";
  // A refusal by the system says nothing about the content, so unlike a damaged list this one is
  // not renamed. Once it is readable again, the entry is back and the notice is gone.
  EXPECT_FALSE(std::filesystem::exists(aside));
  auto after = app::admin::overview(*state);
  EXPECT_EQ(after.servers, (std::vector<records::AdminServer>{{"1.2.3.4:5", "Mine"}}));
  EXPECT_EQ(after.notice, std::nullopt);
}

TEST_F(Admin, AddressesThatAreNotDottedQuads) {
  const std::string port = std::to_string(server.port());
  // A host name is listed as the player typed it and looked up at each
  // exchange; its password is kept under that name.
  auto by_name = add("localhost:" + port, "s3cret");
  ASSERT_TRUE(by_name) << by_name.error().message;
  EXPECT_EQ(by_name->address, "localhost:" + port);
  EXPECT_EQ(by_name->name, "My ^1Server");
  EXPECT_EQ(app::admin::overview(*state).servers,
            (std::vector<records::AdminServer>{{"localhost:" + port, "My ^1Server"}}));
  EXPECT_TRUE(store->holds("localhost:" + port));
  // A later run has no client yet: the name is looked up again and the
  // stored password used.
  auto later = make_state(state->path);
  auto read = status("localhost:" + port, later.get());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->map, "dm/mohdm6");
  // A listed name that no longer resolves says so.
  ASSERT_TRUE(app::admin::list_upsert(*state, {"gone.invalid:" + port, "Gone"}));
  auto gone = status("gone.invalid:" + port);
  ASSERT_FALSE(gone);
  // No password was stored for this name, yet the answer is not NeedsPassword: the name is looked
  // up before the password is asked for.
  EXPECT_EQ(gone.error().reason, FailureReason::NoAnswer);
  EXPECT_EQ(gone.error().message, "Quillmar could not reach the server: its name gone.invalid could not be looked up.");
  ASSERT_TRUE(remove("gone.invalid:" + port));
  ASSERT_TRUE(remove("localhost:" + port));
  EXPECT_FALSE(store->holds("localhost:" + port));

  // Texts that name no IPv4 server are refused, and only their beginning is
  // repeated.
  const std::string huge(10u * 1024u * 1024u, 'a');
  for (const std::string& typed :
       {std::string("127.0.0.1:99999"), "[::1]:" + port, "a b:" + port, "bad..name:" + port, huge, huge + ":1"}) {
    auto refused = add(typed, "s3cret");
    ASSERT_FALSE(refused) << typed.substr(0, 40);
    EXPECT_EQ(refused.error().reason, FailureReason::UnknownServer);
    EXPECT_EQ(refused.error().message, "Quillmar could not find a server at " + records::echo(typed) + ".");
    // The message has to stay short even for the ten-megabyte texts, so echo must cut what it
    // repeats.
    EXPECT_LT(refused.error().message.size(), 1024u);
  }
  // Both names were removed above and none of the refused texts was listed.
  EXPECT_TRUE(app::admin::overview(*state).servers.empty());
}

TEST_F(Admin, WithoutAKeyringRemovalIsDoneAndTheAddSaysSo) {
  store->set_reachable(false);
  // The state asks whether the keyring is there as it is made: a fresh one,
  // so that its question comes after the keyring went away.
  state = make_state(folder / "data" / "admin-servers.json");
  auto added = add(address(), "s3cret");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->notice,
            "The system keyring did not keep the password (no keyring service is running), so "
            "Quillmar keeps it only until it closes and will ask for it again.");
  EXPECT_EQ(app::admin::overview(*state).vault, records::VaultKind::Memory);
  EXPECT_TRUE(status(address()));
  // A missing keyring does not make a removal fail, not even for a server that was never listed. A
  // keyring that is there but refuses does; see the next test.
  ASSERT_TRUE(remove(address()));
  ASSERT_TRUE(remove("9.9.9.9:1"));
  EXPECT_TRUE(app::admin::overview(*state).servers.empty());
}

TEST_F(Admin, RemoveForgetsTheServerAndItsPassword) {
  ASSERT_TRUE(add(address(), "s3cret"));
  ASSERT_TRUE(remove(address()));
  EXPECT_FALSE(store->holds(address()));
  EXPECT_TRUE(app::admin::overview(*state).servers.empty());
  // Not listed, no password: still done, the list written unchanged.
  ASSERT_TRUE(remove("9.9.9.9:1"));
  EXPECT_EQ(read_file(*state->path), records::admin_list_text({}));
  // The add had cached a client with a working password. That status now fails shows the removal
  // dropped the client as well.
  auto gone = status(address());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "This server is not in Admin.");

  ASSERT_TRUE(add(address(), "s3cret"));
  store->refuse_remove("the keyring is locked");
  auto refused = remove(address());
  // The server leaves the list although the password could not be removed. The error therefore
  // states both halves, and the overview shows the server gone.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The server is out of Admin, but its password could not be forgotten: the keyring is locked.");
  EXPECT_TRUE(app::admin::overview(*state).servers.empty());
  EXPECT_EQ(app::admin::overview(*state).vault, records::VaultKind::Memory);
}

TEST_F(Admin, LookUpsOfTheClient) {
  // Listed without an add, so there is neither a cached client nor a stored password.
  ASSERT_TRUE(app::admin::list_upsert(*state, {address(), "x"}));
  auto needs = status(address());
  ASSERT_FALSE(needs);
  EXPECT_EQ(needs.error().reason, FailureReason::NeedsPassword);
  for (const std::string& at :
       {address() + " ", std::string("localhost:") + std::to_string(server.port()), std::string("127.0.0.1:1")}) {
    auto unknown = status(at);
    ASSERT_FALSE(unknown) << at;
    EXPECT_EQ(unknown.error().reason, FailureReason::UnknownServer) << at;
  }
  // Each of these answers comes from the list and the store, before anything is sent.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(Admin, ActionsAndTheEngineGate) {
  ASSERT_TRUE(app::admin::list_upsert(*state, {address(), "x"}));
  // Storing the password directly skips the add, and with it the reading that would tell which
  // program the server runs.
  ASSERT_TRUE(store->set(address(), core::rcon::Secret(std::string("s3cret"))));
  // No reading of this server yet: a private message and a ban are refused
  // without sending anything; other actions go.
  auto message = act(address(), records::action::Message{0, "hi"});
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().reason, FailureReason::Unavailable);
  EXPECT_EQ(message.error().message, "This server's program has no such command.");
  EXPECT_EQ(server.requests().size(), 0u);
  auto kicked = act(address(), records::action::Kick{3});
  ASSERT_TRUE(kicked) << kicked.error().message;
  EXPECT_EQ(*kicked, "Player 3 kicked\n");
  ASSERT_EQ(server.players().size(), 1u);

  // This reading recognises the server's program, which opens the gate for the message below.
  ASSERT_TRUE(status(address()));
  auto sent = act(address(), records::action::Message{0, "  hello all "});
  ASSERT_TRUE(sent) << sent.error().message;
  // The blanks around the message are trimmed, the one inside it stays.
  EXPECT_TRUE(server.requests().back().bytes.ends_with("s3cret tell 0 hello all"));

  // A bad value is reported before the address is looked at.
  auto invalid = act("not an address", records::action::Say{"a;b"});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().reason, FailureReason::Invalid);
  EXPECT_EQ(invalid.error().message, "The message cannot be sent: it contains ';', which the server cannot take here.");
  auto game_type = act(address(), records::action::SetGameType{5});
  ASSERT_FALSE(game_type);
  EXPECT_EQ(game_type.error().message, "Choose a game type from 1 to 4.");

  // Each attempt is reported once, including those refused before sending. A success has no third
  // part, and the status reading adds no event.
  EXPECT_EQ(events,
            (std::vector<std::string>{"admin_action:message:unavailable", "admin_action:kick", "admin_action:message",
                                      "admin_action:say:invalid", "admin_action:set_game_type:invalid"}));
}

TEST_F(Admin, ConsoleRepliesComeWithoutTheEnginesControlBytes) {
  ASSERT_TRUE(add(address(), "s3cret"));
  // OpenMoHAA's broadcast line starts with 02 (rcon-say.txt).
  auto said = act(address(), records::action::Say{"hello"});
  ASSERT_TRUE(said) << said.error().message;
  // Inside the quotes the reply has a backslash and an n as two characters, which are kept; only
  // the control byte at the start of the broadcast is gone.
  EXPECT_EQ(*said, "console: hello\nbroadcast: print \"console: hello\\n\"\n");
}

TEST_F(Admin, AServerThatAnswersRconButNotGetstatus) {
  ASSERT_TRUE(add(address(), "s3cret"));
  server.set_serverinfo(std::nullopt);  // getstatus is now silence
  auto read = status(address());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->name, std::nullopt);
  EXPECT_EQ(read->capacity, std::nullopt);
  EXPECT_TRUE(read->rotation.empty());
  // Without the server's info the program cannot be recognised, and the reading falls back to
  // Original, which has no ban. The map is still known because it comes with the RCON reply.
  EXPECT_EQ(read->engine, records::ServerEngine::Original);
  EXPECT_FALSE(read->can_ban);
  EXPECT_EQ(read->map, "dm/mohdm6");
  // The flag stored by the add stays: a message still goes.
  EXPECT_TRUE(act(address(), records::action::Message{0, "hi"}));
}

// Another program on this address spends the server's allowance: ten
// requests at once from a socket of its own, answered before the add starts.
void spend_allowance(tests::fakes::FakeLoop& loop, const FakeRconServer& server) {
  asio::ip::udp::socket other(loop.context());
  other.open(asio::ip::udp::v4());
  const asio::ip::udp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), server.port());
  const std::size_t before = server.requests().size();
  // The escape \x02 ends at the g, which is no hex digit, and the string_view leaves out the
  // closing zero byte.
  for (int i = 0; i < 10; ++i) other.send_to(asio::buffer(std::string_view("\xFF\xFF\xFF\xFF\x02getstatus")), to);
  // A UDP send returns before the packet has arrived, so the helper waits until all ten are
  // counted. Otherwise the add could overtake them and still find allowance left.
  ASSERT_EQ(server.wait_for_requests(before + 10).size(), before + 10);
}

TEST_F(Admin, AnAddSurvivesTheAllowanceAnotherProgramSpent) {
  // The server's own times: its allowance grows by one a second, and the
  // status read is sent again a second after the first.
  auto real = std::make_unique<AdminState>(folder / "real" / "admin-servers.json", store);
  spend_allowance(loop, server);
  auto added = add(address(), "s3cret", real.get());
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->address, address());
}

TEST_F(Admin, ASilentServerIsAskedAReadTwiceAndAChangeOnce) {
  ASSERT_TRUE(add(address(), "s3cret"));
  server.set_allowance({0, 1000ms});  // from now on, everything is dropped
  // Dropped requests are counted too, so the differences below show how often each call was sent:
  // 2 for the status, 1 more for the kick, 2 more for reading the setting, 5 in all.
  const std::size_t before = server.requests().size();
  auto read = status(address());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().reason, FailureReason::NoAnswer);
  EXPECT_EQ(read.error().message,
            "The server did not answer. It may be down, busy loading a map, or limiting requests from this address.");
  EXPECT_EQ(server.requests().size(), before + 2);
  auto kicked = act(address(), records::action::Kick{3});
  ASSERT_FALSE(kicked);
  EXPECT_EQ(kicked.error().message, "The server did not answer. It may be down, or busy loading a map.");
  // Silence does not tell whether the server carried out a command, so a change sent twice could
  // take effect twice; it goes once only. Its message also leaves out the limit on requests.
  EXPECT_EQ(server.requests().size(), before + 3);
  auto cvar = act(address(), records::action::ReadCvar{"sv_maxclients"});
  ASSERT_FALSE(cvar);
  EXPECT_EQ(server.requests().size(), before + 5);
}

TEST(AdminActions, CommandsOfActions) {
  using app::admin::command_for_action;
  // Each name is trimmed, then all are joined by single blanks inside one quoted value.
  auto rotation = command_for_action(records::action::SetRotation{{" dm/mohdm1 ", "obj/obj_team2"}});
  ASSERT_TRUE(rotation);
  EXPECT_EQ(core::rcon::lines(*rotation), std::vector<std::string>{"set sv_maplist \"dm/mohdm1 obj/obj_team2\""});
  // One bad name refuses the whole rotation, even though the first is fine: "/bad" starts with a
  // slash and "dm//worse" has an empty part.
  auto bad_name = command_for_action(records::action::SetRotation{{"dm/ok", "/bad", "dm//worse"}});
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().message, "The map name cannot be sent: it is not a map name.");
  auto empty = command_for_action(records::action::SetRotation{{}});
  EXPECT_EQ(empty.error().message, "The rotation cannot be sent: it is empty.");
  auto game_type = command_for_action(records::action::SetGameType{3});
  ASSERT_TRUE(game_type);
  EXPECT_EQ(core::rcon::lines(*game_type), std::vector<std::string>{"set g_gametype 3"});
  // Changing the game type gets the longer first wait for an answer.
  EXPECT_EQ(core::rcon::first_wait(*game_type), core::rcon::FirstWait::LongWait);
  // A setting name is not trimmed, unlike messages and map names, so the leading blank itself is
  // the error.
  EXPECT_EQ(command_for_action(records::action::ReadCvar{" x"}).error().message,
            "The setting name cannot be sent: it contains ' ', which the server cannot take here.");
  EXPECT_EQ(command_for_action(records::action::Console{"\t"}).error().message,
            "The command cannot be sent: it is empty.");
  EXPECT_EQ(command_for_action(records::action::ChangeMap{"dm/../x"}).error().message,
            "The map name cannot be sent: it is not a map name.");

  using core::rcon::RconError;
  // The rest maps RCON errors to what the player reads, without a server. A network error passes
  // on the system's text for its code.
  EXPECT_EQ(
      app::admin::failure_from_rcon({RconError::Kind::Network, std::make_error_code(std::errc::connection_refused), {}})
          .message,
      "Quillmar could not reach the server: Connection refused.");
  EXPECT_EQ(app::admin::failure_from_rcon({RconError::Kind::TooLong, {}, {}}).message,
            "The server's answer could not be read: the server's reply was longer than 65536 bytes.");
  // A server without an RCON password gets a reason of its own, so it is not taken for a wrong
  // password.
  EXPECT_EQ(app::admin::failure_from_rcon({RconError::Kind::Reply, {}, core::rcon::ReplyError::NoPasswordSet}).reason,
            FailureReason::NotEnabled);
}

}  // namespace
