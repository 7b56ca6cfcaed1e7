// Keys and signatures made by Debian's minisign while a test runs (no key
// is kept in the sources): a key pair in a temporary folder, and the
// signature of any file, in the forms the updater takes them (the base64
// text of the whole .pub and .minisig files).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fakes/temp_folder.hpp"

namespace fakes {

// The base64 text of any bytes (standard alphabet, padded, one line).
std::string base64(std::string_view bytes);

class MinisignKeys {
 public:
  // A new key pair without a password; `ok()` is false when minisign could
  // not make one (its output is in `problem()`).
  MinisignKeys();

  bool ok() const { return !public_file_.empty(); }
  const std::string& problem() const { return problem_; }

  // The key setting: base64 of the .pub file.
  std::string key_setting() const;
  // The signature setting of `file`'s bytes with this trusted comment;
  // `legacy` signs the file itself ("Ed"), else its digest ("ED"). None
  // when minisign failed.
  std::optional<std::string> sign(std::string_view file, std::string_view trusted_comment, bool legacy = false) const;
  // The same for a file already on disk; the .minisig text itself.
  std::optional<std::string> sign_file(const std::filesystem::path& file, std::string_view trusted_comment,
                                       bool legacy = false) const;
  const std::filesystem::path& public_file() const { return public_file_; }

 private:
  TempFolder folder_;
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
  std::string problem_;
};

// Runs a command line through the shell; its exit status and its output
// (standard output and error together).
struct CommandRun {
  int status = -1;
  std::string output;
};
CommandRun run_command(const std::string& command_line);

// A shell word for a path or a text.
std::string shell_quote(std::string_view text);

}  // namespace fakes
