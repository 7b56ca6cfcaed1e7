/*
 * Keeps the desktop entry that starts the program at sign-in. exec_value escapes the program's
 * path, entry_text builds a whole file around it, and add_run_entry puts that in place. A refresh
 * goes the other way: it reads the present file, exec_program takes the program out of the Exec
 * value, and entry_for_program makes new text unless the two agree. Escaping and reading must stay
 * mirror images, or a current entry would be rewritten at each start. The overloads that take
 * shell::App find the path and program, then call those that take a path.
 */
#include "app/autostart/autostart.hpp"

#include <cerrno>
#include <system_error>

#include "app/logs/event.hpp"
#include "host/atomic_file.hpp"
#include "host/display_path.hpp"
#include "host/small_file.hpp"
#include "shell/app.hpp"

namespace app::autostart {
namespace {

constexpr std::string_view background_flag = "--background";
constexpr std::string_view main_group = "[Desktop Entry]";
constexpr const char* log_target = "quillmar_app::autostart";
// An entry is a few hundred bytes; a file far larger is not one of ours.
constexpr std::size_t entry_cap = 64 * 1024;

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A string value with its escapes read ("\s", "\n", "\t", "\r", "\\"); any
// other backslash stands for itself.
std::string unescaped(std::string_view raw) {
  std::string value;
  value.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      value += raw[i];
      continue;
    }
    const char next = raw[i + 1];
    const char meant = next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    // Here meant equals next for an unknown escape and for a double backslash, but only the double
    // one uses up both characters. For an unknown one just the backslash is added, and the next
    // turn adds the character after it.
    if (meant == next && next != '\\') {
      value += '\\';
      continue;
    }
    value += meant;
    ++i;
  }
  return value;
}

bool has_control_character(std::string_view text) {
  for (char c : text) {
    // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
    // control characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

std::string os_error_text(const std::error_code& error) { return error.message(); }

}  // namespace

records::Result<std::filesystem::path, std::string> entry_location(const shell::App& app) {
  const std::filesystem::path config = app.folders().config;
  // An empty or relative folder would put the entry somewhere below the working directory.
  if (config.empty() || !config.is_absolute() || !config.has_parent_path()) {
    return records::Err{std::string("Quillmar could not find your configuration folder.")};
  }
  return config.parent_path() / "autostart" / (app.identity().identifier + ".desktop");
}

records::Result<std::string, std::string> exec_value(std::string_view program) {
  // A path that changes when its invalid UTF-8 is replaced was not valid to begin with.
  if (program.empty() || host::replace_invalid_utf8(program) != program || has_control_character(program)) {
    return records::Err{
        std::string("Quillmar cannot start at sign-in from this folder, because the path of its program is not plain "
                    "text: move Quillmar to a folder whose name has no line breaks or unusual characters.")};
  }
  // The command line: the quoted path, then the flag.
  std::string command = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') command += '\\';
    command += c;
  }
  command += "\" ";
  command += background_flag;
  // Field codes: a literal percent sign is written twice.
  std::string value;
  // This pass runs over the finished command because it must also double the backslashes added
  // above. A dollar sign in the path becomes \$ and then \\$; a single backslash ends up as four.
  for (char c : command) {
    if (c == '%') value += '%';
    if (c == '\\') value += '\\';  // the string value's own escape
    value += c;
  }
  return value;
}

records::Result<std::string, std::string> entry_text(std::string_view program) {
  auto exec = exec_value(program);
  if (!exec) return records::Err{exec.error()};
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=Quillmar\n";
  text += "Comment=Starts Quillmar out of sight to keep watching your servers\n";
  text += "Exec=" + *exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// Undoes the layers of exec_value in reverse: first the string value's escapes, then the quoting
// and the doubled percent signs. What follows the program is not looked at, so entries that differ
// only in their arguments name the same program.
std::optional<std::string> exec_program(std::string_view raw) {
  const std::string value = unescaped(raw);
  std::size_t i = 0;
  while (i < value.size() && is_space(value[i])) ++i;
  std::string program;
  if (i < value.size() && value[i] == '"') {
    bool closed = false;
    for (++i; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"') {
        closed = true;
        break;
      }
      const bool pair = i + 1 < value.size();
      // Inside quotes a backslash escapes only these four characters; before another one it is an
      // ordinary character of the path.
      if (c == '\\' && pair && std::string_view("\"`$\\").find(value[i + 1]) != std::string_view::npos) {
        program += value[++i];
      } else if (c == '%' && pair && value[i + 1] == '%') {
        program += '%';
        ++i;
      } else {
        program += c;
      }
    }
    // A quote that is never closed names no program, so entry_for_program replaces such a line.
    if (!closed) return std::nullopt;
  } else {
    for (; i < value.size() && !is_space(value[i]); ++i) {
      if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
      program += value[i];
    }
  }
  if (program.empty()) return std::nullopt;
  return program;
}

records::Result<std::optional<std::string>, std::string> entry_for_program(std::string_view text,
                                                                           std::string_view program) {
  // Built before the text is read, so a path that an entry cannot carry is refused whatever the
  // entry holds.
  auto exec = exec_value(program);
  if (!exec) return records::Err{exec.error()};
  const std::string exec_line = "Exec=" + *exec;
  std::string out;
  out.reserve(text.size() + exec_line.size() + 1);
  bool in_main = false;
  // An offset, not a pointer or iterator, because the string still grows after it is noted.
  std::optional<std::size_t> below_header;  // in `out`
  bool exec_seen = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, next - pos);
    // The line keeps its ending for copying, while bare drops "\n" or "\r\n" for comparing, so a
    // file with either kind of ending is read alike.
    std::string_view bare = line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0));
    if (bare.ends_with('\r')) bare.remove_suffix(1);
    pos = next;
    if (bare.starts_with('[')) {
      // Only the first group of that name is the entry's.
      in_main = bare == main_group && !below_header;
      out += line;
      if (in_main) below_header = out.size();
      continue;
    }
    const std::size_t equals = bare.find('=');
    // Only the first Exec of the main group is considered; those in other groups, such as a
    // desktop action's, are copied unchanged.
    if (in_main && !exec_seen && equals != std::string_view::npos && trimmed(bare.substr(0, equals)) == "Exec") {
      exec_seen = true;
      // A value that names no program compares unequal to every path, and the line is then
      // rewritten.
      if (exec_program(bare.substr(equals + 1)) == program) return std::optional<std::string>{};
      out += exec_line;
      out += line.substr(bare.size());  // the line's own ending
      continue;
    }
    out += line;
  }
  if (!below_header) {
    auto whole = entry_text(program);
    if (!whole) return records::Err{whole.error()};
    return std::optional<std::string>{std::move(*whole)};
  }
  if (!exec_seen) {
    std::string added = exec_line + "\n";
    // The header may be the last line and lack a line break. For a text of just "[Desktop Entry]"
    // the offset is 15 and the character before it is "]", so a break is put in front of the Exec
    // line.
    if (*below_header == 0 || out[*below_header - 1] != '\n') added.insert(added.begin(), '\n');
    out.insert(*below_header, added);
  }
  return std::optional<std::string>{std::move(out)};
}

std::string refused_entry_text(const host::HostProfile& profile) {
  return profile.system_subject + " refused the sign-in entry";
}

std::string refused_removal_text(const host::HostProfile& profile) {
  return profile.system_subject + " refused to remove the sign-in entry";
}

records::Result<void, std::string> add_run_entry(const std::filesystem::path& entry, std::string_view program,
                                                 const host::HostProfile& profile) {
  auto text = entry_text(program);
  if (!text) return records::Err{text.error()};
  std::error_code error;
  std::filesystem::create_directories(entry.parent_path(), error);
  if (error) return records::Err{refused_entry_text(profile)};
  if (!host::replace_file_atomically(entry, *text)) return records::Err{refused_entry_text(profile)};
  return {};
}

records::Result<bool, std::string> start_at_login(const std::filesystem::path& entry) {
  // Only a regular file (or a link to one) is an entry the desktop starts:
  // a pipe, a folder or a dangling link under that name is none.
  std::error_code error;
  const auto status = std::filesystem::status(entry, error);
  // A missing file, or a plain file where a folder of the path should be, is an answer of "not
  // enabled" rather than a failure.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    return records::Err{os_error_text(error)};
  return std::filesystem::is_regular_file(status);
}

records::Result<void, std::string> set_start_at_login(const std::filesystem::path& entry, bool enabled,
                                                      std::string_view program, const host::HostProfile& profile) {
  if (enabled) {
    // Only enabling needs the program's path; an entry can be removed without it.
    if (program.empty()) return records::Err{std::string("Quillmar could not find its own program file.")};
    return add_run_entry(entry, program, profile);
  }
  auto exists = start_at_login(entry);
  if (!exists) return records::Err{exists.error()};
  // Whatever start_at_login does not count as an entry, such as a folder of that name, is left in
  // place, and disabling still succeeds.
  if (!*exists) return {};
  std::error_code error;
  // When the file vanished after the check, remove returns false with no error set, which is
  // success here. For a link, the link itself is removed and its target stays.
  if (!std::filesystem::remove(entry, error) && error) return records::Err{refused_removal_text(profile)};
  return {};
}

records::Result<EntryRefresh, std::string> refresh_entry(const std::filesystem::path& entry, std::string_view program) {
  auto text = host::read_small_file(entry, entry_cap);
  if (!text) {
    const auto problem = text.error().problem;
    // Nothing to refresh is a normal outcome, since the player may never have enabled this; other
    // read problems go back as errors.
    if (problem == host::SmallFileProblem::Missing || problem == host::SmallFileProblem::NotRegular) {
      return EntryRefresh::NoEntry;
    }
    return records::Err{text.error().text()};
  }
  auto wanted = entry_for_program(*text, program);
  if (!wanted) return records::Err{wanted.error()};
  if (!*wanted) return EntryRefresh::Current;
  // A link (to an entry kept among dotfiles) stays a link.
  std::filesystem::path target = entry;
  std::error_code error;
  if (std::filesystem::is_symlink(entry, error)) {
    // Resolves the whole chain of links, so the replacement is made at the final file.
    target = std::filesystem::canonical(entry, error);
    if (error) return records::Err{os_error_text(error)};
  }
  if (auto written = host::replace_file_atomically(target, **wanted); !written) {
    const auto& failure = written.error();
    std::string text = "could not write " + host::display_path(failure.path);
    if (failure.io) text += ": " + failure.io.message();
    return records::Err{std::move(text)};
  }
  return EntryRefresh::Rewritten;
}

void refresh_entry_at_start(const shell::App& app) {
  auto entry = entry_location(app);
  // An unknown folder or program path ends the refresh without a log line; set_start_at_login
  // returns an error for either when the player enables the entry.
  if (!entry) return;
  const std::string& program = app.identity().executable;
  if (program.empty()) return;
  auto refreshed = refresh_entry(*entry, program);
  if (!refreshed) {
    logs::warn(log_target, "could not make the sign-in entry start this program",
               {{"path", host::display_path(*entry)}, {"error", refreshed.error()}});
  } else if (*refreshed == EntryRefresh::Rewritten) {
    logs::info(log_target, "the sign-in entry started another program; it now starts this one",
               {{"path", host::display_path(*entry)}, {"program", program}});
  }
}

records::Result<bool, std::string> start_at_login(const shell::App& app) {
  auto entry = entry_location(app);
  if (!entry) return records::Err{entry.error()};
  return start_at_login(*entry);
}

records::Result<void, std::string> set_start_at_login(const shell::App& app, bool enabled,
                                                      const host::HostProfile& profile) {
  auto entry = entry_location(app);
  if (!entry) return records::Err{entry.error()};
  return set_start_at_login(*entry, enabled, app.identity().executable, profile);
}

}  // namespace app::autostart
