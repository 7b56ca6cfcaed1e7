/*
 * Chooses where this run's log lines go and installs the sink for it. init resolves the folder and
 * the filter variable, and init_at tries open_run_log and then install_file_sink; a failure at
 * either step, or an unknown folder, leads to init_without_file and a warning that tells why.
 * log_files_in gives both file names, so the files opened here and the paths reported by
 * app_log_files agree.
 */
#include "app/logs/setup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/logs/event.hpp"
#include "app/logs/filter.hpp"
#include "app/logs/sink.hpp"
#include "host/atomic_file.hpp"
#include "host/display_path.hpp"
#include "records/json/writer.hpp"
#include "shell/app.hpp"

namespace app::logs {
namespace {

// Copies the value, since the pointer from getenv may be invalidated by a later change to the
// environment. An unset variable gives nullopt, an empty one an empty string.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Call it straight after the failing system call, before anything else can change errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::string LogSetupError::text() const {
  if (kind_ == Kind::AccessLog) return "could not access the app log at " + host::display_path(path_);
  return "could not install the app log subscriber: " + detail_;
}

LogFiles log_files_in(const std::filesystem::path& folder) {
  return {folder / "quillmar.log", folder / "quillmar.previous.log"};
}

records::Result<std::filesystem::path, std::string> log_folder(const shell::App& app) {
  std::filesystem::path folder = app.folders().logs;
  // A relative path would depend on the working directory.
  if (folder.empty() || !folder.is_absolute()) {
    return records::Err{std::string("the per-user log folder of Quillmar is not known")};
  }
  return folder;
}

records::Result<int, LogSetupError> open_run_log(const std::filesystem::path& folder) {
  std::error_code error = host::create_folders(folder);
  if (error) return records::Err{LogSetupError::access_log(folder, error)};

  const LogFiles files = log_files_in(folder);
  // symlink_status does not follow links, so even a dangling link under the current name counts as
  // existing and is moved aside instead of being opened through.
  const bool current_exists = std::filesystem::exists(std::filesystem::symlink_status(files.current, error));
  if (error && error != std::errc::no_such_file_or_directory) {
    return records::Err{LogSetupError::access_log(files.current, error)};
  }
  if (current_exists) {
    if (::unlink(files.previous.c_str()) != 0 && errno != ENOENT) {
      return records::Err{LogSetupError::access_log(files.previous, last_error())};
    }
    if (::rename(files.current.c_str(), files.previous.c_str()) != 0) {
      return records::Err{LogSetupError::access_log(files.current, last_error())};
    }
  }
  // Owner-only access on creation, writes at the end of the file, and no inheritance across exec.
  // The caller owns the descriptor.
  const int fd = ::open(files.current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return records::Err{LogSetupError::access_log(files.current, last_error())};
  return fd;
}

void init(shell::App& app) { init_at(log_folder(app), variable(filter_variable)); }

void init_at(const records::Result<std::filesystem::path, std::string>& folder,
             const std::optional<std::string>& filter) {
  if (!folder) {
    init_without_file();
    warn(log_target, "could not resolve the app log directory", {{"error", folder.error()}});
    return;
  }
  auto opened = open_run_log(*folder);
  std::optional<LogSetupError> failure;
  if (!opened) {
    failure = opened.error();
  } else if (auto installed = install_file_sink(LogFilter::from_variable(filter), *opened); !installed) {
    // install_file_sink owns the descriptor even when it fails, so it is not closed here.
    failure = LogSetupError::install_subscriber(installed.error());
  }
  if (failure) {
    // The fallback sink has to be in place before the warning, because write drops a line while no
    // sink is installed.
    init_without_file();
    warn(log_target, "persistent app logging is unavailable", {{"error", failure->text()}});
    return;
  }
  info(log_target, "starting Quillmar app shell", {{"log_path", host::display_path(log_files_in(*folder).current)}});
}

void init_without_file() {
  const auto no_colour = variable("NO_COLOR");
  const bool colour = !no_colour || no_colour->empty();
  (void)install_stderr_sink(LogFilter::from_variable(variable(filter_variable)), colour);
}

std::string to_json(const AppLogFiles& files) {
  records::json::Writer w;
  w.begin_object();
  w.key("current");
  w.string(files.current);
  w.key("previous");
  w.string(files.previous);
  w.end_object();
  return w.take();
}

records::Result<AppLogFiles, std::string> app_log_files(const shell::App& app) {
  auto folder = log_folder(app);
  if (!folder) return records::Err{folder.error()};
  const LogFiles files = log_files_in(*folder);
  return AppLogFiles{host::display_path(files.current), host::display_path(files.previous)};
}

}  // namespace app::logs
