#include "core/content/catalogue/clean_text.hpp"

#include <array>

namespace core::content::catalogue {
namespace {

// The length of the Unicode White_Space character at `at`, or 0.
std::size_t space_at(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0d)) return 1;
  if (b < 0xc2) return 0;
  const auto rest = s.substr(at);
  auto starts = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
  if (b == 0xc2) return (starts("\xc2\x85") || starts("\xc2\xa0")) ? 2 : 0;
  if (b == 0xe1) return starts("\xe1\x9a\x80") ? 3 : 0;
  if (b == 0xe3) return starts("\xe3\x80\x80") ? 3 : 0;
  if (b == 0xe2 && rest.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(rest[1]);
    const auto b2 = static_cast<unsigned char>(rest[2]);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) return 3;
    if (b1 == 0x81 && b2 == 0x9f) return 3;
  }
  return 0;
}

std::string_view trim_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const auto n = space_at(s, start);
    if (n == 0) break;
    start += n;
  }
  s.remove_prefix(start);
  // Trailing: walk forward so multi-byte spaces are seen whole.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto n = space_at(s, i);
    if (n == 0) {
      ++i;
      end = i;
    } else {
      i += n;
    }
  }
  return s.substr(0, end);
}

std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const auto open = text.find('<', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, open - at));
    const auto close = text.find('>', open + 1);
    if (close == std::string_view::npos) return out;
    const auto inner = trim_space(text.substr(open + 1, close - open - 1));
    std::string head;
    for (std::size_t i = 0; i < inner.size() && i < 3; ++i) {
      char ch = inner[i];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      head.push_back(ch);
    }
    const std::string_view h = head;
    if (h.starts_with("br") || h.starts_with("/p") || h.starts_with("/li")) out.push_back('\n');
    at = close + 1;
  }
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> entities{{
    {"&nbsp;", " "},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&#039;", "'"},
    {"&amp;", "&"},
}};

// The seven entities decoded in one pass. Replacing them one after the
// other in the table's order gives the same text: every entity starts with
// "&" and holds no other "&", so two can never overlap, and no decoded
// character can join its neighbours into a further entity ("&amp;" comes
// last, so the "&" it gives is never read again).
std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (auto amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', at)) {
    out.append(text.substr(at, amp - at));
    const auto rest = text.substr(amp);
    at = amp + 1;
    bool decoded = false;
    for (const auto& [from, to] : entities) {
      if (rest.starts_with(from)) {
        out.append(to);
        at = amp + from.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) out.push_back('&');
  }
  out.append(text.substr(at));
  return out;
}

// Bytes that are part of a word whatever follows them: not ASCII white
// space, and not the first byte of a multi-byte white-space character.
constexpr std::array<bool, 256> plain_bytes = [] {
  std::array<bool, 256> plain{};
  for (std::size_t b = 0; b < 256; ++b)
    plain[b] = !(b == ' ' || (b >= 0x09 && b <= 0x0d) || b == 0xc2 || b == 0xe1 || b == 0xe2 || b == 0xe3);
  return plain;
}();

// Appends the text's non-empty lines to `out`, each with its words joined
// by single spaces and the lines by "\n", in one pass.
void append_collapsed(std::string_view text, std::string& out) {
  bool line_has_words = false;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;
    while (run < text.size() && plain_bytes[static_cast<unsigned char>(text[run])]) ++run;
    std::size_t n = 0;
    if (run == i) {
      if (text[i] == '\n') {
        line_has_words = false;
        pending_space = false;
        ++i;
        continue;
      }
      n = space_at(text, i);
      if (n != 0) {
        pending_space = line_has_words;
        i += n;
        continue;
      }
      run = i + 1;  // a lead byte that starts no white space: part of a word
    }
    if (!line_has_words) {
      if (!out.empty()) out.push_back('\n');
      line_has_words = true;
    } else if (pending_space) {
      out.push_back(' ');
    }
    pending_space = false;
    out.append(text.substr(i, run - i));
    i = run;
  }
}

}  // namespace

std::vector<std::string_view> line_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < line.size()) {
    const auto n = space_at(line, i);
    if (n != 0) {
      if (word_start != std::string_view::npos) words.push_back(line.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
      i += n;
    } else {
      if (word_start == std::string_view::npos) word_start = i;
      ++i;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
  return words;
}

void collapse_line_whitespace(std::string_view text, const std::function<void(std::string)>& each) {
  std::size_t at = 0;
  for (;;) {
    const auto end = text.find('\n', at);
    const auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const auto words = line_words(line);
    if (!words.empty()) {
      std::string joined;
      joined.reserve(line.size());
      for (const auto word : words) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
      }
      each(std::move(joined));
    }
    if (end == std::string_view::npos) return;
    at = end + 1;
  }
}

std::vector<std::string> collapsed_lines(std::string_view text) {
  std::vector<std::string> lines;
  collapse_line_whitespace(text, [&](std::string line) { lines.push_back(std::move(line)); });
  return lines;
}

std::optional<std::string> clean_text(std::string_view text) {
  // Each step copies only when it has something to do.
  std::string stripped;
  std::string decoded;
  std::string_view view = text;
  if (view.find('<') != std::string_view::npos) {
    stripped = strip_tags(view);
    view = stripped;
  }
  if (view.find('&') != std::string_view::npos) {
    decoded = decode_entities(view);
    view = decoded;
  }
  std::string out;
  out.reserve(view.size());
  append_collapsed(view, out);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace core::content::catalogue
