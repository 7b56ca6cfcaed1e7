/*
 * Answers the game-folder storage check, the copy and the request to cancel it. The check and the
 * copy are plain blocking functions run on the runtime's blocking pool while their coroutines
 * wait; the result, or the text of an exception, travels back to the coroutine's own executor and
 * becomes JSON or a rejection. Copy and cancel share one CopyState, and the order there matters:
 * admission first, then the cancel flag is cleared, then the work starts.
 */
#include "app/installation/copy.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "app/installation/bodies.hpp"
#include "app/main/command_registry.hpp"
#include "app/main/command_runtime.hpp"
#include "core/install/identify.hpp"
#include "platform/installation_copy/copy.hpp"
#include "platform/installation_copy/destination.hpp"
#include "platform/installation_copy/tree.hpp"
#include "records/json/json.hpp"

namespace app::installation {
namespace {

namespace copy = platform::installation_copy;

// The end of a piece of blocking work: its value, or what stopped it.
template <class T>
struct Finished {
  // Empty exactly when the work threw. Work that returns an error still fills it, so callers test
  // twice: first this, then the result inside.
  std::optional<T> value;
  std::string failure;
};

// Runs `work` on the blocking pool while the coroutine waits, then resumes
// it on its own executor. Work that throws ends with the exception's text.
template <class T, class Work>
asio::awaitable<Finished<T>> on_blocking(asio::any_io_executor blocking, Work work) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Finished<T>)>(
      [](auto handler, const asio::any_io_executor& blocking, Work work) {
        // Tracked work tells the coroutine's executor that something is still pending. Without it,
        // its context could run out of work and stop while the only activity is on the other pool.
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        // Mutable because the handler can only be moved, and it is moved out again once the work
        // is done.
        asio::post(blocking, [handler = std::move(handler), work = std::move(work), home = std::move(home)]() mutable {
          Finished<T> finished;
          try {
            finished.value.emplace(work());
          } catch (const std::exception& thrown) {
            finished.failure = thrown.what();
          } catch (...) {
            finished.failure = "the task ended with an unknown failure";
          }
          // Posted to the home executor instead of called here, so that the coroutine does not
          // continue on a thread of the blocking pool.
          asio::post(home, [handler = std::move(handler), finished = std::move(finished)]() mutable {
            std::move(handler)(std::move(finished));
          });
        });
      },
      asio::use_awaitable, std::move(blocking), std::move(work));
}

template <class T>
main::Answer written(const T& record) {
  // Writing the JSON can fail too, so work that succeeded may still end in a rejection.
  auto text = records::json::write_compact(record);
  if (!text) return main::reject_text(text.error());
  return std::move(*text);
}

}  // namespace

std::optional<CopyState::Permit> CopyState::try_admit() {
  bool expected = false;
  // Test and set are one atomic step, so of two callers arriving together only one gets the
  // permit. The acquire side pairs with the release store in Permit::release.
  if (!running_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return std::nullopt;
  return Permit(&running_);
}

records::Result<copy::InstallationStorageStatus, std::string> storage_check(std::string_view path) {
  auto installation = core::install::identify(std::filesystem::path(std::string(path)));
  if (!installation) return records::Err{installation.error().message()};
  auto refusing = copy::protected_game_dirs(*installation);
  if (!refusing) return records::Err{refusing.error().message()};
  // No folder refused: the answer is ready, and the walk over the whole game folder is skipped.
  if (refusing->empty()) return copy::InstallationStorageStatus{copy::StorageWritable{}};
  auto totals = copy::walk_game_folder(installation->root);
  if (!totals) return records::Err{totals.error().message()};
  return copy::InstallationStorageStatus{
      copy::StorageProtected{std::move(*refusing), totals->bytes, copy::default_copy_destination(installation->root)}};
}

namespace bodies {

// The storage check, on the blocking pool.
asio::awaitable<main::Answer> installation_storage(std::string path, main::CommandRuntime& runtime) {
  // The work holds references into this frame, which outlives it.
  auto finished = co_await on_blocking<records::Result<copy::InstallationStorageStatus, std::string>>(
      runtime.blocking(), [&] { return storage_check(path); });
  // The outer value is missing only when the check threw; an ordinary failure of the check is
  // handled by the next line.
  if (!finished.value) co_return main::reject_text("the game-folder check did not finish: " + finished.failure);
  if (!*finished.value) co_return main::reject_text(finished.value->error());
  co_return written(**finished.value);
}

// One copy at a time, on the blocking pool; a cancelled copy resolves
// {"outcome": "cancelled"}.
asio::awaitable<main::Answer> copy_game_installation(std::string source, std::string destination, shell::App& app,
                                                     CopyState& state, main::CommandRuntime& runtime) {
  auto permit = state.try_admit();
  if (!permit) co_return main::reject_text("a game-folder copy is already running");
  // Cleared only after admission. Done earlier, a second call that is about to be refused would
  // wipe out a cancel request meant for the running copy.
  state.cancel_requested->store(false);
  // The copy's own share of the flag.
  const std::shared_ptr<std::atomic<bool>> cancel = state.cancel_requested;
  const copy::EventSink sink = [&app](std::string_view event, std::string json) {
    app.emit_all(std::string(event), std::move(json));
  };

  // The work holds references into this frame, which outlives it.
  auto finished = co_await on_blocking<records::Result<copy::InstallationCopied, copy::CopyError>>(
      runtime.blocking(), [&] { return copy::copy_installation(source, destination, *cancel, sink); });
  // Given back before the answer is built, so a page that starts another copy on receiving it is
  // not turned away by this one. The permit's destructor then finds a null pointer and does
  // nothing.
  permit->release();

  if (!finished.value) co_return main::reject_text("the game-folder copy did not finish: " + finished.failure);
  auto& copied = *finished.value;
  if (!copied) {
    // Cancellation is an error inside the copy but a normal outcome for the page, so it is written
    // as a record; other kinds reject with their message.
    if (copied.error().kind == copy::CopyError::Kind::Cancelled)
      co_return written(copy::InstallationCopyResult{copy::InstallationCopyCancelled{}});
    co_return main::reject_text(copied.error().message());
  }
  co_return written(copy::InstallationCopyResult{std::move(*copied)});
}

// Only sets the copy's cancel flag; the copy notices it and answers its own
// call.
void cancel_game_installation_copy(CopyState& state) { state.cancel_requested->store(true); }

}  // namespace bodies

void register_copy_commands(main::CommandRegistry& registry) {
  constexpr main::Availability finding{"installation", "Finding the game folder is"};
  constexpr main::Availability copying{"installation", "Copying the game folder is"};
  registry.task<&bodies::installation_storage>("installation_storage", finding, main::keys("path"));
  registry.task<&bodies::copy_game_installation>("copy_game_installation", copying,
                                                 main::keys("sourcePath", "destinationPath"));
  // Takes nothing from the page, hence no keys. A cancel sent while no copy runs only sets the
  // flag, which the next admitted copy clears.
  registry.quick<&bodies::cancel_game_installation_copy>("cancel_game_installation_copy", copying);
}

}  // namespace app::installation
