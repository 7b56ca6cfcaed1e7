/*
 * Gathers the user agent, certificate file and three time limits of a package download into one
 * settings value, leaving other client settings at their defaults.
 */
#include "core/content/staged_download.hpp"

#include <utility>

namespace core::content {

host::http::ClientSettings download_client_settings(std::string ca_file) {
  host::http::ClientSettings settings;
  settings.user_agent = "Quillmar/0.1 (MOHAA content resolver)";
  settings.ca_file = std::move(ca_file);
  settings.connect_timeout = download_connect_timeout;
  settings.silence_timeout = download_silence_timeout;
  settings.total_timeout = download_attempt_timeout;
  return settings;
}

}  // namespace core::content
