/*
 * Answers registry look-ups from a Wine prefix's registry files: the requested root, view and path
 * are translated to a stored key, which is then looked up in that root's hive and copied into a
 * `Key`.
 */
#include "core/install/wine_source.hpp"

namespace core::install {

// The three keys named here bound what the registry is asked to load, so a scan that opens a
// further key must add it here.
WineRegistrySource::WineRegistrySource(std::filesystem::path prefix)
    : registry_(std::move(prefix), {std::string(uninstall_key), std::string(ea_games_key), std::string(gog_key)}) {}

records::Result<std::optional<RegistrySource::Key>, RegistryError> WineRegistrySource::open(RegistryRoot root,
                                                                                            RegistryView view,
                                                                                            std::string_view path) {
  const auto failed = [path](const host::wine::RegistryFileError& error) {
    return records::Err{RegistryError{std::string(path), error.text()}};
  };
  auto stored = registry_.stored_key(root, view, path);
  if (!stored) return failed(stored.error());
  auto hive = registry_.hive(root);
  if (!hive) return failed(hive.error());
  const auto* key = (*hive)->find(*stored);
  // An absent key is a success without a value, which callers must tell apart from a registry
  // failure.
  if (key == nullptr) return std::optional<Key>();
  Key out;
  out.subkeys = (*hive)->subkey_names(*key);
  out.values.insert(key->values.begin(), key->values.end());
  return std::optional<Key>(std::move(out));
}

}  // namespace core::install
