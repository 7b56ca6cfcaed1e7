/*
 * Asks one server for its status and folds the answer into the shared live list. The coroutine
 * takes a ticket under the list's lock, lets the lock go while it indexes the installed packages
 * and waits for the reply, then hands ticket, index and outcome to the merge step. The merge locks
 * the list again through settle_checked_row, which changes nothing if another list has begun
 * meanwhile. The caller gets the result of the check either way.
 */
#include "app/servers/check_server.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "app/logs/event.hpp"
#include "app/servers/address.hpp"
#include "app/servers/browse_results.hpp"
#include "app/session/index_installed_packages.hpp"
#include "core/discovery/client.hpp"

namespace app::servers {
namespace {

constexpr std::string_view log_target = "quillmar_app::servers";

void log_if_stale(bool applied) {
  if (!applied) logs::info(log_target, "the server list was replaced while the check ran; it was left as it is");
}

}  // namespace

records::Result<records::CheckResult, std::string> merge_checked_server(
    ServerListState& state, const SweepTicket& ticket, const core::mapindex::MapIndex& index, RowKey address,
    const core::discovery::QueryOutcome& outcome, bool catalogue) {
  records::CheckResult result;
  if (!outcome.server) {
    // No answer still changes the list: the row under the named address goes, and its key is
    // protected so that a sweep still running cannot commit it back.
    auto applied = settle_checked_row(state, ticket, {address}, address, std::nullopt);
    if (!applied) return records::Err{applied.error()};
    log_if_stale(*applied);
    if (outcome.reason) result.non_result = single_non_result(outcome.stage, *outcome.reason);
    return result;
  }

  const records::Server& server = *outcome.server;
  if (auto published = core::discovery::other_game(server, ticket.game)) {
    logs::info(log_target, "checked server answered for another game", {{"published_game", game_field(*published)}});
    auto applied = settle_checked_row(state, ticket, {address}, address, std::nullopt);
    if (!applied) return records::Err{applied.error()};
    log_if_stale(*applied);
    result.other_game = *published;
    return result;
  }

  result.row = browser_row(server, index, catalogue);
  const RowKey own = row_key(server);
  // The server may report another game port than the one named, so both keys are protected and a
  // running sweep rewrites neither.
  auto applied = settle_checked_row(state, ticket, {address, own}, own, server);
  if (!applied) return records::Err{applied.error()};
  if (*applied) {
    logs::info(log_target, "checked server answered and was merged into active list");
  } else {
    log_if_stale(false);
  }
  return result;
}

asio::awaitable<records::Result<records::CheckResult, std::string>> check_server(CheckCall call) {
  logs::info(log_target, "checking saved server",
             {{"address", call.address}, {"query_port", call.query_port}, {"game", game_field(call.session.game)}});
  const auto endpoint = read_socket_address(call.address);
  if (!endpoint) {
    co_return records::Err{unreadable_address_text(call.address)};
  }
  // The reader puts whatever port the text holds in query_port; here that is the game port, so it
  // becomes the second half of the row key.
  const RowKey address{endpoint->address, endpoint->query_port};

  SweepTicket ticket;
  {
    // The inner scope frees the mutex before the indexing and the co_await below; holding it
    // across them would block every other user of the list until the reply or the timeout.
    auto locked = lock_server_list(call.state);
    if (!locked) co_return records::Err{locked.error()};
    ticket = {locked->list().generation, call.session.game};
  }

  auto index = session::index_installed_packages(call.session, call.context, session::ProgramNeed::NotRequired);
  if (!index) co_return records::Err{index.error().message(call.context.profile)};

  // The query goes to the port given in the call; the port in the address text serves only to name
  // the row.
  const records::ServerEndpoint query{endpoint->address, call.query_port};
  core::discovery::QueryOutcome outcome = co_await core::discovery::query_server_status(query, call.timeout);
  co_return merge_checked_server(call.state, ticket, *index, address, outcome, call.catalogue);
}

}  // namespace app::servers
