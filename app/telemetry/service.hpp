// The telemetry service: the player's sharing choice and installation id
// ("telemetry.json"), the analytics session, and the capture of events, each
// posted once in the background to the analytics service. Nothing is queued,
// retried or stored; an event that cannot be delivered is lost.
//
// Locks: `choice`, `session` and `reported_games` are each held for one short
// step and never together. `sharing` is shared with the crash hook, which
// reads it without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/main/context_value.hpp"
#include "app/telemetry/delivery.hpp"
#include "app/telemetry/ids.hpp"
#include "records/enums.hpp"
#include "records/result.hpp"
#include "records/telemetry_choice.hpp"
#include "records/telemetry_event.hpp"

namespace app::telemetry {

inline constexpr const char* service_target = "quillmar_app::telemetry";
inline constexpr const char* commands_target = "quillmar_app::telemetry::commands";

inline constexpr std::string_view choice_file = "telemetry.json";
inline constexpr std::string_view crash_file = "telemetry-crash.json";
inline constexpr std::string_view version_file = "telemetry-version.txt";

// Far above what each file holds; a larger one is not ours and is not read.
inline constexpr std::size_t max_choice_bytes = 64 * 1024;
inline constexpr std::size_t max_crash_bytes = 64 * 1024;
inline constexpr std::size_t max_version_bytes = 4 * 1024;

// Where events go: present only when the build carries a project key.
struct CaptureClient {
  std::string api_key;  // a secret of the build: sent in the body only, never logged
  std::string url;      // the base address followed by "/i/v0/e/"
};

// The client for a base address and a project key; none when the key is
// empty or blank.
std::optional<CaptureClient> capture_client(std::string_view base_address, std::string_view project_key);

struct TelemetrySession {
  records::Uuid id;
  std::chrono::system_clock::time_point started_at;
  std::chrono::system_clock::time_point last_event_at;
};

// The choice could not be stored.
struct SaveChoiceError {
  std::filesystem::path path;
  std::error_code source;
  // "could not save the telemetry choice at <path>: <the system's reason>"
  std::string text() const;
  // The system's reason, for the log.
  std::string reason() const;
};

// What the service is built with besides its data; tests replace each.
struct Environment {
  Clock clock;          // default: the system clock
  RandomSource random;  // default: the system's random source
  // Runs one delivery in the background; default: a detached thread.
  std::function<void(std::function<void()>)> spawn;
  // Sends one request; default: `deliver` with the time-out below.
  std::function<void(const DeliveryRequest&)> send;
  std::chrono::milliseconds timeout{10'000};
  // The `tls.ca_file` setting the default `send` trusts beside the system.
  std::string ca_file;
  std::string os = "linux";  // the platform's name, from the host profile
};

// One-shot gates; each is claimed at most once per run.
enum class Gate { SectionContent, SectionAdmin, ServerSelected, GameInstallNotFound, UpdateOffered };

class Telemetry {
 public:
  // `new`: sharing is on exactly when `choice` is present.
  Telemetry(std::filesystem::path storage_dir, std::string version, std::optional<CaptureClient> endpoint,
            std::optional<records::Uuid> choice, bool has_storage, Environment environment = {});

  const std::filesystem::path storage_dir;
  const bool has_storage;
  const std::string version;
  const std::optional<CaptureClient> endpoint;
  // Held jointly with the crash hook.
  const std::shared_ptr<std::atomic<bool>> sharing;

  bool available() const { return endpoint.has_value(); }
  bool shared() const;
  records::TelemetryStatus status() const;
  std::optional<records::Uuid> installation_id() const;
  TelemetrySession session() const;
  const Environment& environment() const { return env_; }

  std::atomic<bool>& gate(Gate g) { return gates_[static_cast<std::size_t>(g)]; }

 private:
  friend void capture(Telemetry&, const records::TelemetryEvent&);
  friend records::Result<records::TelemetryStatus, SaveChoiceError> set_choice(Telemetry&, bool);
  friend void report_game_installs(Telemetry&, const std::vector<records::TargetGame>&);

  Environment env_;
  mutable std::mutex choice_lock_;
  std::optional<records::Uuid> choice_;
  mutable std::mutex session_lock_;
  TelemetrySession session_;
  std::mutex reported_lock_;
  std::optional<std::vector<records::TargetGame>> reported_games_;
  std::atomic<bool> gates_[5] = {};
};

// Reports one event; returns at once (the request goes out in the
// background). Dropped without a capture client or while sharing is off.
void capture(Telemetry& telemetry, const records::TelemetryEvent& event);
// A capture that holds the service: what a command hands the work that
// reports as it goes.
// A body that takes a Reporter has one made for its call.
using Reporter = std::function<void(records::TelemetryEvent)>;
Reporter reporter(std::shared_ptr<Telemetry> telemetry);
// Captures the event only when the service can send, claiming `gate` first;
// a suppressed event does not use up its gate.
void capture_once(Telemetry& telemetry, Gate gate, const records::TelemetryEvent& event);
// "game_install_detected" when the list differs from the last one reported
// in this run.
void report_game_installs(Telemetry& telemetry, const std::vector<records::TargetGame>& games);
// Changes the sharing choice and stores it.
records::Result<records::TelemetryStatus, SaveChoiceError> set_choice(Telemetry& telemetry, bool shared);

// The request body of one event (exposed for checks).
records::Result<std::string, std::string> request_body(const CaptureClient& client, const records::Uuid& distinct_id,
                                                       const records::Uuid& session_id, std::string_view version,
                                                       std::string_view os, const records::TelemetryEvent& event,
                                                       std::chrono::system_clock::time_point now,
                                                       const records::Uuid& event_id);

// The choice stored in `storage_dir`; a first start with a client makes and
// stores a new id. A file that is there but cannot be read (not a regular
// file, too large, refused) leaves sharing off and is logged with its
// reason; it is not replaced.
std::optional<records::Uuid> load_choice(const std::filesystem::path& storage_dir,
                                         const std::optional<CaptureClient>& client, const RandomSource& random);
// Stores the choice: the folder is created, the file replaced in one step.
records::Result<void, SaveChoiceError> write_choice(const std::filesystem::path& storage_dir,
                                                    const std::optional<records::Uuid>& choice);
// Deletes a file; a missing one is fine, any other failure is logged.
void remove_file(const std::filesystem::path& path);

}  // namespace app::telemetry

template <>
struct app::main::ContextValue<app::telemetry::Reporter> {
  static constexpr auto make = &app::telemetry::reporter;
};
