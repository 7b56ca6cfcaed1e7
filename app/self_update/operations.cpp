/*
 * Runs an update as two separate commands: check_update leaves the release it found in the shared
 * state, and install_update takes a copy from there, so an install without an earlier successful
 * check has nothing to work on. Both hold the one busy permit while they work, and both hand
 * blocking work to the context's executor and await it. cancel_update takes no permit, which is
 * what lets it reach an install that is under way.
 */
#include "app/self_update/operations.hpp"

#include <utility>

#include "app/self_update/progress.hpp"
#include "host/run_blocking.hpp"
#include "host/update/install.hpp"
#include "host/update/updater.hpp"
#include "records/telemetry_event.hpp"

namespace app::self_update {
namespace {

namespace ev = records::telemetry_event;
using host::update::UpdateError;
using records::SelfUpdateProgress;

SelfUpdateError updater_error(const UpdateError& e) { return {SelfUpdateErrorKind::Updater, e.text()}; }

// True for an empty text too, since nothing is found there either; a key of spaces or line ends
// alone counts as no key.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

host::update::UpdaterSettings updater_settings(const UpdateContext& c) {
  host::update::UpdaterSettings s;
  s.public_key = c.public_key;
  s.manifest_url = c.manifest_url;
  s.current_version = c.current_version;
  s.ca_file = c.ca_file;
  s.timeout = c.timeout;
  s.max_package = c.max_package;
  s.platform = c.platform;
  return s;
}

void emit(const UpdateContext& c, SelfUpdateProgress progress) {
  if (c.emit) c.emit(progress);
}

// The check's outcome, before telemetry and the permit's return.
asio::awaitable<records::Result<std::optional<records::UpdateOffer>, SelfUpdateError>> run_check(
    SelfUpdateState& state, const UpdateContext& context) {
  using Outcome = records::Result<std::optional<records::UpdateOffer>, SelfUpdateError>;
  // Read here only for its error: a malformed address is answered as InvalidEndpoint, not as a
  // general Updater error.
  if (auto address = host::update::read_address(context.manifest_url); !address) {
    co_return Outcome(records::Err{SelfUpdateError{SelfUpdateErrorKind::InvalidEndpoint, address.error()}});
  }
  auto updater = host::update::Updater::create(updater_settings(context));
  if (!updater) co_return Outcome(records::Err{updater_error(updater.error())});
  using Checked = records::Result<std::optional<host::update::Release>, UpdateError>;
  Checked checked = co_await host::run_blocking<Checked>(context.blocking, [&] { return updater->check(); });
  if (!checked) co_return Outcome(records::Err{updater_error(checked.error())});
  std::optional<records::UpdateOffer> offer;
  // Built before the next line moves the release out of `checked`.
  if (*checked) offer = records::UpdateOffer{(*checked)->version, (*checked)->current_version};
  // An empty result is stored too, so a check that finds nothing clears an earlier release, while
  // a check that failed above leaves it in place.
  if (auto kept = state.checked.replace(std::move(*checked)); !kept) co_return Outcome(records::Err{kept.error()});
  co_return Outcome(std::move(offer));
}

}  // namespace

asio::awaitable<records::Result<std::optional<records::UpdateOffer>, SelfUpdateError>> check_update(
    SelfUpdateState& state, telemetry::Telemetry& telemetry, UpdateContext context) {
  using Outcome = records::Result<std::optional<records::UpdateOffer>, SelfUpdateError>;
  // No key: no update work is possible in this build.
  if (blank(context.public_key)) co_return Outcome(std::optional<records::UpdateOffer>{});
  // Lives in the coroutine's frame, so the permit stays taken across the awaits and is given back
  // at every return.
  auto permit = state.busy.try_take();
  if (!permit) co_return Outcome(records::Err{SelfUpdateError{SelfUpdateErrorKind::AlreadyRunning, {}}});
  Outcome outcome = co_await run_check(state, context);
  if (!outcome) {
    telemetry::capture(telemetry, ev::UpdateFailed{records::UpdateStage::Check});
  } else if (*outcome) {
    telemetry::capture_once(telemetry, telemetry::Gate::UpdateOffered, ev::UpdateOffered{(*outcome)->version});
  }
  co_return outcome;
}

asio::awaitable<records::Result<void, SelfUpdateError>> install_update(SelfUpdateState& state,
                                                                       telemetry::Telemetry& telemetry,
                                                                       UpdateContext context) {
  using Outcome = records::Result<void, SelfUpdateError>;
  auto permit = state.busy.try_take();
  if (!permit) co_return Outcome(records::Err{SelfUpdateError{SelfUpdateErrorKind::AlreadyRunning, {}}});
  // A copy, so the held release survives a cancelled or failed install and can be tried again
  // without another check.
  auto copied = state.checked.copy();
  if (!copied) co_return Outcome(records::Err{copied.error()});
  if (!*copied) co_return Outcome(records::Err{SelfUpdateError{SelfUpdateErrorKind::NoCheckedUpdate, {}}});
  const host::update::Release release = std::move(**copied);
  telemetry::capture(telemetry, ev::UpdateStarted{release.version});

  // Noted before the waiter registers: a cancel between these two lines makes the generations
  // differ, and the waiter starts out cancelled. A cancel before this line has no effect on this
  // install.
  const std::uint64_t noted = state.cancel.generation();
  const auto waiter = state.cancel.wait_for_change(noted);
  // Captured by reference in `failed`, so it must be moved on before a failure of the next step is
  // reported.
  records::UpdateStage stage = records::UpdateStage::Download;
  auto stopped = [&]() -> Outcome {
    emit(context, SelfUpdateProgress{SelfUpdateProgress::Cancelled{}});
    telemetry::capture(telemetry, ev::UpdateCancelled{});
    return records::Err{SelfUpdateError{SelfUpdateErrorKind::Stopped, {}}};
  };
  auto failed = [&](const UpdateError& e) -> Outcome {
    telemetry::capture(telemetry, ev::UpdateFailed{stage});
    return records::Err{updater_error(e)};
  };

  auto updater = host::update::Updater::create(updater_settings(context));
  if (!updater) co_return failed(updater.error());
  if (context.check_target) {
    using Checked = records::Result<void, UpdateError>;
    Checked allowed = co_await host::run_blocking<Checked>(context.blocking, [&] { return context.check_target(); });
    if (!allowed) {
      // A refused target counts as an install failure in telemetry, although it is found before
      // the download.
      stage = records::UpdateStage::Install;
      co_return failed(allowed.error());
    }
  }
  if (waiter->cancelled()) co_return stopped();

  // The package's staging file goes with `package` however this ends.
  using Downloaded = records::Result<host::update::DownloadedUpdate, UpdateError>;
  Downloaded package = co_await host::run_blocking<Downloaded>(context.blocking, [&] {
    // The counters belong to this download and are touched only here.
    ProgressCounter counter;
    host::update::DownloadWatch watch;
    watch.chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
      if (waiter->cancelled()) return;
      if (auto report = counter.chunk(length, total)) emit(context, *report);
    };
    watch.complete = [&] {
      if (!waiter->cancelled()) emit(context, SelfUpdateProgress{SelfUpdateProgress::Verifying{}});
    };
    // The waiter's flag and the release are passed by reference; both live in the frame of this
    // coroutine, which waits for the call to end.
    return updater->download(release, watch, &waiter->woken());
  });
  // The cancellation first: also one that came after the last chunk.
  if (waiter->cancelled() || state.cancel.generation() != noted) co_return stopped();
  if (!package) co_return failed(package.error());

  // From here on the cancel signal is not looked at again, so a later cancel does not interrupt
  // the replacement.
  emit(context, SelfUpdateProgress{SelfUpdateProgress::Installing{}});
  stage = records::UpdateStage::Install;
  using Installed = records::Result<void, UpdateError>;
  Installed installed = co_await host::run_blocking<Installed>(context.blocking, [&] {
    // Calling an empty std::function would throw; this turns it into an ordinary Install failure.
    if (!context.install)
      return Installed(records::Err{UpdateError{host::update::UpdateErrorKind::Install, {}, "no installer", 0}});
    return context.install(package->path());
  });
  if (!installed) co_return failed(installed.error());
  co_return Outcome{};
}

void cancel_update(SelfUpdateState& state) { state.cancel.cancel(); }

records::Result<void, UpdateError> install_and_restart(const std::filesystem::path& package,
                                                       const std::function<void(int)>& exit) {
  auto target = host::update::running_program();
  if (!target) return records::Err{target.error()};
  // `exit` is called only after the replacement succeeded; a failure returns with the program
  // still running.
  if (auto installed = host::update::install_package(package, *target); !installed) return installed;
  exit(0);
  return {};
}

}  // namespace app::self_update
