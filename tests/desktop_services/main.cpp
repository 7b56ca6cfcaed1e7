// The desktop-service tests run under a private session bus (dbus-run-session
// with session.conf, which starts nothing on demand) and an X server
// (tools/with-x-display). Before GLib reads them, the per-user XDG folders point at a
// temporary folder, so that the opener uses the tests' own handler.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string root_template = (std::filesystem::temp_directory_path() / "quillmar-services-XXXXXX").string();
  if (mkdtemp(root_template.data()) == nullptr) return 2;
  const std::filesystem::path root = root_template;
  for (const char* name : {"data", "config", "system", "cache", "state"}) {
    std::filesystem::create_directories(root / name);
  }
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  // The system's data folders stay (the MIME database, icons); the user's
  // mimeapps.list makes the tests' handler the default over any there.
  setenv("XDG_CONFIG_DIRS", (root / "system").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  setenv("XDG_CURRENT_DESKTOP", "", 1);

  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no display: run under tools/with-x-display\n");
    return 2;
  }
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return status;
}
