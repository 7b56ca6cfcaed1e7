// The application log's set-up: one file per run, "quillmar.log", in the
// per-user log folder, with the run before kept as "quillmar.previous.log";
// standard error when the file cannot be used (never standard output, so
// that what a process prints there stays its own). Never stops the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "records/result.hpp"

namespace shell {
class App;
}

namespace app::logs {

inline constexpr const char* log_target = "quillmar_app::logs";

class LogSetupError {
 public:
  enum class Kind { AccessLog, InstallSubscriber };

  static LogSetupError access_log(std::filesystem::path path, std::error_code os_error) {
    return LogSetupError(Kind::AccessLog, std::move(path), os_error, {});
  }
  static LogSetupError install_subscriber(std::string error) {
    return LogSetupError(Kind::InstallSubscriber, {}, {}, std::move(error));
  }

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  std::error_code os_error() const { return os_error_; }
  // "could not access the app log at <path>" or
  // "could not install the app log subscriber: <error>".
  std::string text() const;

 private:
  LogSetupError(Kind kind, std::filesystem::path path, std::error_code os_error, std::string detail)
      : kind_(kind), path_(std::move(path)), os_error_(os_error), detail_(std::move(detail)) {}
  Kind kind_;
  std::filesystem::path path_;
  std::error_code os_error_;
  std::string detail_;
};

// The two files of the log folder.
struct LogFiles {
  std::filesystem::path current;   // "quillmar.log"
  std::filesystem::path previous;  // "quillmar.previous.log"
};
LogFiles log_files_in(const std::filesystem::path& folder);

// The log folder of the application, or why it is not known.
records::Result<std::filesystem::path, std::string> log_folder(const shell::App& app);

// Creates the folder, moves last run's file to the previous name (removing
// the one before) and opens this run's file for appending: its descriptor.
records::Result<int, LogSetupError> open_run_log(const std::filesystem::path& folder);

// The set-up hook's first step. `folder` is where the log folder resolved
// to; `filter` the filter variable's value (none when unset).
void init(shell::App& app);
void init_at(const records::Result<std::filesystem::path, std::string>& folder,
             const std::optional<std::string>& filter);

// Standard error, with colour unless NO_COLOR is set to a non-empty value.
void init_without_file();

// The result of `app_log_files`: where this run's and the last run's files
// are (or would be), as text.
struct AppLogFiles {
  std::string current;
  std::string previous;
};
// {"current": ..., "previous": ...}
std::string to_json(const AppLogFiles& files);
records::Result<AppLogFiles, std::string> app_log_files(const shell::App& app);

}  // namespace app::logs
