// Wine's registry files, read as text: `system.reg` holds what Windows keeps
// under HKEY_LOCAL_MACHINE, `user.reg` what it keeps under HKEY_CURRENT_USER.
//
// A file starts with the line "WINE REGISTRY Version 2", may name its
// architecture ("#arch=win32", "#arch=win64"), then lists keys as sections
// ("[Software\\Vendor\\Product] 1700000000") with their values below them
// ("name"="text", @=... for the default value, str:, str(2):, str(7):,
// hex(1|2|7): with continuation lines, and other types that are skipped).
// Names compare without regard to ASCII case; a section also makes every key
// above it exist; enumeration follows the file's order.
//
// The reader makes one streamed pass over the file and keeps only the keys at
// or below the prefixes it is asked for, so a large file costs little more
// than reading it. It never waits on what is not a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/result.hpp"

namespace host::wine {

// The largest registry file read.
inline constexpr std::uint64_t max_registry_file_bytes = 64ull * 1024 * 1024;

enum class RegistryArch : std::uint8_t { Unknown, Win32, Win64 };

struct RegistryKey {
  std::string path;    // as the file spells it, components joined by "\"
  std::string folded;  // `path` with ASCII letters in lower case
  // String-typed values only (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ), as UTF-8:
  // trailing NULs dropped, the NULs between the strings of a multi-string
  // turned into line feeds. In file order; a name written twice keeps the
  // later text in the first place.
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::size_t> children;  // indexes of the immediate subkeys, in file order
};

// The keys read from one file.
class RegistryHive {
 public:
  RegistryHive();

  RegistryArch arch() const { return arch_; }
  // The key at `path` ("\"-separated, any ASCII case), none when absent.
  const RegistryKey* find(std::string_view path) const;
  // The names of the immediate subkeys of `key`, in file order.
  std::vector<std::string> subkey_names(const RegistryKey& key) const;
  // Every key held, the hive's root (empty path) first.
  const std::vector<RegistryKey>& keys() const { return keys_; }

 private:
  friend class RegistryParser;
  std::size_t key_at(std::string_view path);

  RegistryArch arch_ = RegistryArch::Unknown;
  std::vector<RegistryKey> keys_;
  std::unordered_map<std::string, std::size_t> index_;
};

enum class RegistryFileProblem : std::uint8_t { TooLarge, Unreadable, NoHeader };

struct RegistryFileError {
  RegistryFileProblem problem = RegistryFileProblem::Unreadable;
  std::filesystem::path path;
  std::error_code io;  // Unreadable

  // "<path> is larger than 67108864 bytes", "could not read <path>: <reason>",
  // "<path> is not a Wine registry file".
  std::string text() const;
};

// Builds a hive from a file's text fed in pieces of any size.
class RegistryParser {
 public:
  // `keep`: the keys (with what lies below them) to keep, "\"-separated, any
  // ASCII case; empty keeps every key.
  explicit RegistryParser(std::vector<std::string> keep = {});

  // False once the text is known not to be a registry file.
  bool feed(std::string_view bytes);
  // The hive, or none when the text had no header.
  std::optional<RegistryHive> finish() &&;

 private:
  bool line(std::string_view text);
  void section(std::string_view text);
  void value(std::string_view text);
  bool kept(std::string_view folded) const;

  std::vector<std::string> keep_;
  std::size_t longest_keep_ = 0;
  RegistryHive hive_;
  std::string partial_;    // a line not yet ended
  std::string continued_;  // a value line whose data goes on on the next line
  bool header_ = false;
  bool bad_ = false;
  bool sections_ = false;               // a section has been seen
  bool mid_line_ = false;               // the bytes skipped so far ended inside a line
  std::optional<std::size_t> current_;  // the kept key whose values follow
};

// Reads the file at `path`. A missing file is an empty hive; a file that is
// not regular, cannot be read, is larger than the cap or lacks the header is
// an error.
records::Result<RegistryHive, RegistryFileError> read_registry_file(const std::filesystem::path& path,
                                                                    std::vector<std::string> keep);

}  // namespace host::wine
