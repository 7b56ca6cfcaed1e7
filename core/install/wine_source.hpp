// The registry of one Wine prefix as a `RegistrySource`: the machine root
// from system.reg, the user root from user.reg, each read once and only for
// the keys the store scan opens.
#pragma once

#include <filesystem>

#include "core/install/discovery.hpp"
#include "host/wine/prefix.hpp"

namespace core::install {

class WineRegistrySource final : public RegistrySource {
 public:
  explicit WineRegistrySource(std::filesystem::path prefix);
  records::Result<std::optional<Key>, RegistryError> open(RegistryRoot root, RegistryView view,
                                                          std::string_view path) override;

 private:
  host::wine::PrefixRegistry registry_;
};

}  // namespace core::install
