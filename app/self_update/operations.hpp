// The three self-update operations behind the commands: the check that
// keeps what it found, the install of the checked release (download with
// progress on "quillmar://self-update", signature check, replacement and
// restart) and the cancel. Each reports its steps to the telemetry service.
//
// The install races the cancellation against the download: it notes the
// cancel generation, registers as a waiter, and hands the waiter's flag to
// the transfer, which looks at it before every step; after the download it
// compares the generation again, so a cancel after the last chunk still
// stops the install.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/self_update/state.hpp"
#include "app/telemetry/service.hpp"
#include "host/update/error.hpp"
#include "records/progress.hpp"
#include "records/result.hpp"
#include "records/telemetry_choice.hpp"

namespace app::self_update {

inline constexpr std::string_view progress_event = "quillmar://self-update";

struct UpdateContext {
  std::string public_key;    // the `update.pubkey` setting, as stored
  std::string manifest_url;  // the `update.manifest` setting
  std::string ca_file;       // the `tls.ca_file` setting
  std::string current_version;
  std::uint64_t max_package = host::update::default_max_package;
  std::chrono::milliseconds timeout{30000};
  std::string platform;  // empty: this machine's
  // Where transfers and the install run (the command runtime's blocking pool).
  asio::any_io_executor blocking;
  // Sends a progress event; a failure to send is ignored.
  std::function<void(const records::SelfUpdateProgress&)> emit;
  // Whether the program may replace itself where it lives; asked before the
  // package is fetched, so that a refusal costs no download. Empty: no test.
  std::function<records::Result<void, host::update::UpdateError>()> check_target;
  // Installs the verified package (its staging file) and ends the program;
  // returns only when it could not.
  std::function<records::Result<void, host::update::UpdateError>(const std::filesystem::path& package)> install;
};

asio::awaitable<records::Result<std::optional<records::UpdateOffer>, SelfUpdateError>> check_update(
    SelfUpdateState& state, telemetry::Telemetry& telemetry, UpdateContext context);

// Resolves only when the install fails: on success the program ends.
asio::awaitable<records::Result<void, SelfUpdateError>> install_update(SelfUpdateState& state,
                                                                       telemetry::Telemetry& telemetry,
                                                                       UpdateContext context);

// Raises the cancel generation and wakes the waiting install; never fails.
void cancel_update(SelfUpdateState& state);

// The install step of the program itself: replaces the running executable
// and, once that is done, ends the program through `exit` (status 0).
records::Result<void, host::update::UpdateError> install_and_restart(const std::filesystem::path& package,
                                                                     const std::function<void(int)>& exit);

}  // namespace app::self_update
