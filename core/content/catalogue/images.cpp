/*
 * Decides from the Content-Type value alone whether an answer is an accepted image, and gives its
 * type in one fixed spelling.
 */
#include "core/content/catalogue/images.hpp"

#include <string>

namespace core::content::catalogue {

// The views returned point at string literals, so they outlive the argument and the local copy.
std::optional<std::string_view> image_mime(std::string_view value) {
  // Without a ";" find gives npos, and substr keeps the whole value.
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  std::string lower(value);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "image/jpeg" || lower == "image/jpg") return "image/jpeg";
  if (lower == "image/png") return "image/png";
  if (lower == "image/webp") return "image/webp";
  if (lower == "image/gif") return "image/gif";
  return std::nullopt;
}

}  // namespace core::content::catalogue
