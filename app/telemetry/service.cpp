/*
 * Keeps the sharing choice and turns events into background posts. load_choice yields the
 * installation id, or none for sharing off, that a Telemetry can start with; set_choice changes it
 * on disk first and in memory after. capture copies the id, renews the session when it has aged,
 * builds the body and hands the request to env_.spawn; capture_once and report_game_installs
 * filter repeats before calling it. Since capture and status take choice_lock_ themselves, they
 * must not be called with it held.
 */
#include "app/telemetry/service.hpp"

#include <sys/stat.h>

#include <thread>

#include "app/logs/event.hpp"
#include "host/atomic_file.hpp"
#include "host/display_path.hpp"
#include "host/regular_file.hpp"
#include "host/small_file.hpp"
#include "records/json/json.hpp"

namespace app::telemetry {
namespace {

namespace json = records::json;
using namespace std::chrono;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

Environment complete(Environment env) {
  if (!env.clock) env.clock = [] { return system_clock::now(); };
  if (!env.random) env.random = &system_random;
  // Nobody joins this thread, so the work has to own everything it uses.
  if (!env.spawn) env.spawn = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  if (!env.send) {
    // Copies, not references: env is a local that is gone once this function returns, while send
    // lives on.
    env.send = [timeout = env.timeout, ca_file = env.ca_file](const DeliveryRequest& request) {
      deliver(request, timeout, ca_file);
    };
  }
  return env;
}

// Whole seconds of `later - earlier`; a negative difference never counts.
bool at_least(system_clock::time_point later, system_clock::time_point earlier, std::int64_t seconds) {
  // After the clock was set back the answer is no, so a session is not renewed for that reason.
  if (later < earlier) return false;
  // Part seconds are dropped: 1799.9 s does not reach 1800.
  return duration_cast<std::chrono::seconds>(later - earlier).count() >= seconds;
}

}  // namespace

std::optional<CaptureClient> capture_client(std::string_view base_address, std::string_view project_key) {
  const std::string_view key = trim(project_key);
  if (key.empty()) return std::nullopt;
  // base_address is joined unchanged, so it is expected without a closing slash.
  return CaptureClient{std::string(key), std::string(base_address) + "/i/v0/e/"};
}

std::string SaveChoiceError::text() const {
  return "could not save the telemetry choice at " + host::display_path(path) + ": " + reason();
}

// An error_code holding 0 tests false and would otherwise read as success.
std::string SaveChoiceError::reason() const { return source ? source.message() : std::string("unknown failure"); }

Telemetry::Telemetry(std::filesystem::path storage_dir, std::string version, std::optional<CaptureClient> endpoint,
                     std::optional<records::Uuid> choice, bool has_storage, Environment environment)
    : storage_dir(std::move(storage_dir)),
      has_storage(has_storage),
      version(std::move(version)),
      endpoint(std::move(endpoint)),
      sharing(std::make_shared<std::atomic<bool>>(choice.has_value())),
      env_(complete(std::move(environment))),
      choice_(choice) {
  // One reading serves the id and both times, so they agree. env_ has been through complete by
  // now, so clock and random can be called.
  const auto now = env_.clock();
  session_ = TelemetrySession{uuid_v7(now, env_.random), now, now};
}

bool Telemetry::shared() const {
  std::lock_guard lock(choice_lock_);
  return choice_.has_value();
}

records::TelemetryStatus Telemetry::status() const { return {available(), shared()}; }

std::optional<records::Uuid> Telemetry::installation_id() const {
  std::lock_guard lock(choice_lock_);
  return choice_;
}

TelemetrySession Telemetry::session() const {
  std::lock_guard lock(session_lock_);
  return session_;
}

records::Result<std::string, std::string> request_body(const CaptureClient& client, const records::Uuid& distinct_id,
                                                       const records::Uuid& session_id, std::string_view version,
                                                       std::string_view os, const records::TelemetryEvent& event,
                                                       system_clock::time_point now, const records::Uuid& event_id) {
  auto converted = records::event_properties(event);
  if (!converted) return records::Err{std::move(converted).error()};
  json::Value properties = std::move(*converted);
  std::string name;
  // The event's name comes among its properties; it is copied before the erase below frees it and
  // goes to the top level of the body instead.
  if (const json::Value* e = properties.find("event"); e && e->is_string()) name = e->as_string();
  properties.erase("event");
  if (!properties.is_object()) properties = json::Value::object();
  properties.set("$session_id", session_id.text());
  properties.set("$lib", "quillmar");
  properties.set("$lib_version", version);
  properties.set("app_version", version);
  properties.set("os", os);
  properties.set("$geoip_disable", true);
  properties.set("$process_person_profile", false);

  json::Value body = json::Value::object();
  body.set("api_key", client.api_key);
  body.set("distinct_id", distinct_id.text());
  body.set("event", std::move(name));
  body.set("properties", std::move(properties));
  body.set("timestamp", timestamp_text(now));
  body.set("uuid", event_id.text());
  json::Writer w;
  w.value(body);
  if (w.failed()) return records::Err{w.failure()};
  return w.take();
}

// The closure shares ownership, so the service lives at least as long as any copy of the reporter.
Reporter reporter(std::shared_ptr<Telemetry> telemetry) {
  return [telemetry = std::move(telemetry)](const records::TelemetryEvent& event) { capture(*telemetry, event); };
}

void capture(Telemetry& t, const records::TelemetryEvent& event) {
  if (!t.endpoint) return;
  std::optional<records::Uuid> id;
  {
    // The lock covers only the copy and is released before session_lock_ is taken.
    std::lock_guard lock(t.choice_lock_);
    id = t.choice_;
  }
  if (!id) return;
  const auto now = t.env_.clock();
  records::Uuid session_id;
  {
    std::lock_guard lock(t.session_lock_);
    auto& s = t.session_;
    // A session ends after 30 minutes without an event or a day after its start, even if busy.
    // With the last event at 10:00:00, one at 10:29:59 continues it and one at 10:30:00 opens a
    // new one.
    if (at_least(now, s.last_event_at, 1800) || at_least(now, s.started_at, 86'400)) {
      s.id = uuid_v7(now, t.env_.random);
      s.started_at = now;
    }
    s.last_event_at = now;
    session_id = s.id;
  }
  auto body = request_body(*t.endpoint, *id, session_id, t.version, t.env_.os, event, now, uuid_v7(now, t.env_.random));
  // An event that cannot be written as JSON is dropped without a log line.
  if (!body) return;
  DeliveryRequest request{t.endpoint->url, std::move(*body)};
  // The work holds its own send and request and no reference to t, so it may run after the service
  // is gone.
  t.env_.spawn([send = t.env_.send, request = std::move(request)] { send(request); });
}

void capture_once(Telemetry& t, Gate gate, const records::TelemetryEvent& event) {
  if (!t.available() || !t.sharing->load()) return;
  // exchange returns the old value, so of several threads only one gets past. gates_ has exactly
  // five entries for the five Gate values; a new value needs a larger array.
  if (t.gate(gate).exchange(true)) return;
  capture(t, event);
}

void report_game_installs(Telemetry& t, const std::vector<records::TargetGame>& games) {
  if (!t.available() || !t.sharing->load()) return;
  {
    std::lock_guard lock(t.reported_lock_);
    // Order matters in this comparison. The optional starts empty, so even an empty first list is
    // reported.
    if (t.reported_games_ && *t.reported_games_ == games) return;
    t.reported_games_ = games;
  }
  capture(t, records::telemetry_event::GameInstallDetected{games});
}

records::Result<records::TelemetryStatus, SaveChoiceError> set_choice(Telemetry& t, bool shared) {
  if (!t.has_storage) return t.status();
  bool started = false;
  {
    std::lock_guard lock(t.choice_lock_);
    std::optional<records::Uuid> next;
    // Turning on what is already on keeps the id. Turning off forgets it, so turning on again
    // makes a new one.
    if (shared) next = t.choice_ ? *t.choice_ : uuid_v4(t.env_.random);
    // Written before memory changes: on failure choice_ and sharing stay as they were. The lock is
    // held across the write so that two calls cannot leave file and memory with different choices.
    if (auto written = write_choice(t.storage_dir, next); !written) {
      logs::warn(service_target, "could not save the telemetry choice",
                 {{"error", written.error().reason()}, {"path", host::display_path(written.error().path)}});
      return records::Err{written.error()};
    }
    // Needs the old choice_, so it comes before the assignment; true only when sharing goes from
    // off to on.
    started = !t.choice_ && next;
    t.choice_ = next;
  }
  // Cleared before the files are removed, so that a crash after the removal does not leave a new
  // marker.
  t.sharing->store(shared);
  if (!shared) {
    remove_file(t.storage_dir / std::string(crash_file));
    remove_file(t.storage_dir / std::string(version_file));
  }
  if (started) capture(t, records::telemetry_event::AppStarted{});
  return t.status();
}

std::optional<records::Uuid> load_choice(const std::filesystem::path& storage_dir,
                                         const std::optional<CaptureClient>& client, const RandomSource& random) {
  auto text = host::read_small_file(storage_dir / std::string(choice_file), max_choice_bytes);
  if (!text) {
    if (!text.error().missing()) {
      logs::warn(service_target, "could not read the telemetry choice", {{"error", text.error().text()}});
      return std::nullopt;
    }
    // No file means a first start. Without a client nothing is stored, so a later run that has one
    // still counts as the first.
    if (!client) return std::nullopt;
    auto id = uuid_v4(random);
    if (auto written = write_choice(storage_dir, id); !written) {
      logs::warn(service_target, "could not save the installation ID",
                 {{"error", written.error().reason()}, {"path", host::display_path(written.error().path)}});
    }
    // Used for this run even if it was not saved; the next start then finds no file and makes
    // another.
    return id;
  }
  auto stored = json::read_text<records::StoredChoice>(*text);
  if (!stored) {
    logs::warn(service_target, "the saved telemetry choice is unreadable", {{"error", stored.error()}});
    return std::nullopt;
  }
  // Both are required: a file that says shared but holds no id leaves sharing off.
  if (stored->shared && stored->installation_id) return stored->installation_id;
  return std::nullopt;
}

records::Result<void, SaveChoiceError> write_choice(const std::filesystem::path& storage_dir,
                                                    const std::optional<records::Uuid>& choice) {
  const auto path = storage_dir / std::string(choice_file);
  if (const auto ec = host::create_folders(storage_dir)) return records::Err{SaveChoiceError{path, ec}};
  if (auto replaced = host::replace_file_atomically(path, records::stored_choice_text(choice), host::private_file_mode);
      !replaced) {
    // A folder or a pipe in the file's place is refused as such, not as the
    // write's "Invalid argument".
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link. Regular files, links and a
    // missing entry keep the write's own error.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return records::Err{SaveChoiceError{path, host::make_error_code(host::FileErrc::NotRegular)}};
    return records::Err{SaveChoiceError{path, replaced.error().io}};
  }
  return {};
}

void remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code form reports failure through ec instead of throwing.
  std::filesystem::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    logs::warn(service_target, "could not remove a telemetry file", {{"error", ec.message()}});
  }
}

}  // namespace app::telemetry
