/*
 * Records why the process is dying in a small JSON marker and turns that marker into an event at
 * the next start. install_crash_hook fills the one CrashHook with ready-made bytes and registers
 * the signal and terminate handlers; panic, on_terminate and on_fatal_signal then all go through
 * write_marker. The recorded flag lets only the first of them write, because panic ends in abort,
 * which raises SIGABRT and so enters the signal handler as well. The sharing flag is read at crash
 * time, so a choice changed during the run counts at once.
 */
#include "app/telemetry/crash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "app/logs/event.hpp"
#include "app/telemetry/service.hpp"
#include "host/atomic_file.hpp"
#include "host/small_file.hpp"
#include "records/json/json.hpp"

namespace app::telemetry {
namespace {

constexpr std::array<int, 5> fatal_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The hook's own copies, taken at installation. This is the one
// process-wide state of the module: a signal handler has no other way to
// reach its data. It is written once, before any handler can run.
struct CrashHook {
  std::atomic<bool> installed{false};
  std::atomic<bool> recorded{false};  // a panic already wrote this crash's marker
  // A fixed array, so that open gets a terminated path without building one at crash time.
  char path[4096] = {};
  std::string prefix;  // {"version":"<escaped>","location":"
  std::shared_ptr<std::atomic<bool>> sharing;
  std::terminate_handler previous_terminate = nullptr;
  // Indexed by signal number, hence NSIG entries although only those of fatal_signals are filled.
  struct sigaction previous[NSIG] = {};
};

// The first call allocates the object. install_crash_hook calls this before it registers a
// handler, so inside a handler it only returns the pointer.
CrashHook& hook() {
  static CrashHook* h = new CrashHook();  // never destroyed: handlers may run during exit
  return *h;
}

// Appends `text` as the inside of a JSON string; allocates nothing.
std::size_t escape_into(const char* text, std::size_t size, char* out, std::size_t cap) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n < cap) out[n++] = c;
  };
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned, because a plain char from 0x80 up may be negative and would then pass the c < 0x20
    // test; UTF-8 bytes go through unchanged.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      put('\\');
      put(static_cast<char>(c));
    } else if (c < 0x20) {
      put('\\');
      put('u');
      put('0');
      put('0');
      // The high and low four bits give the last two digits: a newline (0x0A) ends in 0 and a.
      put(hex[c >> 4]);
      put(hex[c & 0xF]);
    } else {
      put(static_cast<char>(c));
    }
  }
  return n;
}

void write_all(int fd, const char* data, std::size_t size) {
  // write may take only part of the data or be interrupted, so each round goes on from where the
  // last one stopped. The limit of 64 keeps a dying process from looping forever on a descriptor
  // that makes no progress.
  for (int attempt = 0; size > 0 && attempt < 64; ++attempt) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

// Writes the marker with `location`, in place; async-signal-safe. Failures
// are ignored.
void write_marker(const char* location, std::size_t size) {
  CrashHook& h = hook();
  // Nothing is written before installation, while the copies are being replaced, or while sharing
  // is off. installed is tested first because the other fields are complete only once it is true.
  if (!h.installed.load() || !h.sharing || !h.sharing->load()) return;
  char escaped[1024];
  const std::size_t n = escape_into(location, size, escaped, sizeof escaped);
  // O_TRUNC drops an older marker, so the file describes the latest crash alone.
  const int fd = ::open(h.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // prefix ends inside the opened location string; the escaped text and the closing quote and
  // brace complete the object, as in {"version":"1.2","location":"signal SIGBUS"}.
  write_all(fd, h.prefix.data(), h.prefix.size());
  write_all(fd, escaped, n);
  write_all(fd, "\"}", 2);
  ::close(fd);
}

void write_stderr(std::string_view text) { write_all(STDERR_FILENO, text.data(), text.size()); }

const char* signal_location(int sig) {
  switch (sig) {
    case SIGSEGV: return "signal SIGSEGV";
    case SIGBUS: return "signal SIGBUS";
    case SIGFPE: return "signal SIGFPE";
    case SIGILL: return "signal SIGILL";
    // Only the five fatal_signals are registered, so what is left here is SIGABRT.
    default: return "signal SIGABRT";
  }
}

void on_fatal_signal(int sig) {
  CrashHook& h = hook();
  // After a panic the flag is already set when abort's SIGABRT arrives, so the marker keeps the
  // source line instead of being overwritten with the signal's name.
  if (!h.recorded.exchange(true)) {
    const char* location = signal_location(sig);
    write_marker(location, std::strlen(location));
  }
  // The previous handling: put it back and deliver the signal again once
  // this handler returns (a fault re-raises by itself on return).
  ::sigaction(sig, &h.previous[sig], nullptr);
  ::raise(sig);
}

void on_terminate() {
  CrashHook& h = hook();
  if (!h.recorded.exchange(true)) {
    constexpr std::string_view location = "uncaught exception";
    write_marker(location.data(), location.size());
  }
  write_stderr("quillmar: terminated by an uncaught exception\n");
  // A terminate handler must not return; the abort below covers one that does, and the case of
  // none.
  if (h.previous_terminate) h.previous_terminate();
  std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The line after the location's last ":", when it is a decimal number of at
// most 4294967295 (an optional "+", at least one digit).
std::optional<std::uint32_t> line_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    // n is at most 4294967295 before this step, so the sum fits easily in 64 bits; 4294967296 is
    // refused at its last digit.
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// The file's text; none when it is missing or cannot be read (logged with
// its reason).
std::optional<std::string> read_small(const std::filesystem::path& path, std::size_t max_bytes) {
  auto text = host::read_small_file(path, max_bytes);
  if (text) return std::move(*text);
  if (!text.error().missing())
    logs::warn(service_target, "could not read a telemetry file", {{"error", text.error().text()}});
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::size_t format_location(std::string_view file, std::uint32_t line, char* out, std::size_t cap) {
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n < cap) out[n++] = c;
  };
  auto at = [&](std::size_t i) { return file[i] == '\\' ? '/' : file[i]; };
  // Absolute means a leading slash of either kind, or a drive letter's colon in second place.
  const bool absolute = (!file.empty() && at(0) == '/') || (file.size() > 1 && file[1] == ':');
  std::size_t start = 0;
  if (absolute) {
    // The last three pieces, empty pieces counted.
    int slashes = 0;
    start = 0;
    // Walks back from the end to the third slash: "/home/u/src/app/main.cpp" gives
    // "src/app/main.cpp". With fewer than three slashes start stays 0 and the whole path is kept.
    for (std::size_t i = file.size(); i-- > 0;) {
      if (at(i) == '/' && ++slashes == 3) {
        start = i + 1;
        break;
      }
    }
  }
  for (std::size_t i = start; i < file.size(); ++i) put(at(i));
  put(':');
  char digits[10];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  while (d > 0) put(digits[--d]);
  return n;
}

std::string crash_location(std::string_view file, std::uint32_t line) {
  // Twelve extra bytes cover the colon and up to ten digits, so nothing is clipped; resize then
  // cuts the string to the length used.
  std::string out(file.size() + 12, '\0');
  out.resize(format_location(file, line, out.data(), out.size()));
  return out;
}

void install_crash_hook(Telemetry& telemetry) {
  if (!telemetry.has_storage) return;
  CrashHook& h = hook();
  // Switches write_marker off while the copies below change. The old value tells whether the
  // handlers are already registered.
  const bool refresh = h.installed.exchange(false);
  const std::string path = (telemetry.storage_dir / std::string(crash_file)).string();
  // The path would not fit with its terminator; installed stays false, so no marker is written.
  if (path.size() >= sizeof h.path) return;
  std::memcpy(h.path, path.c_str(), path.size() + 1);
  // An escaped byte takes at most six characters, so six times the length is always enough.
  std::string version(telemetry.version.size() * 6 + 1, '\0');
  version.resize(escape_into(telemetry.version.data(), telemetry.version.size(), version.data(), version.size()));
  h.prefix = "{\"version\":\"" + version + "\",\"location\":\"";
  h.sharing = telemetry.sharing;
  h.recorded.store(false);
  if (refresh) {  // a second service in one process (tests): new copies, same handlers
    h.installed.store(true);
    return;
  }

  // An alternate stack, so that a stack overflow on this thread still runs
  // the handler.
  static std::array<char, 64 * 1024> alternate_stack;
  stack_t ss{};
  ss.ss_sp = alternate_stack.data();
  ss.ss_size = alternate_stack.size();
  ::sigaltstack(&ss, nullptr);

  // Set before the handlers are registered, so a crash right after registration already finds a
  // usable hook.
  h.installed.store(true);
  for (int sig : fatal_signals) {
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // Without SA_ONSTACK the kernel would run the handler on the overflowed stack and ignore the
    // alternate one.
    action.sa_flags = SA_ONSTACK;
    ::sigaction(sig, &action, &h.previous[sig]);
  }
  h.previous_terminate = std::set_terminate(&on_terminate);
}

void panic(std::string_view why, const char* file, std::uint32_t line) {
  // A stack buffer, so that recording the location needs no heap.
  char location[1024];
  const std::size_t n = format_location(file, line, location, sizeof location);
  CrashHook& h = hook();
  if (!h.recorded.exchange(true)) write_marker(location, n);
  write_stderr("quillmar panicked at ");
  write_stderr(std::string_view(location, n));
  write_stderr(": ");
  write_stderr(why);
  write_stderr("\n");
  std::abort();
}

records::TelemetryEvent exception_event(const records::CrashMarker& marker) {
  records::StackFrame frame;
  const std::string& location = marker.location;
  const auto colon = location.rfind(':');
  std::optional<std::uint32_t> line;
  if (colon != std::string::npos) line = line_number(std::string_view(location).substr(colon + 1));
  if (line) {
    frame.filename = location.substr(0, colon);
    frame.lineno = line;
  } else {
    frame.filename = location;
  }
  frame.in_app = frame.filename.starts_with(own_source_prefix);
  return records::telemetry_event::Exception{
      records::ExceptionEntry{"Quillmar stopped at " + location, std::move(frame)}, marker.version};
}

bool valid_stored_version(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    const bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

void startup_reports(Telemetry& telemetry) {
  if (!telemetry.has_storage) return;
  const auto marker_path = telemetry.storage_dir / std::string(crash_file);
  if (const auto text = read_small(marker_path, max_crash_bytes)) {
    if (auto marker = records::json::read_text<records::CrashMarker>(*text)) {
      capture(telemetry, exception_event(*marker));
    }
  }
  // Removed whether or not it could be read, parsed or sent, so one crash is not reported again at
  // every start.
  remove_file(marker_path);

  // The version is tracked only while events can be sent and sharing is on; set_choice deletes the
  // file when sharing is turned off.
  if (telemetry.available() && telemetry.sharing->load()) {
    const auto version_path = telemetry.storage_dir / std::string(version_file);
    if (const auto stored = read_small(version_path, max_version_bytes)) {
      const std::string_view previous = trim(*stored);
      // Any difference counts, so going back to an older version is reported as well. A missing or
      // malformed file reports nothing and is replaced below.
      if (valid_stored_version(previous) && previous != telemetry.version) {
        capture(telemetry, records::telemetry_event::AppUpdated{std::string(previous)});
      }
    }
    if (auto written = host::replace_file_atomically(version_path, telemetry.version, host::private_file_mode);
        !written) {
      logs::warn(service_target, "could not save this run's version", {{"error", written.error().io.message()}});
    }
  }
  capture(telemetry, records::telemetry_event::AppStarted{});
}

}  // namespace app::telemetry
