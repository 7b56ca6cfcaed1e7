/*
 * Reads a Wine registry text file into a RegistryHive of keys and string values.
 * read_registry_file checks the file and pushes it in pieces through RegistryParser::feed, which
 * cuts lines and passes them to line, and from there to section or value; finish then takes the
 * last unfinished line and gives up the hive. section sets the current key, or none when the key
 * is not wanted, and value stores only under a current key. Names and data are decoded to UTF-16
 * units first and turned into UTF-8 at the end.
 */
#include "host/wine/registry_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/display_path.hpp"
#include "host/folder_names.hpp"
#include "host/unique_fd.hpp"

namespace host::wine {
namespace {

// The first line only has to begin with this; what follows on it is not checked.
constexpr std::string_view header_text = "WINE REGISTRY Version ";
constexpr std::size_t read_piece = 256 * 1024;
// A line longer than this is not one Wine writes; it is cut there.
constexpr std::size_t max_line_bytes = 1024 * 1024;
// Continuation lines of one value beyond this are dropped with the value.
constexpr std::size_t max_value_bytes = 4 * 1024 * 1024;
constexpr char16_t replacement = 0xFFFD;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Above 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits
// give 0xD83D and lower ten 0xDE00.
void append_code_point(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// One UTF-8 sequence at `text[pos]` as UTF-16 units; an invalid byte is one
// replacement character.
void decode_utf8_at(std::string_view text, std::size_t& pos, std::u16string& out) {
  // Every path below moves pos forward by at least one byte, which the loop in decode_escaped
  // relies on to end.
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    out.push_back(b);
    ++pos;
    return;
  }
  int extra = 0;
  char32_t cp = 0;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, cp = b & 0x07;
  } else {
    out.push_back(replacement);
    ++pos;
    return;
  }
  // The sequence would run past the end of the text. Only its first byte is consumed; the bytes
  // after it are decoded on their own.
  if (pos + extra >= text.size()) {
    out.push_back(replacement);
    ++pos;
    return;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if ((c & 0xC0) != 0x80) {
      out.push_back(replacement);
      ++pos;
      return;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  // Refuses forms longer than needed, values past the last code point and encoded surrogates: C0
  // 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.push_back(replacement);
    ++pos;
    return;
  }
  append_code_point(out, cp);
  pos += extra + 1;
}

std::string to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    // A pair is joined here even when it came from two separate "\x" escapes; decoding straight to
    // UTF-8 would see two lone halves. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
    // surrogate without its partner becomes the replacement character.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = replacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Wine's escaped text from `text[pos]` up to the unescaped `end` character
// (consumed): C escapes, "\x" with one to four hex digits, octal with one to
// three digits, any other escaped character as itself, raw UTF-8. False
// when the text ends before `end`.
bool decode_escaped(std::string_view text, std::size_t& pos, char end, std::u16string& out) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == end) {
      ++pos;
      return true;
    }
    if (c != '\\') {
      decode_utf8_at(text, pos, out);
      continue;
    }
    // A backslash as the last character escapes nothing, so the text counts as unterminated.
    if (++pos == text.size()) return false;
    const char e = text[pos++];
    switch (e) {
      case 'a': out.push_back(u'\a'); break;
      case 'b': out.push_back(u'\b'); break;
      case 'e': out.push_back(0x1B); break;
      case 'f': out.push_back(u'\f'); break;
      case 'n': out.push_back(u'\n'); break;
      case 'r': out.push_back(u'\r'); break;
      case 't': out.push_back(u'\t'); break;
      case 'v': out.push_back(u'\v'); break;
      case 'x': {
        char16_t unit = 0;
        int digits = 0;
        // Stops after four digits: "\x00411" is "A" followed by "1".
        while (digits < 4 && pos < text.size() && hex_digit(text[pos]) >= 0) {
          unit = static_cast<char16_t>(unit * 16 + hex_digit(text[pos++]));
          ++digits;
        }
        if (digits == 0) {
          out.push_back(u'x');
        } else {
          out.push_back(unit);
        }
        break;
      }
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        char16_t unit = static_cast<char16_t>(e - '0');
        int digits = 1;
        // Three octal digits reach at most 511, which fits one unit; "\101" gives 65, an "A".
        while (digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7') {
          unit = static_cast<char16_t>(unit * 8 + (text[pos++] - '0'));
          ++digits;
        }
        out.push_back(unit);
        break;
      }
      default:
        // Any other escaped character stands for itself ("\\", "\"", "\]").
        --pos;
        // Steps back so that an escaped non-ASCII character is decoded as a whole sequence, not by
        // its first byte. Being consumed here, an escaped end character does not end the text.
        decode_utf8_at(text, pos, out);
        break;
    }
  }
  return false;
}

// Trailing NULs dropped; in a multi-string the NULs between strings become
// line feeds.
std::string string_value(std::u16string units, bool multi) {
  while (!units.empty() && units.back() == 0) units.pop_back();
  // Runs after the trailing NULs are gone, so the closing ones leave no blank lines: A, NUL, B,
  // NUL, NUL becomes A, line feed, B.
  if (multi) std::replace(units.begin(), units.end(), char16_t{0}, char16_t{u'\n'});
  return to_utf8(units);
}

// "41,00,42,00" (white space allowed) as UTF-16LE units; none when it is not
// such a list.
std::optional<std::u16string> hex_units(std::string_view text) {
  std::string bytes;
  // Holds the first digit of a byte, or -1 between bytes. "41,00,42,00" gives four bytes and, low
  // byte first, the units 0x0041 and 0x0042.
  int high = -1;
  for (const char c : text) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (high >= 0) return std::nullopt;  // one digit alone
      continue;
    }
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd last byte has no partner and is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The kind of data after "=": a quoted text or a hex list, and whether it is
// a multi-string; none for types that are not strings.
struct DataForm {
  bool hex = false;
  bool multi = false;
  std::size_t skip = 0;  // characters before the data
};

// Data such as "dword:" or a bare "hex:" matches no prefix. For the quoted forms, skip covers the
// opening quote as well, so that decoding starts inside the text.
std::optional<DataForm> data_form(std::string_view data) {
  struct Prefix {
    std::string_view text;
    DataForm form;
  };
  static constexpr Prefix prefixes[] = {
      {"\"", {false, false, 1}},       {"str:\"", {false, false, 5}}, {"str(2):\"", {false, false, 8}},
      {"str(7):\"", {false, true, 8}}, {"hex(1):", {true, false, 7}}, {"hex(2):", {true, false, 7}},
      {"hex(7):", {true, true, 7}},
  };
  for (const auto& p : prefixes) {
    if (starts_with(data, p.text)) return p.form;
  }
  return std::nullopt;
}

}  // namespace

// The root key with the empty path sits at position 0, where key_at starts and where find lands
// for an empty path.
RegistryHive::RegistryHive() {
  keys_.push_back(RegistryKey{});
  index_.emplace(std::string(), 0);
}

// Case and outer backslashes do not matter, but a doubled backslash inside the path is not
// collapsed and finds nothing. Null when there is no such key.
const RegistryKey* RegistryHive::find(std::string_view path) const {
  std::string folded = ascii_lower(path);
  while (!folded.empty() && folded.back() == '\\') folded.pop_back();
  while (!folded.empty() && folded.front() == '\\') folded.erase(folded.begin());
  const auto it = index_.find(folded);
  return it == index_.end() ? nullptr : &keys_[it->second];
}

// Takes what follows the last backslash of each child's path; the names come in the order the keys
// were created, spelled as first met.
std::vector<std::string> RegistryHive::subkey_names(const RegistryKey& key) const {
  std::vector<std::string> names;
  names.reserve(key.children.size());
  for (const std::size_t child : key.children) {
    const std::string& path = keys_[child].path;
    const auto cut = path.rfind('\\');
    names.push_back(cut == std::string::npos ? path : path.substr(cut + 1));
  }
  return names;
}

// Walks the path from the root and creates each missing key on the way: a first "Software\Wine"
// adds "Software", without values, then "Software\Wine" as its child. Empty components are
// skipped, and a path of nothing else gives the root.
std::size_t RegistryHive::key_at(std::string_view path) {
  std::size_t parent = 0;
  std::string spelled;
  std::string folded;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t cut = path.find('\\', start);
    if (cut == std::string_view::npos) cut = path.size();
    const std::string_view name = path.substr(start, cut - start);
    start = cut + 1;
    if (name.empty()) continue;
    if (!spelled.empty()) {
      spelled.push_back('\\');
      folded.push_back('\\');
    }
    spelled.append(name);
    folded.append(ascii_lower(name));
    // Enters the position that the next key will take. If the folded path is known already, its
    // entry stays, and so does the earlier spelling. Positions are stored, not pointers, so a
    // growing keys_ breaks no link.
    const auto [it, added] = index_.try_emplace(folded, keys_.size());
    if (added) {
      keys_.push_back(RegistryKey{spelled, folded, {}, {}});
      keys_[parent].children.push_back(it->second);
    }
    parent = it->second;
  }
  return parent;
}

std::string RegistryFileError::text() const {
  const std::string shown = display_path(path);
  switch (problem) {
    case RegistryFileProblem::TooLarge:
      return shown + " is larger than " + std::to_string(max_registry_file_bytes) + " bytes";
    case RegistryFileProblem::NoHeader: return shown + " is not a Wine registry file";
    case RegistryFileProblem::Unreadable: break;
  }
  // Unreadable with an empty io means that read_registry_file found something other than a regular
  // file.
  return "could not read " + shown + ": " + (io ? io.message() : std::string("not a regular file"));
}

// Folds the kept keys the way section names are folded, since kept and plain_verdict compare
// bytes. longest_keep_ bounds how much of a name plain_verdict copies.
RegistryParser::RegistryParser(std::vector<std::string> keep) : keep_(std::move(keep)) {
  for (auto& folded : keep_) {
    folded = ascii_lower(folded);
    while (!folded.empty() && folded.back() == '\\') folded.pop_back();
    longest_keep_ = std::max(longest_keep_, folded.size());
  }
}

// A key covers itself and what lies below it: "software\wine" keeps "software\wine\x" but not
// "software\winetricks". An empty list keeps everything.
bool RegistryParser::kept(std::string_view folded) const {
  if (keep_.empty()) return true;
  return std::any_of(keep_.begin(), keep_.end(), [folded](const std::string& k) {
    return starts_with(folded, k) && (folded.size() == k.size() || folded[k.size()] == '\\');
  });
}

bool RegistryParser::feed(std::string_view bytes) {
  while (!bad_ && !bytes.empty()) {
    // sections_ must be set first, since the #arch line is read only ahead of the first section
    // and must not be jumped over. A line begun in partial_ has to be completed before a jump as
    // well.
    if (header_ && sections_ && !current_ && continued_.empty() && partial_.empty()) {
      // Inside a key that is not kept only the next section matters: jump
      // to the next "[" that starts a line.
      std::size_t from = 0;
      bool found = false;
      while (from < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + from, '[', bytes.size() - from);
        if (hit == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        // At the start of a piece the byte before is gone, and mid_line_ tells whether the last
        // piece ended inside a line. Without it, a "[" within a value split between two pieces
        // could pass for a section.
        if (at == 0 ? !mid_line_ : bytes[at - 1] == '\n') {
          bytes.remove_prefix(at);
          found = true;
          break;
        }
        from = at + 1;
      }
      if (!found) {
        // Nothing of this piece is stored; the next one only needs to know whether this one broke
        // off inside a line.
        mid_line_ = bytes.back() != '\n';
        return true;
      }
      mid_line_ = false;
    }
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      // Bytes past max_line_bytes are dropped while the search for the line feed goes on, so a
      // very long line does not grow the buffer further.
      const std::size_t room = max_line_bytes > partial_.size() ? max_line_bytes - partial_.size() : 0;
      partial_.append(bytes.substr(0, std::min(room, bytes.size())));
      break;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    // A line that lies wholly inside the piece is parsed in place, without a copy.
    if (partial_.empty()) {
      line(bytes.substr(0, std::min(end, max_line_bytes)));
    } else {
      const std::size_t room = max_line_bytes > partial_.size() ? max_line_bytes - partial_.size() : 0;
      partial_.append(bytes.substr(0, std::min(room, end)));
      line(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
    mid_line_ = false;
  }
  return !bad_;
}

// Meant to be called once, after the last feed, as the hive is moved out. The unfinished line goes
// first, because it may be the end of a continued hex list, which is stored after it.
std::optional<RegistryHive> RegistryParser::finish() && {
  if (!bad_ && !partial_.empty()) line(partial_);
  partial_.clear();
  if (!bad_ && !continued_.empty()) {
    std::string last = std::move(continued_);
    continued_.clear();
    value(last);
  }
  // Empty input never sets header_ and so fails here too.
  if (bad_ || !header_) return std::nullopt;
  return std::move(hive_);
}

bool RegistryParser::line(std::string_view text) {
  // Otherwise the CR of a CR LF ending would hide a closing backslash and spoil the #arch match.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (!header_) {
    if (!starts_with(text, header_text)) bad_ = true;
    header_ = !bad_;
    return header_;
  }
  // Tested before the first character is looked at: while a value is open, the line belongs to it,
  // whatever it starts with.
  if (!continued_.empty()) {
    // The rest of a hex list that the previous line ended with "\".
    const auto first = text.find_first_not_of(" \t");
    if (first != std::string_view::npos) text.remove_prefix(first);
    if (continued_.size() + text.size() <= max_value_bytes) continued_.append(text);
    if (!text.empty() && text.back() == '\\' && continued_.size() <= max_value_bytes) {
      continued_.pop_back();
      return true;
    }
    std::string whole = std::move(continued_);
    continued_.clear();
    if (whole.size() <= max_value_bytes) value(whole);
    return true;
  }
  if (text.empty()) return true;
  switch (text.front()) {
    case '[':
      sections_ = true;
      section(text.substr(1));
      return true;
    case '#':
      // The architecture mark counts only ahead of the first section; "#" lines inside a key are
      // passed over.
      if (!sections_) {
        if (text == "#arch=win64") hive_.arch_ = RegistryArch::Win64;
        if (text == "#arch=win32") hive_.arch_ = RegistryArch::Win32;
      }
      return true;
    case '"':
    case '@':
      if (!current_) return true;
      // Only hex data goes on over several lines. Name and data so far are held without the
      // backslash, so that value later sees one long line. The held text starts with a quote or
      // "@", so a nonempty continued_ can serve as the mark of an open value.
      if (text.back() == '\\') {
        const auto eq = text.find("=hex");
        if (eq != std::string_view::npos) {
          continued_.assign(text.substr(0, text.size() - 1));
          return true;
        }
      }
      value(text);
      return true;
    default: return true;
  }
}

namespace {

// Whether a section is kept, told from its raw text without decoding it:
// the common case of a name in plain ASCII whose only escape is "\\\\" (the
// separator), compared with the kept keys as far as the longest of them
// reaches. None when the name is not that plain (other escapes, non-ASCII
// bytes, empty components): then it is decoded in full.
std::optional<bool> plain_verdict(std::string_view text, const std::vector<std::string>& keep, std::size_t longest) {
  char folded[512];
  // One byte past the longest key is wanted, because the byte after a match decides: for the key
  // "software\wine" it is a backslash in a subkey but "t" in "software\winetricks".
  const std::size_t room = std::min(longest + 1, sizeof folded);
  std::size_t have = 0;
  bool complete = false;
  bool separator = true;  // a name may not start with one
  for (std::size_t i = 0; i < text.size() && have < room; ++i) {
    char c = text[i];
    if (c == ']') {
      complete = true;
      break;
    }
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c == '\\') {
      // In the raw text a separator is written as two backslashes; one is copied and the other
      // skipped. A different escape, or a separator right after another, needs the full decoding.
      if (i + 1 >= text.size() || text[i + 1] != '\\' || separator) return std::nullopt;
      ++i;
      separator = true;
    } else {
      separator = false;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    folded[have++] = c;
  }
  if (!complete && have < room) return std::nullopt;           // the line ended inside the name
  if (complete && separator && have > 0) return std::nullopt;  // a trailing separator
  const std::string_view name(folded, have);
  for (const auto& k : keep) {
    if (!starts_with(name, k)) continue;
    // At equal length the name must really have ended; a longer name must go on with a separator.
    if (name.size() == k.size() ? complete : name[k.size()] == '\\') return true;
  }
  return false;
}

}  // namespace

void RegistryParser::section(std::string_view text) {
  // Cleared before anything can fail, so that the values of an unwanted or malformed section do
  // not land in the key before it. An empty current_ also lets feed jump ahead.
  current_.reset();
  if (!keep_.empty()) {
    const auto verdict = plain_verdict(text, keep_, longest_keep_);
    // Only a clear no ends it here. After a yes the name is still decoded, as key_at needs it in
    // its own spelling.
    if (verdict && !*verdict) return;
  }
  std::u16string name;
  std::size_t pos = 0;
  // Stops at the first unescaped "]"; what follows on the line is ignored. A name that is never
  // closed leaves no current key.
  if (!decode_escaped(text, pos, ']', name)) return;
  const std::string path = to_utf8(name);
  std::string folded = ascii_lower(path);
  // Leading and repeated separators are not components.
  std::string normal;
  std::size_t start = 0;
  while (start <= folded.size()) {
    std::size_t cut = folded.find('\\', start);
    if (cut == std::string::npos) cut = folded.size();
    if (cut > start) {
      if (!normal.empty()) normal.push_back('\\');
      normal.append(folded, start, cut - start);
    }
    start = cut + 1;
  }
  // normal serves this test alone: "\Software\\Wine" is tested as "software\wine", while key_at
  // gets the path as spelled and skips empty components itself.
  if (!kept(normal)) return;
  current_ = hive_.key_at(path);
}

void RegistryParser::value(std::string_view text) {
  if (!current_) return;
  std::string name;
  std::size_t pos = 0;
  // "@" is the key's default value and is stored under the empty name.
  if (text.front() == '@') {
    pos = 1;
  } else {
    std::u16string units;
    pos = 1;
    if (!decode_escaped(text, pos, '"', units)) return;
    name = to_utf8(units);
  }
  // The "=" must follow the name at once; with a space between them the value is left out.
  if (pos >= text.size() || text[pos] != '=') return;
  const std::string_view data = text.substr(pos + 1);
  const auto form = data_form(data);
  if (!form) return;  // not a string type: left out
  std::u16string units;
  if (form->hex) {
    auto decoded = hex_units(data.substr(form->skip));
    if (!decoded) return;
    units = std::move(*decoded);
  } else {
    std::size_t at = form->skip;
    if (!decode_escaped(data, at, '"', units)) return;
  }
  std::string content = string_value(std::move(units), form->multi);
  auto& values = hive_.keys_[*current_].values;
  // Names are matched without regard to case: a repeat replaces the data but keeps the first
  // spelling and place.
  for (auto& [n, v] : values) {
    if (ascii_iequals(n, name)) {
      v = std::move(content);
      return;
    }
  }
  values.emplace_back(std::move(name), std::move(content));
}

records::Result<RegistryHive, RegistryFileError> read_registry_file(const std::filesystem::path& path,
                                                                    std::vector<std::string> keep) {
  const auto failed = [&path](RegistryFileProblem problem, int error = 0) {
    RegistryFileError out{problem, path, {}};
    if (error != 0) out.io = std::error_code(error, std::generic_category());
    return records::Err{std::move(out)};
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file reads as an empty hive, not as an error, whereas an existing file with
    // nothing in it is refused for its lack of a header.
    if (errno == ENOENT || errno == ENOTDIR) return RegistryHive{};
    return failed(RegistryFileProblem::Unreadable, errno);
  }
  if (!S_ISREG(st.st_mode)) return failed(RegistryFileProblem::Unreadable);
  if (static_cast<std::uint64_t>(st.st_size) > max_registry_file_bytes) return failed(RegistryFileProblem::TooLarge);

  // The path may lead to something else since stat, hence the second check by fstat on the opened
  // file. O_NONBLOCK keeps the open from waiting should it now be a FIFO.
  const UniqueFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.get() < 0) {
    if (errno == ENOENT) return RegistryHive{};
    return failed(RegistryFileProblem::Unreadable, errno);
  }
  if (::fstat(file.get(), &st) != 0) return failed(RegistryFileProblem::Unreadable, errno);
  if (!S_ISREG(st.st_mode)) return failed(RegistryFileProblem::Unreadable);

  RegistryParser parser(std::move(keep));
  std::string buffer(read_piece, '\0');
  std::uint64_t total = 0;
  int interrupts = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // Up to 63 interruptions in a row are retried and the 64th is an error; a read that succeeds
      // starts the count anew.
      if (errno == EINTR && ++interrupts < 64) continue;
      return failed(RegistryFileProblem::Unreadable, errno);
    }
    interrupts = 0;
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // Counted again while reading, because the file can grow after its size was taken.
    if (total > max_registry_file_bytes) return failed(RegistryFileProblem::TooLarge);
    // The buffer is overwritten by the next read, so the parser copies whatever it needs beyond
    // this call. A wrong first line ends the reading as soon as that line is complete.
    if (!parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return failed(RegistryFileProblem::NoHeader);
    }
  }
  auto hive = std::move(parser).finish();
  // Reached by an empty file, or by one whose only line is wrong and has no line feed.
  if (!hive) return failed(RegistryFileProblem::NoHeader);
  return std::move(*hive);
}

}  // namespace host::wine
