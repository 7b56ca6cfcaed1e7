#include "shell/gtk/services/gio_opener.hpp"

#include <gio/gio.h>

namespace shell::services {

std::string_view message(OpenerError error) {
  switch (error) {
    case OpenerError::InvalidAddress: return "the address to open is not valid";
    case OpenerError::NotFound: return "the folder or file to open does not exist";
    case OpenerError::NoHandler: return "no program is set to open this kind of address";
    case OpenerError::LaunchFailed: return "the program that opens this address could not be started";
  }
  return "the address could not be opened";
}

namespace {

records::Result<void, OpenerError> launch(const char* uri) {
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) return records::Err{OpenerError::NotFound};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) return records::Err{OpenerError::NoHandler};
  return records::Err{OpenerError::LaunchFailed};
}

}  // namespace

records::Result<void, OpenerError> GioOpener::open_url(const std::string& url) {
  if (url.find('\0') != std::string::npos || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return records::Err{OpenerError::InvalidAddress};
  }
  return launch(url.c_str());
}

records::Result<void, OpenerError> GioOpener::open_path(const std::string& path) {
  if (path.find('\0') != std::string::npos || !g_path_is_absolute(path.c_str())) {
    return records::Err{OpenerError::InvalidAddress};
  }
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return records::Err{OpenerError::NotFound};
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return records::Err{OpenerError::InvalidAddress};
  return launch(uri);
}

}  // namespace shell::services
