// Whether the install record shows a catalogue item as installed in the
// session's content folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "records/installed_content.hpp"

namespace app::installed {

// True when an item with the id, or else one with the file name (ASCII
// case ignored), lies directly in one of `folders` and its path is still a
// regular file. An item placed in another game folder does not count: this
// session could neither use nor remove it.
bool find_by_id_or_name(const std::vector<records::InstalledItem>& items, std::uint64_t id, std::string_view filename,
                        const std::vector<std::filesystem::path>& folders);

// The item a removal of `filename` takes: the last recorded one whose file
// name equals it (ASCII case ignored) and whose file is still a regular file
// directly in one of `folders`.
std::optional<records::InstalledItem> find_item(const std::vector<records::InstalledItem>& items,
                                                std::string_view filename,
                                                const std::vector<std::filesystem::path>& folders);

}  // namespace app::installed
