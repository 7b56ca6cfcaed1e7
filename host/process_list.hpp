// The list of running programs, as the running-game check reads it.
//
// A process's program name is the last component of its command line's first
// word (Wine puts the Windows path of a Windows program there, so both "/"
// and "\" separate components), or of its executable link when the command
// line is empty. The kernel's `comm` name is never used: it is cut to 15
// bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.hpp"

namespace host {

enum class ProcessListError {
  Unreadable,  // the process table could not be read
  TooLarge,    // more processes than any system holds
};

std::string_view message(ProcessListError error);

// The interface; tests replace it with a fake list.
class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // Program names of the running processes, in process-identifier order.
  virtual records::Result<std::vector<std::string>, ProcessListError> program_names() = 0;
};

// The last path component of a command line's first word or an executable
// link's target ("/", "\" both separate); " (deleted)" after a replaced
// executable is dropped. Empty when nothing is left.
std::string program_name_of(std::string_view word);

// Reads a proc file system (normally "/proc"; tests pass a fake root).
// Processes that end or hide while being read are skipped. With `within`,
// only that process and its descendants count (each one's parent read from
// its "stat"): a test run sees its own processes, whatever else runs.
class ProcProcessList final : public ProcessList {
 public:
  explicit ProcProcessList(std::filesystem::path root = "/proc", std::optional<unsigned long> within = std::nullopt)
      : root_(std::move(root)), within_(within) {}
  records::Result<std::vector<std::string>, ProcessListError> program_names() override;

 private:
  std::filesystem::path root_;
  std::optional<unsigned long> within_;
};

}  // namespace host
